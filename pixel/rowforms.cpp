/*
 * Converts one stored pixel row to its delivered form: packed indices become one byte per pixel,
 * colour pixels become three planes of width bytes. The same form code selects the case in all
 * three exported functions. The two size functions tell how many bytes pictConvertRow reads and
 * writes; it checks no bounds itself, so buffers must be sized beforehand.
 */
#include "pixel/rowforms.h"

#include <cstring>

namespace {

// Pixels are taken from the high bits down. With bits = 2, x = 5 reads byte 1 with shift 8 - 2 * 2
// = 4, so bits 5 and 4.
void expandIndices(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width,
                   std::uint32_t bits) {
  const std::uint32_t perByte = 8 / bits;
  const auto mask = static_cast<std::uint8_t>((1u << bits) - 1);
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint32_t shift = 8 - bits * (x % perByte + 1);
    dst[x] = static_cast<std::uint8_t>((src[x / perByte] >> shift) & mask);
  }
}

// Repeating the top bits below makes the range reach both ends: 0 stays 0, 16 gives 132, 31 gives
// 255.
std::uint8_t widen5(std::uint32_t c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); }

void rgb555ToPlanes(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width) {
  std::uint8_t* const red = dst;
  std::uint8_t* const green = dst + width;
  std::uint8_t* const blue = dst + 2 * width;
  for (std::uint32_t x = 0; x < width; ++x) {
    // The high byte comes first whatever the host order; the top bit is dropped by the masks
    // below.
    const std::uint32_t v = (std::uint32_t{src[2 * x]} << 8) | src[2 * x + 1];
    red[x] = widen5((v >> 10) & 0x1F);
    green[x] = widen5((v >> 5) & 0x1F);
    blue[x] = widen5(v & 0x1F);
  }
}

// The last three bytes of each pixel of `size` bytes, as planes.
void chunkyToPlanes(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width,
                    std::uint32_t size) {
  const std::uint8_t* p = src + (size - 3);
  for (std::uint32_t x = 0; x < width; ++x, p += size) {
    dst[x] = p[0];
    dst[width + x] = p[1];
    dst[2 * width + x] = p[2];
  }
}

} // namespace

// Index rows round up to whole bytes: 5 pixels take 2 bytes at four per byte, 3 at two per byte.
std::uint32_t pictStoredRowMinimum(std::uint8_t form, std::uint32_t width) {
  switch (form) {
  case pictRowsIndex2: return (width + 3) / 4;
  case pictRowsIndex4: return (width + 1) / 2;
  case pictRowsRgb555: return 2 * width;
  case pictRowsArgbPlanes:
  case pictRowsXrgb: return 4 * width;
  case pictRowsRgb: return 3 * width;
  default: return 0;
  }
}

std::uint32_t pictDeliveredRowBytes(std::uint8_t form, std::uint32_t width) {
  return form == pictRowsIndex2 || form == pictRowsIndex4 ? width : 3 * width;
}

std::int32_t pictConvertRow(std::uint8_t form, const std::uint8_t* src, std::uint8_t* dst,
                            std::uint32_t width) {
  switch (form) {
  case pictRowsIndex2: expandIndices(src, dst, width, 2); return 1;
  case pictRowsIndex4: expandIndices(src, dst, width, 4); return 1;
  case pictRowsRgb555: rgb555ToPlanes(src, dst, width); return 1;
  // The planes stand one after another: the colour ones follow alpha's.
  case pictRowsArgbPlanes: std::memcpy(dst, src + width, 3 * std::size_t{width}); return 1;
  case pictRowsXrgb: chunkyToPlanes(src, dst, width, 4); return 1;
  case pictRowsRgb: chunkyToPlanes(src, dst, width, 3); return 1;
  // An unknown form leaves dst untouched.
  default: return 0;
  }
}
