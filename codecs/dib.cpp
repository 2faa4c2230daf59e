// 'WRLE': the pixels of a Windows device-independent bitmap. Rows run
// bottom-up, each padded to 4 bytes:
//
//   depth 1, 4, 8   indexes, high bits first
//   depth 16        little-endian words x-R5-G5-B5
//   depth 24        B, G, R
//   depth 32        B, G, R, x
//
// 8- and 4-bit pixels may be run-length compressed instead (RLE8, RLE4: see
// dib_rle.h).
#include <cstring>
#include <span>

#include "codecs/dib_rle.h"
#include "codecs/qt_decode.h"

namespace {

std::uint8_t widen5(std::uint32_t c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); }

// The window's rows and columns alone.
void decodeRows(const QtSource& source, QtRaster& raster, std::uint32_t bits, std::size_t stride,
                const std::uint8_t* palette) {
  const auto height = static_cast<std::size_t>(source.height);
  std::uint8_t* out = raster.rgb;
  for (auto y = static_cast<std::size_t>(raster.top); y < static_cast<std::size_t>(raster.bottom); ++y) {
    const std::uint8_t* in = source.data + (height - 1 - y) * stride;
    for (auto x = static_cast<std::size_t>(raster.left); x < static_cast<std::size_t>(raster.right); ++x, out += 3) {
      if (bits >= 24) {
        const std::uint8_t* p = in + x * (bits / 8);
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
      } else if (bits == 16) {
        const std::uint32_t v = in[2 * x] | (std::uint32_t{in[2 * x + 1]} << 8);
        out[0] = widen5((v >> 10) & 0x1F);
        out[1] = widen5((v >> 5) & 0x1F);
        out[2] = widen5(v & 0x1F);
      } else {
        const std::size_t bit = x * bits;
        const auto shift = static_cast<std::uint32_t>(8 - bits - bit % 8);
        std::memcpy(out, palette + 3 * ((in[bit / 8] >> shift) & ((1u << bits) - 1)), 3);
      }
    }
  }
}

} // namespace

bool qtDecodeDib(const QtSource& source, QtRaster& raster) {
  const std::uint32_t bits = source.depth;
  if ((bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) || source.data == nullptr ||
      !qtWindowValid(raster) || raster.width != source.width || raster.height != source.height) {
    return false;
  }
  const auto w = static_cast<std::uint64_t>(source.width);
  const auto h = static_cast<std::uint64_t>(source.height);
  const std::uint64_t stride = (w * bits + 31) / 32 * 4;
  // Each index's colour, red, green, blue, looked up once.
  std::uint8_t palette[256 * 3];
  if (bits <= 8) {
    for (std::uint32_t i = 0; i < (1u << bits); ++i) {
      qtColourOf(source, i, palette + 3 * i);
    }
  }
  // The description does not say whether the pixels are compressed (a BMP
  // file's header would). Uncompressed pixels fill exactly the padded rows;
  // run-length data of that very length is not to be told apart, and is
  // read as rows. Any other length is RLE8 or RLE4 at those depths, and
  // damage at the others.
  if (source.bytes == stride * h) {
    decodeRows(source, raster, bits, static_cast<std::size_t>(stride), palette);
    return true;
  }
  if (bits != 8 && bits != 4) {
    return false;
  }
  const DibRleForm form{bits, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), false};
  const DibRleWindow window{static_cast<std::uint32_t>(raster.left), static_cast<std::uint32_t>(raster.top),
                            static_cast<std::uint32_t>(raster.right), static_cast<std::uint32_t>(raster.bottom)};
  const std::uint64_t held = std::uint64_t{window.right - window.left} * (window.bottom - window.top) * 3;
  const DibRleTarget target{std::span<std::uint8_t>(raster.rgb, static_cast<std::size_t>(held)), 3,
                            std::span<const std::uint8_t>(palette, std::size_t{3} << bits)};
  return dibRleDecode(form, std::span<const std::uint8_t>(source.data, source.bytes), target, window).fault ==
         DibRleFault::none;
}
