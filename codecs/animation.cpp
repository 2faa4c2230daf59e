// QuickTime Animation ('rle '), from Mike Melanson's description of the
// format (multimedia.cx) and the MultimediaWiki page based on it.
//
//   4  chunk size: the low 30 bits (writers set flags above); under 8 the
//      frame is empty, "the same as the one before"
//   2  header: bit 3 set when the update's lines follow
//  [8] first line (from 0), 2 unknown, line count, 2 unknown
//   .  the lines
//
// A line: a skip byte (0 ends the frame, else one more than the units to
// leave), then signed codes up to -1: 0 another skip byte, n > 0 n units of
// pixel data, n < -1 one unit drawn -n times. A unit is one pixel at 16, 24
// and 32 bits; at the indexed depths it is four bytes of indices, most
// significant first: 4 pixels at 8 bits, 8 at 4, 16 at 2.
//
// 1-bit lines are laid out otherwise: the frame is a run of (skip, code)
// byte pairs. A skip with its top bit set starts the next line, (skip & 0x7F)
// units in; any other skip moves skip units on. The code is as above, except
// that 0 ends the frame and -1 has no data; a unit is 16 pixels in 2 bytes.
// (ffmpeg, run as a black box, reads 1-bit frames so.)
#include <cstddef>
#include <cstring>

#include "codecs/qt_decode.h"
#include "pict/bytes.h"

namespace {

// A depth's unit: `pixels` pixels in `bytes` bytes, `bits` a pixel.
struct Unit {
  std::uint32_t bits, pixels, bytes;
};

constexpr Unit unitOf(std::uint16_t depth) {
  switch (depth) {
  case 1: case 33: return {1, 16, 2};
  case 2: case 34: return {2, 16, 4};
  case 4: case 36: return {4, 8, 4};
  case 8: case 40: return {8, 4, 4};
  case 16: return {16, 1, 2};
  case 24: return {24, 1, 3};
  case 32: return {32, 1, 4};
  default: return {0, 0, 0};
  }
}

constexpr std::uint32_t kMaxUnitPixels = 16;

constexpr std::uint8_t widen5(std::uint32_t c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); }

void coloursOf(const QtSource& source, const Unit& unit, const std::uint8_t* u, std::uint8_t out[][3]) {
  switch (unit.bits) {
  case 16: {
    const std::uint32_t c = pictReadBE16(u);
    out[0][0] = widen5((c >> 10) & 0x1F);
    out[0][1] = widen5((c >> 5) & 0x1F);
    out[0][2] = widen5(c & 0x1F);
    return;
  }
  case 24: std::memcpy(out[0], u, 3); return;
  case 32: std::memcpy(out[0], u + 1, 3); return; // alpha dropped
  default: break;
  }
  const std::uint32_t mask = (1u << unit.bits) - 1;
  for (std::uint32_t i = 0; i < unit.pixels; ++i) {
    const std::uint32_t bit = i * unit.bits;
    const std::uint32_t index = (std::uint32_t{u[bit / 8]} >> (8 - unit.bits - bit % 8)) & mask;
    qtColourOf(source, index, out[i]);
  }
}

struct Frame {
  const QtSource& source;
  QtRaster& raster;
  Unit unit;

  // Units that run past the right edge are cut there: the last unit of a
  // line whose width is not a whole number of units always is. Only what
  // falls in the window is kept.
  void put(std::int32_t row, std::uint64_t x, const std::uint8_t colours[][3]) const {
    if (row < raster.top || row >= raster.bottom || x >= static_cast<std::uint64_t>(raster.right)) {
      return;
    }
    for (std::uint32_t i = 0; i < unit.pixels; ++i) {
      if (std::uint8_t* p = qtPixel(raster, static_cast<std::int64_t>(x + i), row)) {
        std::memcpy(p, colours[i], 3);
      }
    }
  }

