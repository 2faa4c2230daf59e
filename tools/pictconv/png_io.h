// PNG files through libpng, as pictconv reads and writes them.
//
// Read: palette and grey pictures of up to 8 bits per pixel become indexed
// rasters (grey levels as a grey palette), everything else red-green-blue;
// 16-bit samples are reduced to 8 bits as colour.h says, transparency
// (alpha, or tRNS in palette, grey and RGB files) is laid over a background
// colour, interlacing is undone. pHYs in pixels per metre gives the resolution.
// Written: 1-bit palette PNGs for bilevel pictures, 8-bit palette PNGs for
// indexed ones, 8-bit RGB for direct colour, with pHYs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tools/pictconv/raster.h"

namespace pictconv {

// Whether this build reads and writes PNG (the Windows build may not).
bool pngSupported();

bool looksLikePng(std::span<const std::uint8_t> head);

struct PngInfo {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0; // sample depth × channels, as stored
  int bitDepth = 0;
  bool palette = false;
  bool colour = false;
  std::size_t rowBytes = 0; // bytes of one stored row
  int paletteSize = 0;
  int xDpi = kDefaultDpi;
  int yDpi = kDefaultDpi;
};

// Reads a PNG file's header (info) and, unless headerOnly, its pixels,
// transparent ones laid over background. A picture wider or taller than
// kMaxSide is refused before it is decoded. On failure returns nothing and
// says why in error.
std::optional<Raster> readPng(const std::string &path, PngInfo &info, bool headerOnly,
                              std::string &error, Rgb background = Rgb{255, 255, 255});

// Writes raster as a PNG of the given kind (1, 8 or 24 bits per pixel): 1 and
// 8 want an indexed raster with at most 2 or 256 palette entries.
bool writePng(const std::string &path, const Raster &raster, int bitsPerPixel, std::string &error);

// A bitmap as the plug-in delivers it: bottom-up rows stride apart, 1, 8 or
// 24 bits per pixel (blue-green-red), a palette for 1 and 8 bits.
struct DibView {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  std::size_t stride = 0;
  std::span<const std::uint8_t> bits; // stride x height
  std::span<const Rgb> palette;       // at most 2^bitsPerPixel entries; missing ones are black
  int xDpi = kDefaultDpi;
  int yDpi = kDefaultDpi;
};

// Writes the bitmap as a PNG of its kind straight from its rows, with no
// copy of the picture.
bool writePngFromDib(const std::string &path, const DibView &dib, std::string &error);

} // namespace pictconv
