// Run-length compressed BMP pixel data (BI_RLE8, BI_RLE4).
//
// The data is a series of two-byte codes, from the first row in the file
// (the bottom one unless the picture is top-down), left to right:
//
//   n c          n > 0: a run of n pixels; RLE8 repeats index c, RLE4
//                alternates c's high and low nibbles
//   0 0          end of line: the next row, from its left edge
//   0 1          end of bitmap
//   0 2 dx dy    delta: dx pixels to the right, dy rows on
//   0 n ...      n >= 3: n literal indexes (bytes, or nibbles high first),
//                padded to an even number of bytes
//
// Pixels that no code reaches keep index 0. Every run, literal and delta is
// checked against the room left in its row (the width rounded up to the
// row's 4-byte padding, which some encoders fill) and in the picture: a
// file that claims more is refused, nothing is written outside the raster.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pictconv {

struct RleForm {
  int bits; // 8 or 4
  int width;
  int height;
  bool topDown;
};

// Decodes data into indexes, one byte per pixel, top row first; indexes
// holds width × height bytes. On failure says why in error.
bool decodeRle(const RleForm &form, std::span<const std::uint8_t> data,
               std::vector<std::uint8_t> &indexes, std::string &error);

} // namespace pictconv
