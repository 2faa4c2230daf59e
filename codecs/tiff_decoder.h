// The TIFF boundary: a whole TIFF file held in memory (a 'tiff' QuickTime
// record's data) decoded by libtiff into red, green, blue triplets, alpha
// over white, handed to the sink a strip or a row of tiles at a time, top
// first. C++ over libtiff's C API,
// which reports errors through per-file handlers rather than by longjmp.
//
// Only the first image of the file is read, and only when it is of the
// raster's size: uncompressed, PackBits, LZW or Deflate (no other
// compression, on any platform), in strips or tiles, RGB, palette or grey
// (either way round) of 1 to 16 bits a sample, with or without alpha. Any
// error or warning of libtiff's fails the decode; nothing is printed and
// libtiff's global state is left alone.
//
// Memory: all of it from the allocator, libtiff's own too (through
// tiff_platform.h): the strip or tile libtiff fills (4 bytes a pixel), a
// row or a row of tiles of triplets, and for a file stored in another
// orientation than top-left the whole RGBA image; libtiff's blocks are
// each bounded (see the .cpp).
#pragma once

#include "codecs/qt_decode.h"

bool qtDecodeTiff(const QtSource& source, const QtRowSink& sink, const QtAllocator& allocator); // 'tiff'
