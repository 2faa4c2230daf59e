// Run-length compressed Windows DIB pixels (BI_RLE8, BI_RLE4): BMP files'
// and QuickTime's 'WRLE' pictures alike.
//
// The data is a series of two-byte codes, from the first row stored (the
// bottom one unless the picture is top-down), left to right:
//
//   n c          n > 0: a run of n pixels; RLE8 repeats index c, RLE4
//                alternates c's high and low nibbles
//   0 0          end of line: the next row, from its left edge
//   0 1          end of bitmap
//   0 2 dx dy    delta: dx pixels to the right, dy rows on
//   0 n ...      n >= 3: n literal indexes (bytes, or nibbles high first),
//                padded to an even number of bytes
//
// Pixels that no code reaches are not written. Every run, literal and delta
// is checked against the room left in its row (the width rounded up to the
// row's 4-byte padding, which some encoders fill; what lands there is
// dropped) and in the picture: data that claims more is refused, and
// nothing is written outside the target.
#pragma once

#include <cstdint>
#include <span>

struct DibRleForm {
  std::uint32_t bits; // 8 or 4
  std::uint32_t width, height;
  bool topDown;
};

// Where the pixels go: width × height pixels of pixelBytes bytes each, top
// row first. A pixel of index i becomes the pixelBytes bytes of colours at
// i × pixelBytes, or the index itself when colours is empty (pixelBytes 1).
struct DibRleTarget {
  std::span<std::uint8_t> pixels;
  std::uint32_t pixelBytes;
  std::span<const std::uint8_t> colours; // 2^bits entries, or empty
};

enum class DibRleFault : std::uint8_t {
  none,
  badForm,         // bits not 8 or 4, or a target not of the form's size
  noEndOfBitmap,   // the data ends before its end-of-bitmap code
  runPastRow,      // count pixels run past the row's room
  runPastPicture,  // a run after the last row
  endOfLinePastPicture,
  deltaCut,        // the data ends inside a delta
  deltaPastRow,    // dx, dy move past the row's room
  deltaPastPicture,
  literalPastRow,  // count literal pixels run past the row's room
  literalPastPicture,
  literalCut,      // the data ends inside count literal pixels
};

// Where and why decoding stopped: the code's byte offset in the data, the
// row in stored order (height: just past the last), and the code's numbers.
struct DibRleResult {
  DibRleFault fault;
  std::uint32_t at, row;
  std::uint32_t count, dx, dy;
};

DibRleResult dibRleDecode(const DibRleForm& form, std::span<const std::uint8_t> data, const DibRleTarget& target);

// The same, keeping only a window of the picture: columns [left, right)
// and rows [top, bottom), counted from the top row, within the form's size.
// The target then holds the window's pixels alone, top row first; every
// code is still read and checked, so that the result is the same as the
// whole picture's.
struct DibRleWindow {
  std::uint32_t left, top, right, bottom;
};
DibRleResult dibRleDecode(const DibRleForm& form, std::span<const std::uint8_t> data, const DibRleTarget& target,
                          const DibRleWindow& window);
