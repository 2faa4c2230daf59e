/* The libjpeg side of the JPEG boundary: error manager, source manager, the
 * memory libjpeg asks for, and the decoding calls. See jpeg_decoder.h. */
#include "jpeg/jpeg_decoder.h"

#include <setjmp.h>
#include <stdio.h> /* jpeglib.h wants FILE declared */
#include <stdlib.h>
#include <string.h>

#include <jerror.h>
#include <jpeglib.h>

struct VexlorJpeg {
  struct jpeg_decompress_struct d;
  struct jpeg_error_mgr err;
  struct jpeg_source_mgr src;
  struct jpeg_progress_mgr progress;
  uint32_t progressCalls;
  jmp_buf jump;
  VexlorJpegAllocator allocator;
  VexlorJpegSource source;
  uint32_t dataLeft;   /* of the stated length, not yet read */
  int cmyk;            /* rows come as CMYK and are converted */
  int invertedCmyk;    /* Adobe's inverted CMYK */
  int bgr;
  JSAMPARRAY cmykRow;  /* one CMYK row, in libjpeg's image pool */
};

/* Rows handed to libjpeg per call. */
enum { kRowsPerCall = 16 };

/* ---- Errors: back to the boundary function, never exit, never print. */

/* Other users of libjpeg in the same program (a test encoding its
 * fixtures) leave client_data null: an error there has nowhere to return to
 * and ends the program, as libjpeg's own manager would. */
static void errorExit(j_common_ptr cinfo) {
  VexlorJpeg* j = (VexlorJpeg*)cinfo->client_data;
  if (j == NULL) {
    abort();
  }
  longjmp(j->jump, 1);
}

/* Level -1 is a warning: libjpeg found damage it would step over (a bad
 * Huffman code, data after the end, a missing end) and go on producing
 * pixels that are not the picture's. Higher levels are traces. */
static void emitMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->client_data != NULL) {
    errorExit(cinfo);
  }
}

static void outputMessage(j_common_ptr cinfo) { (void)cinfo; }

static void formatMessage(j_common_ptr cinfo, char* buffer) {
  snprintf(buffer, JMSG_LENGTH_MAX, "JPEG error %d", cinfo->err->msg_code);
}

static void resetErrorManager(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

/* This takes the place of libjpeg's standard error manager in the link: the
 * one in Debian's static library prints to stderr and exits, and is built
 * as position-dependent code that a shared object cannot hold. */
struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err) {
  memset(err, 0, sizeof *err);
  err->error_exit = errorExit;
  err->emit_message = emitMessage;
  err->output_message = outputMessage;
  err->format_message = formatMessage;
  err->reset_error_mgr = resetErrorManager;
  return err;
}

/* ---- Memory: libjpeg's system-dependent allocation calls, which its memory
 * manager makes for every pool and large block. These definitions take the
 * place of libjpeg's own (malloc-based) ones in the link. Decoders opened
 * here carry their allocator in client_data; any other user of libjpeg in
 * the same program (a test encoding its fixtures) leaves client_data null
 * and gets malloc, as from libjpeg's own definitions. */

struct backing_store_struct;

void* jpeg_get_small(j_common_ptr cinfo, size_t bytes);
void jpeg_free_small(j_common_ptr cinfo, void* object, size_t bytes);
void* jpeg_get_large(j_common_ptr cinfo, size_t bytes);
void jpeg_free_large(j_common_ptr cinfo, void* object, size_t bytes);
size_t jpeg_mem_available(j_common_ptr cinfo, size_t minBytes, size_t maxBytes, size_t allocated);
void jpeg_open_backing_store(j_common_ptr cinfo, struct backing_store_struct* info, long bytes);
long jpeg_mem_init(j_common_ptr cinfo);
void jpeg_mem_term(j_common_ptr cinfo);

void* jpeg_get_small(j_common_ptr cinfo, size_t bytes) {
  const VexlorJpeg* j = (const VexlorJpeg*)cinfo->client_data;
  if (j == NULL) {
    return malloc(bytes);
  }
  return j->allocator.alloc(j->allocator.context, bytes);
}

