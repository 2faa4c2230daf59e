// Stored pixel rows that the host cannot take as they are, turned into rows
// of the kinds it knows: 8-bit indices, or three 8-bit planes (red, green,
// blue, `width` bytes each) that the decoder then joins into triplets.
//
//   form             stored row (per pixel, leftmost first)       delivered
//   index2, index4   2 or 4 bits of index, high bits first       1 byte each
//   rgb555           big-endian word x-R5-G5-B5                  3 planes
//   argbPlanes       four planes: alpha, red, green, blue        3 planes (alpha dropped)
//   xrgb             4 bytes x, R, G, B                          3 planes
//   rgb              3 bytes R, G, B                             3 planes
//
// A 5-bit component c becomes (c << 3) | (c >> 2): 0 stays 0 and 31 becomes
// 255, so black and white come through as they are.
#pragma once

#include <cstdint>

enum : std::uint8_t {
  pictRowsAsStored = 0, // no conversion: the stored row is the delivered row
  pictRowsIndex2 = 1,
  pictRowsIndex4 = 2,
  pictRowsRgb555 = 3,
  pictRowsArgbPlanes = 4,
  pictRowsXrgb = 5,
  pictRowsRgb = 6,
};

// The stored bytes a row of `width` pixels of the form needs (0 for a form
// not listed). Width is at most 32767, so the result fits.
std::uint32_t pictStoredRowMinimum(std::uint8_t form, std::uint32_t width);

// The delivered bytes of a row: width for the indexed forms, 3 x width for
// the others.
std::uint32_t pictDeliveredRowBytes(std::uint8_t form, std::uint32_t width);

// Converts one row: reads pictStoredRowMinimum(form, width) bytes at src and
// writes pictDeliveredRowBytes(form, width) bytes at dst; the two do not
// overlap. Returns 0, writing nothing, for a form not listed; 1 otherwise.
std::int32_t pictConvertRow(std::uint8_t form, const std::uint8_t* src, std::uint8_t* dst,
                            std::uint32_t width);
