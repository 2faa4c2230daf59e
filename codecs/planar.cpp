// '8BPS', Planar RGB: each plane's rows in turn, each row PackBits-packed.
//
//   planes * height big-endian words   each row's packed bytes: the first
//                                      plane's rows top to bottom, then the
//                                      next plane's
//   the packed rows                    in the same order, back to back
//
// Depth 8 is one plane of indexes; 24 is red, green and blue; 32 adds a
// fourth plane (alpha), which is dropped. A row may unpack to fewer bytes
// than the width (a partial update, which the format allows): what it
// leaves out of its plane is not drawn.
#include <algorithm>
#include <cstring>

#include "codecs/qt_decode.h"
#include "pict/bytes.h"
#include "pixel/packbits.h"

namespace {

// Rows unpack into a buffer on the stack, as wide as the description's
// 16-bit width can say.
constexpr std::uint32_t kMaxWidth = 0xFFFF;

// What a packed row unpacks to, measured before it is unpacked: the
// expander cuts a packet that crosses either end and zero-fills the rest of
// the row, where a damaged row is to be refused and a short one is to leave
// the rest undrawn. -1 when a packet runs past the row's packed bytes or
// its pixels past `width`. Counts read as the expander reads them: 0x80 is
// a run of 129.
std::int64_t unpackedBytes(const std::uint8_t* in, std::uint32_t packed, std::uint32_t width) {
  std::uint32_t at = 0;
  std::uint64_t out = 0;
  while (at < packed) {
    const std::uint32_t h = in[at];
    const std::uint32_t length = h < 0x80 ? h + 1 : 257 - h;
    const std::uint32_t takes = h < 0x80 ? 1 + length : 2;
    if (takes > packed - at) {
      return -1;
    }
    at += takes;
    out += length;
  }
  return out <= width ? static_cast<std::int64_t>(out) : -1;
}

} // namespace

bool qtDecodePlanar(const QtSource& source, QtRaster& raster) {
  const std::uint32_t planes = source.depth == 8 ? 1 : source.depth == 24 ? 3 : source.depth == 32 ? 4 : 0;
  if (planes == 0 || source.data == nullptr || !qtWindowValid(raster) ||
      source.width > static_cast<std::int32_t>(kMaxWidth) || raster.width != source.width ||
      raster.height != source.height) {
    return false;
  }
  const auto width = static_cast<std::uint32_t>(source.width);
  const auto height = static_cast<std::uint32_t>(source.height);
  // The row counts, and every row's packed bytes, within the data.
  const std::uint64_t table = std::uint64_t{planes} * height * 2;
  if (table > source.bytes) {
    return false;
  }
  std::uint64_t packed = 0;
  for (std::uint32_t i = 0; i < planes * height; ++i) {
    packed += pictReadBE16(source.data + 2 * i);
  }
  if (packed > source.bytes - table) {
    return false;
  }

  std::uint8_t palette[256][3];
  if (planes == 1) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      qtColourOf(source, i, palette[i]);
    }
  }
  const std::uint8_t* counts = source.data;
  const std::uint8_t* in = source.data + table;
  std::uint8_t row[kMaxWidth];
  // Every row is measured, so that damage anywhere is refused; only the
  // window's rows are unpacked, and its columns kept.
  const auto left = static_cast<std::size_t>(raster.left);
  const auto windowBytes = static_cast<std::size_t>(raster.right - raster.left) * 3;
  for (std::uint32_t plane = 0; plane < planes && plane < 3; ++plane) {
    for (std::uint32_t y = 0; y < height; ++y, counts += 2) {
      const std::uint32_t bytes = pictReadBE16(counts);
      const std::int64_t n = unpackedBytes(in, bytes, width);
      if (n < 0) {
        return false;
      }
      const std::uint8_t* packedRow = in;
      in += bytes;
      if (static_cast<std::int32_t>(y) < raster.top || static_cast<std::int32_t>(y) >= raster.bottom) {
        continue;
      }
      std::uint8_t* to = row;
      packBitsDecodeRow(packedRow, to, static_cast<std::uint32_t>(n), bytes);
      std::uint8_t* out = raster.rgb + static_cast<std::size_t>(y - static_cast<std::uint32_t>(raster.top)) * windowBytes;
      const std::size_t end = std::min(static_cast<std::size_t>(n), static_cast<std::size_t>(raster.right));
      for (std::size_t x = left; x < end; ++x) {
        if (planes == 1) {
          std::memcpy(out + 3 * (x - left), palette[row[x]], 3);
        } else {
          out[3 * (x - left) + plane] = row[x];
        }
      }
    }
  }
  return true;
}
