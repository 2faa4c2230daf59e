/* The libpng side of the PNG boundary. See png_decoder.h. */
#include "codecs/png_decoder.h"

#include <setjmp.h>
#include <string.h>

#include <png.h>

typedef struct Decode {
  const VexlorPngAllocator* allocator;
  const uint8_t* data;
  size_t bytes;
  size_t at;
} Decode;

/* Through libpng's own jump: while libpng makes its structure it jumps
 * back into its own creation call, after that into the decode below. */
static void failed(png_structp png, png_const_charp message) {
  (void)message;
  png_longjmp(png, 1);
}

static png_voidp allocate(png_structp png, png_alloc_size_t bytes) {
  Decode* d = (Decode*)png_get_mem_ptr(png);
  return d->allocator->alloc(d->allocator->context, (size_t)bytes);
}

static void release(png_structp png, png_voidp memory) {
  Decode* d = (Decode*)png_get_mem_ptr(png);
  if (memory != NULL) {
    d->allocator->release(d->allocator->context, memory);
  }
}

/* Reads past the file's end are libpng's error, as a file cut short. */
static void readData(png_structp png, png_bytep out, size_t count) {
  Decode* d = (Decode*)png_get_io_ptr(png);
  if (count > d->bytes - d->at) {
    png_error(png, "the file ends");
  }
  memcpy(out, d->data + d->at, count);
  d->at += count;
}

/* One component of a pixel of alpha a over white. */
static uint8_t overWhite(uint32_t c, uint32_t a) { return (uint8_t)((c * a + 255u * (255u - a) + 127u) / 255u); }

/* A row of RGBA as triplets, alpha over white. */
static void overWhiteRow(const png_byte* rgba, uint8_t* rgb, uint32_t width) {
  for (size_t i = 0; i < width; ++i) {
    const png_byte* p = rgba + 4 * i;
    rgb[3 * i] = overWhite(p[0], p[3]);
    rgb[3 * i + 1] = overWhite(p[1], p[3]);
    rgb[3 * i + 2] = overWhite(p[2], p[3]);
  }
}

int vexlorPngDecode(const VexlorPngAllocator* allocator, const uint8_t* data, size_t bytes, uint32_t width,
                    uint32_t height, VexlorPngRows sink, void* context) {
  Decode d;
  memset(&d, 0, sizeof d);
  d.allocator = allocator;
  d.data = data;
  d.bytes = bytes;
  if (bytes < 8 || png_sig_cmp(data, 0, 8) != 0) {
    return 0;
  }
  png_structp png =
      png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &d, failed, failed, &d, allocate, release);
  if (png == NULL) {
    return 0;
  }
  /* volatile: set between the setjmp and a longjmp that comes back to it. */
  png_infop volatile info = NULL;
  png_bytep volatile pixels = NULL; /* one row, or an interlaced file whole */
  uint8_t* volatile rgb = NULL;
  volatile int ok = 0;
  if (setjmp(png_jmpbuf(png)) == 0) {
    info = png_create_info_struct(png);
    if (info == NULL) {
      png_error(png, "no memory");
    }
    png_set_read_fn(png, &d, readData);
    /* Rows at most 2^31 bytes. */
    png_set_user_limits(png, width, height);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height) {
      png_error(png, "the size is not the description's");
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (size_t)width * 4) {
      png_error(png, "not four bytes a pixel");
    }
    const size_t rowBytes = (size_t)width * 4;
    rgb = (uint8_t*)png_malloc(png, (png_alloc_size_t)width * 3);
    if (passes == 1) {
      pixels = (png_bytep)png_malloc(png, (png_alloc_size_t)rowBytes);
      for (uint32_t y = 0; y < height; ++y) {
        png_read_row(png, pixels, NULL);
        overWhiteRow(pixels, rgb, width);
        if (!sink(context, rgb, y, 1)) {
          png_error(png, "stopped");
        }
      }
    } else {
      pixels = (png_bytep)png_malloc(png, (png_alloc_size_t)rowBytes * height);
      for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < height; ++y) {
          png_read_row(png, pixels + rowBytes * y, NULL);
        }
      }
      for (uint32_t y = 0; y < height; ++y) {
        overWhiteRow(pixels + rowBytes * y, rgb, width);
        if (!sink(context, rgb, y, 1)) {
          png_error(png, "stopped");
        }
      }
    }
    png_read_end(png, NULL);
    ok = 1;
  }
  if (rgb != NULL) {
    png_free(png, rgb);
  }
  if (pixels != NULL) {
    png_free(png, pixels);
  }
  png_infop held = info;
  png_destroy_read_struct(&png, held != NULL ? &held : NULL, NULL);
  return ok;
}