void jpeg_free_small(j_common_ptr cinfo, void* object, size_t bytes) {
  const VexlorJpeg* j = (const VexlorJpeg*)cinfo->client_data;
  (void)bytes;
  if (j == NULL) {
    free(object);
    return;
  }
  j->allocator.release(j->allocator.context, object);
}

void* jpeg_get_large(j_common_ptr cinfo, size_t bytes) { return jpeg_get_small(cinfo, bytes); }

void jpeg_free_large(j_common_ptr cinfo, void* object, size_t bytes) {
  jpeg_free_small(cinfo, object, bytes);
}

/* Asked only for the whole-image buffers; answering less than they need
 * makes libjpeg ask for a backing store, which fails the decoding. */
size_t jpeg_mem_available(j_common_ptr cinfo, size_t minBytes, size_t maxBytes, size_t allocated) {
  const size_t limit = (size_t)cinfo->mem->max_memory_to_use;
  (void)minBytes;
  if (allocated >= limit) {
    return 0;
  }
  return limit - allocated < maxBytes ? limit - allocated : maxBytes;
}

void jpeg_open_backing_store(j_common_ptr cinfo, struct backing_store_struct* info, long bytes) {
  (void)info;
  (void)bytes;
  ERREXIT(cinfo, JERR_NO_BACKING_STORE);
}

long jpeg_mem_init(j_common_ptr cinfo) {
  (void)cinfo;
  return (long)VEXLOR_JPEG_MAX_BUFFERED_BYTES;
}

void jpeg_mem_term(j_common_ptr cinfo) { (void)cinfo; }

/* ---- Source: the caller's read function into the caller's buffer, never
 * beyond the stated length. */

static void initSource(j_decompress_ptr d) { (void)d; }

static boolean fillInput(j_decompress_ptr d) {
  VexlorJpeg* j = (VexlorJpeg*)d->client_data;
  const uint32_t want = j->dataLeft < j->source.bufferBytes ? j->dataLeft : j->source.bufferBytes;
  int32_t got = 0;
  if (want != 0) {
    got = j->source.read(j->source.context, j->source.buffer, want);
  }
  /* The stream ends inside the JPEG: libjpeg would make up an end marker and
   * grey rows; this is a truncated picture. */
  if (got <= 0 || (uint32_t)got > want) {
    ERREXIT(d, JERR_INPUT_EOF);
  }
  j->dataLeft -= (uint32_t)got;
  j->src.next_input_byte = j->source.buffer;
  j->src.bytes_in_buffer = (size_t)got;
  return TRUE;
}

static void skipInput(j_decompress_ptr d, long count) {
  VexlorJpeg* j = (VexlorJpeg*)d->client_data;
  if (count <= 0) {
    return;
  }
  size_t n = (size_t)count;
  while (n > j->src.bytes_in_buffer) {
    n -= j->src.bytes_in_buffer;
    fillInput(d);
  }
  j->src.next_input_byte += n;
  j->src.bytes_in_buffer -= n;
}

static void termSource(j_decompress_ptr d) { (void)d; }

/* Reads and drops what lies before the stream, in pieces that must come
 * back whole. */
static int skipToStream(VexlorJpeg* j) {
  uint32_t left = j->source.skipBytes;
  while (left != 0) {
    const uint32_t piece = left < j->source.bufferBytes ? left : j->source.bufferBytes;
    if (j->source.read(j->source.context, j->source.buffer, piece) != (int32_t)piece) {
      return 0;
    }
    left -= piece;
  }
  return 1;
}

/* ---- Progress: libjpeg calls this once an MCU row of every pass. It ends
 * the decoding past the scan limit, and gives the caller its turn to stop. */

static void progressMonitor(j_common_ptr cinfo) {
  VexlorJpeg* j = (VexlorJpeg*)cinfo->client_data;
  if (j == NULL || cinfo->is_decompressor == 0) {
    return;
  }
  if (j->d.input_scan_number > VEXLOR_JPEG_MAX_SCANS) {
    ERREXIT(cinfo, JERR_NOT_COMPILED);
  }
  if (++j->progressCalls % 16 == 0 && j->source.wait != NULL && j->source.wait(j->source.context) == 0) {
    ERREXIT(cinfo, JERR_NOT_COMPILED);
  }
}

