/* The PNG boundary: a whole PNG file held in memory (a 'png ' QuickTime
 * record's data) decoded by libpng into red, green, blue rows, alpha over
 * white, handed on row by row as libpng decodes them. C, because libpng reports its errors by longjmp: the jump never
 * leaves this file's frames. libpng's memory comes from the caller's
 * allocator; an error or a warning of libpng's fails the decode, nothing is
 * printed, nothing exits. */
#ifndef VEXLOR_CODECS_PNG_DECODER_H
#define VEXLOR_CODECS_PNG_DECODER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VexlorPngAllocator {
  void* (*alloc)(void* context, size_t bytes); /* null when it cannot */
  void (*release)(void* context, void* memory);
  void* context;
} VexlorPngAllocator;

/* Where the rows go: `rgb` holds `count` rows from `top` down, each of
 * width triplets; 0 stops the decode, which then fails. */
typedef int (*VexlorPngRows)(void* context, const uint8_t* rgb, uint32_t top, uint32_t count);

/* Decodes the PNG of `bytes` bytes at `data` when its header gives that
 * width and height: palette, grey and RGB of every bit depth, with or
 * without alpha or tRNS, interlaced or not. A row at a time, top first,
 * from a row of libpng's (4 bytes a pixel) and one of triplets; an
 * interlaced file, whose passes each cover the whole picture, is decoded
 * whole (4 bytes a pixel) first. 1 on success, 0 otherwise. */
int vexlorPngDecode(const VexlorPngAllocator* allocator, const uint8_t* data, size_t bytes, uint32_t width,
                    uint32_t height, VexlorPngRows rows, void* context);

#ifdef __cplusplus
}
#endif

#endif
