// 'raw ': uncompressed rows, top row first.
//
//   depth 1, 2, 4, 8     indexes, high bits first
//   depth 33, 34, 36, 40 grey levels of 1, 2, 4, 8 bits, the same way
//   depth 16             big-endian words x-R5-G5-B5
//   depth 24             R, G, B
//   depth 32             A, R, G, B
#include <cstring>

#include "codecs/qt_decode.h"
#include "pict/bytes.h"

namespace {

std::uint8_t widen5(std::uint32_t c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); }

std::uint32_t bitsPerPixel(std::uint16_t depth) {
  switch (depth) {
  case 1: case 2: case 4: case 8: case 16: case 24: case 32: return depth;
  case 33: case 34: case 36: case 40: return depth - 32u;
  default: return 0;
  }
}

// The bytes from one row's start to the next's, or 0 when the data cannot
// hold `height` rows. The description says rows begin on an even byte, but
// writers differ: some store rows unpadded, others pad them to 2 or to 4
// bytes, and nothing in the record says which. Only the data's length tells
// them apart: a length of exactly `height` rows, each no shorter than the
// pixels and no longer than their 4-byte padding, gives the rows' length;
// any other length that holds the unpadded rows is read as unpadded, the
// rest of it ignored.
std::uint64_t rowStride(std::uint64_t bytes, std::uint64_t height, std::uint64_t unpadded) {
  if (bytes % height == 0) {
    const std::uint64_t each = bytes / height;
    if (each >= unpadded && each <= (unpadded + 3) / 4 * 4) {
      return each;
    }
  }
  return bytes / height >= unpadded ? unpadded : 0;
}

} // namespace

bool qtDecodeRaw(const QtSource& source, QtRaster& raster) {
  const std::uint32_t bits = bitsPerPixel(source.depth);
  if (bits == 0 || source.data == nullptr || !qtWindowValid(raster) || raster.width != source.width ||
      raster.height != source.height) {
    return false;
  }
  const auto w = static_cast<std::uint64_t>(source.width);
  const auto h = static_cast<std::uint64_t>(source.height);
  const std::uint64_t stride = rowStride(source.bytes, h, (w * bits + 7) / 8);
  if (stride == 0) {
    return false;
  }
  // Each index's colour, looked up once rather than per pixel.
  std::uint8_t palette[256][3];
  if (bits <= 8) {
    for (std::uint32_t i = 0; i < (1u << bits); ++i) {
      qtColourOf(source, i, palette[i]);
    }
  }
  // Only the window's rows and columns are read. Every offset below lies
  // within the data or the raster, so fits a size_t.
  const auto from = static_cast<std::size_t>(raster.left);
  const auto to = static_cast<std::size_t>(raster.right);
  for (auto y = static_cast<std::size_t>(raster.top); y < static_cast<std::size_t>(raster.bottom); ++y) {
    const std::uint8_t* in = source.data + y * static_cast<std::size_t>(stride);
    std::uint8_t* out = raster.rgb + (y - static_cast<std::size_t>(raster.top)) * (to - from) * 3;
    switch (bits) {
    case 24: std::memcpy(out, in + 3 * from, (to - from) * 3); break;
    case 32:
      for (std::size_t x = from; x < to; ++x) {
        std::memcpy(out + 3 * (x - from), in + 4 * x + 1, 3);
      }
      break;
    case 16:
      for (std::size_t x = from; x < to; ++x) {
        const std::uint32_t v = pictReadBE16(in + 2 * x);
        std::uint8_t* p = out + 3 * (x - from);
        p[0] = widen5((v >> 10) & 0x1F);
        p[1] = widen5((v >> 5) & 0x1F);
        p[2] = widen5(v & 0x1F);
      }
      break;
    default: {
      const std::uint32_t mask = (1u << bits) - 1;
      for (std::size_t x = from; x < to; ++x) {
        const std::size_t bit = x * bits;
        const auto shift = static_cast<std::uint32_t>(8 - bits - bit % 8);
        std::memcpy(out + 3 * (x - from), palette[(in[bit / 8] >> shift) & mask], 3);
      }
      break;
    }
    }
  }
  return true;
}