/* The bytes of a progressive frame's coefficient buffers: every component's
 * blocks, rounded up to whole MCUs as libjpeg keeps them. */
static size_t coefficientBytes(const struct jpeg_decompress_struct* d) {
  size_t bytes = 0;
  for (int c = 0; c < d->num_components; ++c) {
    const jpeg_component_info* comp = &d->comp_info[c];
    const size_t h = (size_t)comp->h_samp_factor;
    const size_t v = (size_t)comp->v_samp_factor;
    const size_t across = (comp->width_in_blocks + h - 1) / h * h;
    const size_t down = (comp->height_in_blocks + v - 1) / v * v;
    bytes += across * down * sizeof(JBLOCK);
  }
  return bytes;
}

/* ---- The decoding calls. Each keeps its libjpeg calls under its own setjmp. */

static int colourSpaceOf(J_COLOR_SPACE space) {
  switch (space) {
  case JCS_GRAYSCALE: return vexlorJpegGrey;
  case JCS_RGB: return vexlorJpegRgb;
  case JCS_YCbCr: return vexlorJpegYCbCr;
  case JCS_CMYK: return vexlorJpegCmyk;
  case JCS_YCCK: return vexlorJpegYcck;
  default: return vexlorJpegUnknown;
  }
}

static int readHeader(VexlorJpeg* j, VexlorJpegHeader* header) {
  if (setjmp(j->jump) != 0) {
    return 0;
  }
  jpeg_create_decompress(&j->d);
  /* libjpeg takes its limit from the environment too: ours stands. */
  j->d.mem->max_memory_to_use = (long)VEXLOR_JPEG_MAX_BUFFERED_BYTES;
  j->d.src = &j->src;
  j->progress.progress_monitor = progressMonitor;
  j->d.progress = &j->progress;
  jpeg_read_header(&j->d, TRUE);
  header->width = j->d.image_width;
  header->height = j->d.image_height;
  header->colourSpace = (uint8_t)colourSpaceOf(j->d.jpeg_color_space);
  header->components = (uint8_t)j->d.num_components;
  header->progressive = j->d.progressive_mode ? 1 : 0;
  header->rowComponents = header->colourSpace == vexlorJpegGrey ? 1 : 3;
  header->refusal = vexlorJpegRefusedNone;
  if (j->d.progressive_mode) {
    const size_t bytes = coefficientBytes(&j->d);
    if (bytes > VEXLOR_JPEG_FREE_COEFFICIENT_BYTES &&
        bytes / VEXLOR_JPEG_COEFFICIENT_BYTES_PER_BYTE > j->source.dataBytes) {
      header->refusal = vexlorJpegRefusedCoefficients;
      return 0;
    }
  }
  return header->colourSpace != vexlorJpegUnknown;
}

int vexlorJpegOpen(const VexlorJpegAllocator* allocator, const VexlorJpegSource* source,
                   VexlorJpeg** decoder, VexlorJpegHeader* header) {
  *decoder = NULL;
  if (source->buffer == NULL || source->bufferBytes == 0 || source->read == NULL) {
    return 0;
  }
  VexlorJpeg* j = (VexlorJpeg*)allocator->alloc(allocator->context, sizeof(VexlorJpeg));
  if (j == NULL) {
    return 0;
  }
  memset(j, 0, sizeof *j);
  j->allocator = *allocator;
  j->source = *source;
  j->dataLeft = source->dataBytes;
  j->d.err = jpeg_std_error(&j->err);
  j->d.client_data = j;
  j->src.init_source = initSource;
  j->src.fill_input_buffer = fillInput;
  j->src.skip_input_data = skipInput;
  j->src.resync_to_restart = jpeg_resync_to_restart;
  j->src.term_source = termSource;
  if (!skipToStream(j) || !readHeader(j, header)) {
    vexlorJpegClose(j);
    return 0;
  }
  *decoder = j;
  return 1;
}

