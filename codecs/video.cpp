// Apple Video ('rpza'), from Roberto Togni's description of the codec
// (multimedia.cx) and the MultimediaWiki page based on it.
//
// x-R5-G5-B5 colours in 4 x 4 blocks, left to right, top to bottom. The
// chunk: 0xE1, a 24-bit chunk size, then opcodes. With bit 7 set the top
// three bits are the opcode and the low five n - 1:
//
//   0x80  skip n blocks
//   0xA0  n blocks of the colour in the next word
//   0xC0  colours A and B in the next two words, then n blocks of 4 bytes:
//         a byte a row, 2 bits a pixel into B, two blends, A
//
// With bit 7 clear the byte starts colour A itself, and the word after it
// says what follows: with its top bit set it is colour B of one such
// four-colour block, else it is the second of the sixteen colours of a
// block, in raster order.
#include <cstddef>
#include <cstring>

#include "codecs/qt_decode.h"
#include "pict/bytes.h"

namespace {

constexpr std::uint8_t widen5(std::uint32_t c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); }

void rgbOf(std::uint32_t c, std::uint8_t rgb[3]) {
  rgb[0] = widen5((c >> 10) & 0x1F);
  rgb[1] = widen5((c >> 5) & 0x1F);
  rgb[2] = widen5(c & 0x1F);
}

// The four colours of A and B: B, B blended 21:11 towards A, the reverse,
// A; each 5-bit component blended on its own, rounding down.
void fourColours(std::uint32_t a, std::uint32_t b, std::uint8_t out[4][3]) {
  std::uint32_t blend1 = 0;
  std::uint32_t blend2 = 0;
  constexpr std::uint32_t kShifts[3] = {10, 5, 0};
  for (const std::uint32_t shift : kShifts) {
    const std::uint32_t ca = (a >> shift) & 0x1F;
    const std::uint32_t cb = (b >> shift) & 0x1F;
    blend1 |= ((11 * ca + 21 * cb) >> 5) << shift;
    blend2 |= ((21 * ca + 11 * cb) >> 5) << shift;
  }
  rgbOf(b, out[0]);
  rgbOf(blend1, out[1]);
  rgbOf(blend2, out[2]);
  rgbOf(a, out[3]);
}

struct Picture {
  QtRaster& raster;
  std::uint64_t blocksWide, total;
  std::uint64_t position = 0;

  bool full() const { return position == total; }

  // Blocks are cut at the picture's right and bottom edges, and to the
  // raster's window.
  void draw(const std::uint8_t block[16][3]) {
    const auto x0 = static_cast<std::int64_t>(position % blocksWide * 4);
    const auto y0 = static_cast<std::int64_t>(position / blocksWide * 4);
    if (x0 + 4 > raster.left && x0 < raster.right && y0 + 4 > raster.top && y0 < raster.bottom) {
      for (std::uint32_t i = 0; i < 16; ++i) {
        if (std::uint8_t* p = qtPixel(raster, x0 + i % 4, y0 + i / 4)) {
          std::memcpy(p, block[i], 3);
        }
      }
    }
    ++position;
  }

  void drawFour(const std::uint8_t colours[4][3], const std::uint8_t* rows) {
    std::uint8_t block[16][3];
    for (std::uint32_t i = 0; i < 16; ++i) {
      std::memcpy(block[i], colours[(rows[i / 4] >> (6 - 2 * (i % 4))) & 3], 3);
    }
    draw(block);
  }
};

} // namespace

bool qtDecodeVideo(const QtSource& source, QtRaster& raster) {
  // The depth is not looked at: the colours are 16-bit whatever the
  // description says (writers put 16 or 24). 0xE1 is the only first byte
  // seen, and the one sign that the data is this codec's.
  if (source.data == nullptr || !qtWindowValid(raster) || raster.width != source.width ||
      raster.height != source.height || source.bytes < 4 || source.data[0] != 0xE1) {
    return false;
  }
  const std::uint32_t size = pictReadBE24(source.data + 1);
  if (size < 4) {
    return false;
  }
  pict::Cursor in = qtChunkBody(source, size);
  const std::uint64_t wide = (static_cast<std::uint64_t>(raster.width) + 3) / 4;
  Picture pic{raster, wide, wide * ((static_cast<std::uint64_t>(raster.height) + 3) / 4)};
  // No opcode covers more than 32 blocks a byte: data too short for every
  // block fails, and is refused before the work.
  if (pic.total > 32 * std::uint64_t{in.left}) {
    return false;
  }

  while (!pic.full()) {
    const std::uint8_t* d = nullptr;
    if (!in.take(1, d)) {
      return false; // the data stops before the last block
    }
    const std::uint8_t op = d[0];
    if ((op & 0x80) == 0) {
      const std::uint8_t* rest = nullptr;
      if (!in.take(3, rest)) {
        return false;
      }
      const std::uint32_t a = pictReadBE16(d); // op and the byte after it
      const std::uint32_t b = pictReadBE16(rest + 1);
      if ((b & 0x8000) != 0) {
        std::uint8_t colours[4][3];
        fourColours(a, b, colours);
        if (!in.take(4, d)) {
          return false;
        }
        pic.drawFour(colours, d);
      } else {
        if (!in.take(28, d)) {
          return false;
        }
        std::uint8_t block[16][3];
        rgbOf(a, block[0]);
        rgbOf(b, block[1]);
        for (std::uint32_t i = 2; i < 16; ++i) {
          rgbOf(pictReadBE16(d + 2 * (i - 2)), block[i]);
        }
        pic.draw(block);
      }
      continue;
    }
    const std::uint32_t n = (op & 0x1Fu) + 1;
    switch (op & 0xE0) {
    case 0x80:
      for (std::uint32_t i = 0; i < n && !pic.full(); ++i) {
        ++pic.position;
      }
      break;
    case 0xA0: {
      if (!in.take(2, d)) {
        return false;
      }
      std::uint8_t block[16][3];
      rgbOf(pictReadBE16(d), block[0]);
      for (std::uint32_t i = 1; i < 16; ++i) {
        std::memcpy(block[i], block[0], 3);
      }
      for (std::uint32_t i = 0; i < n && !pic.full(); ++i) {
        pic.draw(block);
      }
      break;
    }
    case 0xC0: {
      if (!in.take(4, d)) {
        return false;
      }
      std::uint8_t colours[4][3];
      fourColours(pictReadBE16(d), pictReadBE16(d + 2), colours);
      for (std::uint32_t i = 0; i < n && !pic.full(); ++i) {
        if (!in.take(4, d)) {
          return false;
        }
        pic.drawFour(colours, d);
      }
      break;
    }
    default:
      return false; // 0xE0: no meaning known
    }
  }
  return true;
}
