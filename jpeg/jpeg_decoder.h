/* JPEG decoding through libjpeg-turbo, behind a C boundary.
 *
 * libjpeg reports errors by calling its error manager, which must not return;
 * ours longjmps back into the boundary function that made the call. Every
 * libjpeg call therefore stays in this folder's C code, and only C frames lie
 * between a setjmp and its longjmp: no C++ frame is ever jumped over. The
 * error manager never calls exit and prints nothing; its warnings (corrupt
 * data that libjpeg would step over) end the decoding like its errors.
 *
 * The caller provides the memory: every byte libjpeg allocates, and the
 * decoder's own record, comes from its allocator and goes back to it when
 * the decoder is closed, whatever happened before.
 *
 * The caller provides the bytes: a read function called for at most the room
 * of a buffer the caller lends, never for more than the stream's stated
 * length in all. A read of 0 bytes, or running out of the stated length while
 * libjpeg wants more, is a truncated stream and fails the decoding. */
#ifndef VEXLOR_JPEG_DECODER_H
#define VEXLOR_JPEG_DECODER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VexlorJpegAllocator {
  void* (*alloc)(void* context, size_t bytes); /* null when it cannot */
  void (*release)(void* context, void* memory);
  void* context;
} VexlorJpegAllocator;

typedef struct VexlorJpegSource {
  /* Reads up to count bytes into buffer; answers the count read, 0 when
   * nothing could be read. */
  int32_t (*read)(void* context, uint8_t* buffer, uint32_t count);
  void* context;
  uint8_t* buffer; /* the caller's read buffer, bufferBytes long, held until closed */
  uint32_t bufferBytes;
  uint32_t skipBytes; /* bytes before the JPEG stream, read and dropped first */
  uint32_t dataBytes; /* the JPEG stream's stated length */
  /* Called at least every 16 MCU rows of any pass (a progressive JPEG reads
   * all its scans before its first row): answers 0 to end the decoding
   * there. Null: never called. */
  int32_t (*wait)(void* context);
} VexlorJpegSource;

/* The colour spaces of the frame, as the file declares them. */
enum {
  vexlorJpegUnknown = 0,
  vexlorJpegGrey = 1,
  vexlorJpegRgb = 2,
  vexlorJpegYCbCr = 3,
  vexlorJpegCmyk = 4,
  vexlorJpegYcck = 5
};

typedef struct VexlorJpegHeader {
  uint32_t width;  /* from the frame header */
  uint32_t height;
  uint8_t colourSpace; /* vexlorJpeg... */
  uint8_t components;  /* in the file: 1, 3 or 4 */
  uint8_t progressive; /* 1: progressive (all scans are buffered as coefficients) */
  uint8_t rowComponents; /* delivered per pixel: 1 for greyscale, 3 otherwise */
  /* Why vexlorJpegOpen refused a frame it could read: vexlorJpegRefused... */
  uint8_t refusal;
} VexlorJpegHeader;

/* A progressive JPEG keeps every coefficient of the frame until its last
 * scan: two bytes for each of 64 a block. A stream cannot fill more than a
 * thousand of those bytes with each of its own (its smallest scans code a
 * block in a few bits), so beyond 16 MiB the buffers are taken only for a
 * stream of at least a thousandth of their size; a header that claims more
 * is refused before anything is allocated for it. */
#define VEXLOR_JPEG_FREE_COEFFICIENT_BYTES ((size_t)16 * 1024 * 1024)
#define VEXLOR_JPEG_COEFFICIENT_BYTES_PER_BYTE 1000u

/* The most scans a stream may have, the figure libjpeg-turbo's own tools
 * use for input they do not trust: a stream can repeat a legal scan
 * thousands of times, each a pass over every block. */
#define VEXLOR_JPEG_MAX_SCANS 500

enum {
  vexlorJpegRefusedNone = 0,
  vexlorJpegRefusedCoefficients = 1 /* coefficient buffers the stream cannot fill */
};

typedef struct VexlorJpeg VexlorJpeg;

/* Most the coefficient buffers of a progressive or multi-scan JPEG may take:
 * larger ones are refused (libjpeg would want a backing store, which this
 * decoder has none of). */
#define VEXLOR_JPEG_MAX_BUFFERED_BYTES ((size_t)256 * 1024 * 1024)

/* Skips to the JPEG stream and reads its header. On success *decoder is an
 * open decoder (close it) and *header describes the frame. On failure
 * *decoder is null and nothing is left allocated; header->refusal tells a
 * frame refused by the coefficient rule above. Answers 1 or 0. */
int vexlorJpegOpen(const VexlorJpegAllocator* allocator, const VexlorJpegSource* source,
                   VexlorJpeg** decoder, VexlorJpegHeader* header);

/* Starts decompression: rows of greyscale JPEGs as one byte per pixel, every
 * other kind as three bytes per pixel, blue first when bgr is non-zero, else
 * red first. CMYK and YCCK are converted to RGB (Adobe's inverted CMYK when
 * the file carries Adobe's marker, plain CMYK otherwise). Answers 1 or 0;
 * after 0 the decoder can only be closed. */
int vexlorJpegStart(VexlorJpeg* decoder, int bgr);

/* Delivers the next count rows, stride bytes apart, into rows; count must
 * not exceed the rows left. After the last row the rest of the stream is
 * read to its end marker. Answers 1 or 0; after 0 the decoder can only be
 * closed. */
int vexlorJpegReadRows(VexlorJpeg* decoder, uint8_t* rows, uint32_t stride, uint32_t count);

/* Rows delivered so far. */
uint32_t vexlorJpegRowsDone(const VexlorJpeg* decoder);

/* Frees everything the decoder holds; a null decoder is fine. */
void vexlorJpegClose(VexlorJpeg* decoder);

#ifdef __cplusplus
}
#endif

#endif
