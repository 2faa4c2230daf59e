// Decoders of the QuickTime codecs whose pictures Mac programs put in
// CompressedQuickTime records beside JPEG: each from its published
// description. They know no pictures and no files and allocate nothing:
// the caller hands the record's compressed data whole, with what its image
// description says, and a raster to fill: the whole picture, or the window
// of it that will be shown.
//
// Every read is checked against the data's length and every write against
// the raster: damaged or lying data fails the decode (false), never reads
// or writes outside the buffers. Pixels the data leaves undrawn stay as the
// caller set them. Whether a decode succeeds does not hang on the window:
// all of the data is read whatever part of the picture is kept, so that a
// damaged record is refused the same way however little of it shows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pict/bytes.h"

// The image description's fields a decoder needs.
struct QtSource {
  const std::uint8_t* data; // the compressed data (dataSize bytes)
  std::uint32_t bytes;
  std::int32_t width, height; // of the description: the raster's size
  std::uint16_t depth;        // 1, 2, 4, 8, 16, 24, 32; 33, 34, 36, 40 grey of 1, 2, 4, 8 bits
  // The description's own colour table (a QuickTime 'ctab': seed 4, flags
  // 2, size 2, then size + 1 entries of value, red, green, blue words), or
  // null for the standard Mac table of the depth.
  const std::uint8_t* colourTable;
  std::uint32_t colourTableBytes;
};

// Where a decoder writes: the window [left, right) x [top, bottom) of a
// picture of width x height pixels (the description's size), as red, green,
// blue triplets, top row first, rows of (right - left) * 3 bytes back to
// back. Unless told otherwise the window is the whole picture. Nothing
// outside the window is written or held: a record shown through a small
// frame costs the frame's pixels, not the description's.
//
// A decoder that reads back pixels it has not drawn (smc's skipped blocks,
// repeated) finds what the caller set inside the window, and `undrawn`
// outside it: the caller sets the window to that colour for the two to
// agree.
struct QtRaster {
  std::uint8_t* rgb;
  std::int32_t width, height;
  std::int32_t left = 0, top = 0;
  std::int32_t right = width, bottom = height;
  std::uint8_t undrawn[3] = {0xFF, 0xFF, 0xFF};
};

// Whether the window lies within the picture, of a picture that has pixels.
inline bool qtWindowValid(const QtRaster& r) {
  return r.rgb != nullptr && r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.left <= r.right &&
         r.top <= r.bottom && r.right <= r.width && r.bottom <= r.height;
}

// Pixel (x, y) of the picture in the raster, or null outside the window.
inline std::uint8_t* qtPixel(const QtRaster& r, std::int64_t x, std::int64_t y) {
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) {
    return nullptr;
  }
  return r.rgb + (static_cast<std::size_t>(y - r.top) * static_cast<std::size_t>(r.right - r.left) +
                  static_cast<std::size_t>(x - r.left)) * 3;
}

// The bytes of a chunk after its 4-byte header, where the chunk's size
// (`size`, the header included, at least 4) bounds them when it is shorter
// than the data: a size past the data, by flags or a lie, leaves the data
// as the bound. The data holds the header.
inline pict::Cursor qtChunkBody(const QtSource& source, std::uint32_t size) {
  return {source.data + 4, (size < source.bytes ? size : source.bytes) - 4};
}

// The decoders of codecs/, by cType (codecs/registry.h lists them all).
bool qtDecodeRaw(const QtSource& source, QtRaster& raster);   // 'raw '
bool qtDecodeYuv2(const QtSource& source, QtRaster& raster);  // 'yuv2'
bool qtDecodePlanar(const QtSource& source, QtRaster& raster); // '8BPS'
bool qtDecodeDib(const QtSource& source, QtRaster& raster);   // 'WRLE'
bool qtDecodeAnimation(const QtSource& source, QtRaster& raster); // 'rle '
bool qtDecodeGraphics(const QtSource& source, QtRaster& raster);  // 'smc '
bool qtDecodeVideo(const QtSource& source, QtRaster& raster);     // 'rpza'
bool qtDecodeCinepak(const QtSource& source, QtRaster& raster);   // 'cvid'

// The colour of index i at a depth of 1, 2, 4 or 8 bits: from the
// description's table when it has one (entries taken by position; an index
// past them is black), else the standard Mac table of the depth (for the
// grey depths, the grey ramp from white to black).
void qtColourOf(const QtSource& source, std::uint32_t index, std::uint8_t rgb[3]);

// The colours a record's pixels can take, where the data says before its
// pixels: the description's table or the standard Mac one for the codecs
// of indices at an indexed or grey depth; a PNG's or a TIFF's palette or
// grey levels, from its header, as the decoder will colour its pixels (for
// these `source` may hold the data's first bytes alone; a header beyond
// them gives no palette). Every pixel the decoder makes is then one of the
// entries. False when the pixels are of direct colour, or not known.
struct QtPalette {
  std::uint8_t rgb[256][3];
  std::uint32_t entries; // used; those above are black
};
bool qtPaletteOf(std::uint32_t codec, const QtSource& source, QtPalette* palette);

// A PNG's and a TIFF's colours from the file's header, as qtPaletteOf gives
// them for those codecs: `palette` cleared first, `source.data` not null.
bool qtPngPalette(const QtSource& source, QtPalette* palette);  // 'png '
bool qtTiffPalette(const QtSource& source, QtPalette* palette); // 'tiff'

// Whether a palette's entries are black and white alone, at most two.
bool qtPaletteBlackAndWhite(const QtPalette& palette);

// Memory for a library's own state (libpng's), from the caller.
struct QtAllocator {
  void* (*alloc)(void* context, std::size_t bytes); // null when it cannot
  void (*release)(void* context, void* memory);
  void* context;
};

// Rows as a decoder makes them: `count` rows of width triplets from `top`
// down, top first. False stops the decode, which then fails.
struct QtRowSink {
  bool (*rows)(void* context, const std::uint8_t* rgb, std::int32_t top, std::int32_t count);
  void* context;
};

// A whole PNG file through libpng (png_decoder.h), its rows to the sink.
bool qtDecodePng(const QtSource& source, const QtRowSink& sink, const QtAllocator& allocator); // 'png '

// Whether a cType's decoder makes its rows band by band: 'png ' (a whole
// PNG file through libpng) and 'tiff' (a whole TIFF file through libtiff),
// whose memory comes from the allocator.
bool qtDecodesRows(std::uint32_t codec);
bool qtDecodeRows(std::uint32_t codec, const QtSource& source, const QtRowSink& sink, const QtAllocator& allocator);

// The decoder of a cType into a whole raster: the decoders above, and the
// row decoders' rows gathered. False for a codec without one.
bool qtDecode(std::uint32_t codec, const QtSource& source, QtRaster& raster, const QtAllocator& allocator);