  // A literal (n > 0) or repeat (n < -1) code's units at x, x moved past them.
  bool run(pict::Cursor& in, std::int32_t row, std::uint64_t& x, std::int32_t code) const {
    std::uint8_t colours[kMaxUnitPixels][3];
    const std::uint8_t* u = nullptr;
    if (code > 0) {
      for (std::int32_t i = 0; i < code; ++i) {
        if (!in.take(unit.bytes, u)) {
          return false;
        }
        coloursOf(source, unit, u, colours);
        put(row, x, colours);
        x += unit.pixels;
      }
      return true;
    }
    if (!in.take(unit.bytes, u)) {
      return false;
    }
    coloursOf(source, unit, u, colours);
    for (std::int32_t i = 0; i < -code; ++i) {
      put(row, x, colours);
      x += unit.pixels;
    }
    return true;
  }

  bool lines(pict::Cursor& in, std::int32_t first, std::int32_t count) const {
    for (std::int32_t row = first; row < first + count; ++row) {
      std::uint8_t skip = 0;
      if (!in.byte(skip)) {
        return false;
      }
      if (skip == 0) {
        return true;
      }
      std::uint64_t x = std::uint64_t{skip - 1u} * unit.pixels;
      for (;;) {
        std::uint8_t b = 0;
        if (!in.byte(b)) {
          return false;
        }
        const auto code = static_cast<std::int32_t>(static_cast<std::int8_t>(b));
        if (code == -1) {
          break;
        }
        if (code == 0) {
          // A skip byte of 0 inside a line would step back: damage.
          if (!in.byte(skip) || skip == 0) {
            return false;
          }
          x += std::uint64_t{skip - 1u} * unit.pixels;
        } else if (!run(in, row, x, code)) {
          return false;
        }
      }
    }
    return true;
  }

  bool pairs(pict::Cursor& in, std::int32_t first, std::int32_t count) const {
    std::int32_t row = first - 1; // the first pair must start a line
    std::uint64_t x = 0;
    while (in.left != 0) {
      std::uint8_t skip = 0;
      std::uint8_t b = 0;
      if (!in.byte(skip) || !in.byte(b)) {
        return false;
      }
      const auto code = static_cast<std::int32_t>(static_cast<std::int8_t>(b));
      if (code == 0) {
        return true;
      }
      if ((skip & 0x80) != 0) {
        if (++row >= first + count) {
          return true; // lines past the update, or the raster, are not drawn
        }
        x = std::uint64_t{skip & 0x7Fu} * unit.pixels;
      } else {
        x += std::uint64_t{skip} * unit.pixels;
      }
      if (row < first) {
        return false;
      }
      if (code != -1 && !run(in, row, x, code)) {
        return false;
      }
    }
    // Data that ends without its 0 code has been cut unless it reached the
    // last line.
    return row >= first + count - 1;
  }
};

} // namespace

bool qtDecodeAnimation(const QtSource& source, QtRaster& raster) {
  const Unit unit = unitOf(source.depth);
  if (unit.pixels == 0 || source.data == nullptr || !qtWindowValid(raster) || raster.width != source.width ||
      raster.height != source.height || source.bytes < 6) {
    return false;
  }
  // Writers set flags in the size's top two bits.
  const std::uint32_t size = pictReadBE32(source.data) & 0x3FFFFFFF;
  if (size < 8) {
    return false; // an empty frame: a still has no frame before it to keep
  }
  pict::Cursor in = qtChunkBody(source, size);
  const std::uint8_t* h = nullptr;
  if (!in.take(2, h)) {
    return false;
  }
  std::int32_t first = 0;
  std::int32_t count = raster.height;
  if ((h[1] & 0x08) != 0) {
    const std::uint8_t* u = nullptr;
    if (!in.take(8, u)) {
      return false;
    }
    first = pictReadBE16(u);
    count = pictReadBE16(u + 4);
    if (first >= raster.height) {
      return false; // an update wholly below the picture
    }
    if (count > raster.height - first) {
      count = raster.height - first;
    }
  }
  const Frame frame{source, raster, unit};
  return unit.bits == 1 ? frame.pairs(in, first, count) : frame.lines(in, first, count);
}