static int start(VexlorJpeg* j) {
  if (setjmp(j->jump) != 0) {
    return 0;
  }
  switch (j->d.jpeg_color_space) {
  case JCS_GRAYSCALE: j->d.out_color_space = JCS_GRAYSCALE; break;
  case JCS_CMYK:
  case JCS_YCCK:
    j->d.out_color_space = JCS_CMYK;
    j->cmyk = 1;
    /* Adobe's applications store CMYK inverted and mark the file so. */
    j->invertedCmyk = j->d.saw_Adobe_marker ? 1 : 0;
    break;
  default: j->d.out_color_space = j->bgr ? JCS_EXT_BGR : JCS_EXT_RGB; break;
  }
  jpeg_start_decompress(&j->d);
  const int expected = j->cmyk ? 4 : j->d.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  if (j->d.output_components != expected) {
    return 0;
  }
  if (j->cmyk) {
    j->cmykRow = (*j->d.mem->alloc_sarray)((j_common_ptr)&j->d, JPOOL_IMAGE,
                                            j->d.output_width * 4u, 1);
  }
  return 1;
}

int vexlorJpegStart(VexlorJpeg* decoder, int bgr) {
  decoder->bgr = bgr != 0;
  return start(decoder);
}

static uint8_t product(unsigned a, unsigned b) { return (uint8_t)((a * b + 127u) / 255u); }

static void cmykToRgb(const VexlorJpeg* j, const uint8_t* cmyk, uint8_t* out) {
  const unsigned r = j->bgr ? 2u : 0u;
  const unsigned b = j->bgr ? 0u : 2u;
  for (JDIMENSION x = 0; x < j->d.output_width; ++x, cmyk += 4, out += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!j->invertedCmyk) {
      c = 255u - c;
      m = 255u - m;
      y = 255u - y;
      k = 255u - k;
    }
    out[r] = product(c, k);
    out[1] = product(m, k);
    out[b] = product(y, k);
  }
}

static int readRows(VexlorJpeg* j, uint8_t* rows, uint32_t stride, uint32_t count) {
  if (setjmp(j->jump) != 0) {
    return 0;
  }
  uint32_t done = 0;
  while (done < count) {
    JDIMENSION got;
    if (j->cmyk) {
      got = jpeg_read_scanlines(&j->d, j->cmykRow, 1);
      if (got == 1) {
        cmykToRgb(j, j->cmykRow[0], rows + (size_t)done * stride);
      }
    } else {
      JSAMPROW pointers[kRowsPerCall];
      const uint32_t n = count - done < kRowsPerCall ? count - done : kRowsPerCall;
      for (uint32_t i = 0; i < n; ++i) {
        pointers[i] = rows + (size_t)(done + i) * stride;
      }
      got = jpeg_read_scanlines(&j->d, pointers, n);
    }
    /* The source never suspends: no rows means libjpeg has none to give. */
    if (got == 0) {
      return 0;
    }
    done += got;
  }
  if (j->d.output_scanline == j->d.output_height) {
    /* Reads the rest of the stream up to its end marker: a stream damaged
     * or cut short after its last row is refused like any other. */
    jpeg_finish_decompress(&j->d);
  }
  return 1;
}

int vexlorJpegReadRows(VexlorJpeg* decoder, uint8_t* rows, uint32_t stride, uint32_t count) {
  if (count > decoder->d.output_height - decoder->d.output_scanline) {
    return 0;
  }
  return readRows(decoder, rows, stride, count);
}

uint32_t vexlorJpegRowsDone(const VexlorJpeg* decoder) { return decoder->d.output_scanline; }

void vexlorJpegClose(VexlorJpeg* decoder) {
  if (decoder == NULL) {
    return;
  }
  /* The memory manager is there once creation got that far (a creation cut
   * short by a failed allocation may have it too); destroying frees every
   * pool through the allocator and never fails. */
  if (decoder->d.mem != NULL) {
    jpeg_destroy_decompress(&decoder->d);
  }
  const VexlorJpegAllocator allocator = decoder->allocator;
  allocator.release(allocator.context, decoder);
}
