// pictconv's in-memory picture and the host-side bitmap forms it is moved in.
//
// A Raster is what the BMP and PNG readers produce and the writers consume:
// top-down rows, either palette indexes (one byte per pixel) or red-green-blue
// triplets. The plug-in sees pictures only as device-independent bitmaps
// (bottom-up rows padded to 4 bytes, 1, 8 or 24 bits per pixel, blue-green-red
// triplets); toDib and fromDib move between the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pictconv {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb &, const Rgb &) = default;
};

// Resolution when a file says nothing usable about it.
inline constexpr int kDefaultDpi = 72;

// The largest width or height the plug-in's header record can carry (i16).
inline constexpr int kMaxSide = 32767;

struct Raster {
  int width = 0;
  int height = 0;
  // Bits per pixel of the file it came from (1, 2, 4, 8, 16, 24, 32, 48...):
  // decides the picture's kind when saved as PICT without --depth.
  int sourceBits = 0;
  bool indexed = false;
  std::vector<Rgb> palette;         // indexed only; indexes past its end mean black
  std::vector<std::uint8_t> pixels; // indexed: width × height; direct: 3 × width × height, RGB
  int xDpi = kDefaultDpi;
  int yDpi = kDefaultDpi;

  Rgb at(int x, int y) const;
};

// Kinds of PICT picture, named by their bits per pixel in the host's header.
enum class Depth : int { bilevel = 1, indexed = 8, direct = 24 };

const char *kindName(int bitsPerPixel); // "bilevel", "indexed", "direct colour"

// The kind a picture of sourceBits bits per pixel is saved as: 1 bit bilevel,
// up to 8 bits indexed, anything more direct colour.
Depth depthForSourceBits(int sourceBits);

// Bytes per row of a DIB: the row's bits rounded up to a multiple of 32.
// Computed in 64 bits: widths come from untrusted files.
std::uint64_t dibStride(std::uint64_t width, unsigned bitsPerPixel);

// A picture in the form the plug-in exchanges.
struct Dib {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;           // 1, 8 or 24
  std::size_t stride = 0;         // dibStride(width, bitsPerPixel)
  std::vector<Rgb> palette;       // 2 entries for 1 bit, 256 for 8 bits, none for 24
  std::vector<std::uint8_t> bits; // stride × height, bottom row first
  int xDpi = kDefaultDpi;
  int yDpi = kDefaultDpi;
};

// Converts a raster to a DIB of the given depth. Fails, saying why in error,
// when the raster has more colours than the depth holds. A bilevel DIB keeps
// its two colours with the darker as entry 1 (the plug-in stores the darker
// entry as set bits), so one- and two-colour pictures come back as they were.
std::optional<Dib> toDib(const Raster &raster, Depth depth, std::string &error);

// Reads a DIB's rows (bottom-up, stride apart) into a raster.
// bits must hold stride × height bytes.
Raster fromDib(int width, int height, int bitsPerPixel, std::size_t stride,
               std::span<const std::uint8_t> bits, std::span<const Rgb> palette, int xDpi,
               int yDpi);

// First pixel where two rasters differ in colour, as "x,y: (r,g,b) against (r,g,b)";
// empty when they have the same size and colours.
std::string firstDifference(const Raster &expected, const Raster &actual);

// Pixels per metre (BMP, PNG) to whole dots per inch and back, rounded.
int dpiFromPixelsPerMetre(std::int64_t ppm);
std::int32_t pixelsPerMetreFromDpi(int dpi);

} // namespace pictconv
