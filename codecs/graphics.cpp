// Apple Graphics ('smc '), from Mike Melanson's description of the codec
// (multimedia.cx) and the MultimediaWiki page based on it.
//
// 8-bit indices in 4 x 4 blocks, left to right, top to bottom. The chunk
// starts with a flags byte and a 24-bit chunk size, then opcodes; n is the
// low nibble + 1, or the next byte + 1 where the table says so:
//
//   0x00 / 0x10  skip n blocks (n from the next byte for 0x10)
//   0x20 / 0x30  repeat the block before, n times
//   0x40 / 0x50  repeat the two blocks before, n times (2n blocks)
//   0x60 / 0x70  n blocks of one colour, the index in the next byte
//   0x80 / 0x90  n blocks of two colours: a new pair, or a cached one by its
//                index; then 16 bits a block, a bit a pixel
//   0xA0 / 0xB0  four colours, a new quad or a cached one; 4 bytes a block,
//                2 bits a pixel
//   0xC0 / 0xD0  eight colours, a new octet or a cached one; 6 bytes a block,
//                3 bits a pixel (laid out as below)
//   0xE0         n blocks of 16 indices
//
// Every new pair, quad or octet goes into its own 256-entry cache, written
// round and round; the cached forms name an entry of it.
#include <cstddef>
#include <cstring>

#include "codecs/qt_decode.h"
#include "pict/bytes.h"

namespace {

using Block = std::uint8_t[16][3];

// A cache of colour sets of `N` indices, and how many of its entries were
// ever written: an index to one never written is damage.
template <std::uint32_t N> struct Cache {
  std::uint8_t entries[256][N];
  std::uint32_t next = 0;
  std::uint32_t filled = 0;

  const std::uint8_t* add(const std::uint8_t* colours) {
    std::memcpy(entries[next], colours, N);
    const std::uint8_t* e = entries[next];
    next = (next + 1) & 0xFF;
    filled += filled < 256 ? 1 : 0;
    return e;
  }
  const std::uint8_t* at(std::uint8_t index) const { return index < filled ? entries[index] : nullptr; }
};

struct Picture {
  QtRaster& raster;
  std::uint64_t blocksWide, total;
  std::uint8_t palette[256][3]; // each index's colour, looked up once
  std::uint64_t position = 0;
  // The two blocks before the current one, whole (their parts outside the
  // raster too), for the repeat opcodes: [1] is the latest.
  Block recent[2] = {};

  bool full() const { return position == total; }

  std::int64_t blockX() const { return static_cast<std::int64_t>(position % blocksWide * 4); }
  std::int64_t blockY() const { return static_cast<std::int64_t>(position / blocksWide * 4); }

  // Whether any of the current block's pixels is in the window.
  bool shown() const {
    const std::int64_t x = blockX(), y = blockY();
    return x + 4 > raster.left && x < raster.right && y + 4 > raster.top && y < raster.bottom;
  }

  void remember(const Block& b) {
    std::memcpy(recent[0], recent[1], sizeof(Block));
    std::memcpy(recent[1], b, sizeof(Block));
    ++position;
  }

  void draw(const Block& b) {
    if (shown()) {
      for (std::uint32_t i = 0; i < 16; ++i) {
        if (std::uint8_t* p = qtPixel(raster, blockX() + i % 4, blockY() + i / 4)) {
          std::memcpy(p, b[i], 3);
        }
      }
    }
    remember(b);
  }

  void drawIndices(const std::uint8_t indices[16]) {
    Block b;
    for (std::uint32_t i = 0; i < 16; ++i) {
      std::memcpy(b[i], palette[indices[i]], 3);
    }
    draw(b);
  }

  // A skipped block keeps what the picture holds: the raster's pixels, the
  // caller's undrawn colour outside its window. What lies outside the
  // picture is unknown and repeats as black.
  void skip() {
    Block b = {};
    for (std::uint32_t i = 0; i < 16; ++i) {
      const std::int64_t x = blockX() + i % 4, y = blockY() + i / 4;
      if (x >= raster.width || y >= raster.height) {
        continue;
      }
      const std::uint8_t* p = qtPixel(raster, x, y);
      std::memcpy(b[i], p != nullptr ? p : raster.undrawn, 3);
    }
    remember(b);
  }
};

// Eight-colour blocks: the three big-endian words' top 12 bits hold rows 0,
// 1 and 2; their low nibbles, in order, make row 3.
void octetIndices(const std::uint8_t* d, const std::uint8_t* octet, std::uint8_t out[16]) {
  const std::uint32_t w[3] = {pictReadBE16(d), pictReadBE16(d + 2), pictReadBE16(d + 4)};
  const std::uint32_t rows[4] = {w[0] >> 4, w[1] >> 4, w[2] >> 4,
                                 ((w[0] & 0xF) << 8) | ((w[1] & 0xF) << 4) | (w[2] & 0xF)};
  for (std::uint32_t i = 0; i < 16; ++i) {
    out[i] = octet[(rows[i / 4] >> (9 - 3 * (i % 4))) & 7];
  }
}

} // namespace

bool qtDecodeGraphics(const QtSource& source, QtRaster& raster) {
  if ((source.depth != 8 && source.depth != 40) || source.data == nullptr || !qtWindowValid(raster) ||
      raster.width != source.width || raster.height != source.height || source.bytes < 4) {
    return false;
  }
  const std::uint32_t size = pictReadBE24(source.data + 1);
  if (size < 4) {
    return false;
  }
  pict::Cursor in = qtChunkBody(source, size);
  const std::uint64_t wide = (static_cast<std::uint64_t>(raster.width) + 3) / 4;
  Picture pic{raster, wide, wide * ((static_cast<std::uint64_t>(raster.height) + 3) / 4), {}};
  // No opcode covers more than 256 blocks a byte (0x50, two bytes for 512):
  // data too short for every block fails, and is refused before the work.
  if (pic.total > 256 * std::uint64_t{in.left}) {
    return false;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    qtColourOf(source, i, pic.palette[i]);
  }
  Cache<2> pairs;
  Cache<4> quads;
  Cache<8> octets;

  while (!pic.full()) {
    std::uint8_t op = 0;
    if (!in.byte(op)) {
      return false; // the data stops before the last block
    }
    std::uint32_t n = (op & 0x0Fu) + 1;
    const std::uint32_t kind = op & 0xF0u;
    if (kind == 0x10 || kind == 0x30 || kind == 0x50 || kind == 0x70) {
      std::uint8_t count = 0;
      if (!in.byte(count)) {
        return false;
      }
      n = count + 1u;
    }
    const std::uint8_t* d = nullptr;
    switch (kind) {
    case 0x00:
    case 0x10:
      for (std::uint32_t i = 0; i < n && !pic.full(); ++i) {
        pic.skip();
      }
      break;
    case 0x20:
    case 0x30:
      if (pic.position < 1) {
        return false; // no block to repeat
      }
      for (std::uint32_t i = 0; i < n && !pic.full(); ++i) {
        Block b; // a copy: drawing moves `recent` on
        std::memcpy(b, pic.recent[1], sizeof(Block));
        pic.draw(b);
      }
      break;
    case 0x40:
    case 0x50:
      if (pic.position < 2) {
        return false;
      }
      // Drawing the block two back each time alternates the pair.
      for (std::uint32_t i = 0; i < 2 * n && !pic.full(); ++i) {
        Block b;
        std::memcpy(b, pic.recent[0], sizeof(Block));
        pic.draw(b);
      }
      break;
    case 0x60:
    case 0x70: {
      if (!in.take(1, d)) {
        return false;
      }
      std::uint8_t indices[16];
      std::memset(indices, d[0], sizeof indices);
      for (std::uint32_t i = 0; i < n && !pic.full(); ++i) {
        pic.drawIndices(indices);
      }
      break;
    }
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0: {
      const bool quad = kind >= 0xA0;
      const std::uint8_t* colours = nullptr;
      if ((kind & 0x10) == 0) {
        if (!in.take(quad ? 4 : 2, d)) {
          return false;
        }
        colours = quad ? quads.add(d) : pairs.add(d);
      } else {
        if (!in.take(1, d)) {
          return false;
        }
        colours = quad ? quads.at(d[0]) : pairs.at(d[0]);
        if (colours == nullptr) {
          return false; // a cache entry never written
        }
      }
      for (std::uint32_t i = 0; i < n && !pic.full(); ++i) {
        if (!in.take(quad ? 4 : 2, d)) {
          return false;
        }
        std::uint8_t indices[16];
        for (std::uint32_t p = 0; p < 16; ++p) {
          indices[p] = quad ? colours[(d[p / 4] >> (6 - 2 * (p % 4))) & 3]
                            : colours[(d[p / 8] >> (7 - p % 8)) & 1];
        }
        pic.drawIndices(indices);
      }
      break;
    }
    case 0xC0:
    case 0xD0: {
      const std::uint8_t* colours = nullptr;
      if (kind == 0xC0) {
        if (!in.take(8, d)) {
          return false;
        }
        colours = octets.add(d);
      } else {
        if (!in.take(1, d)) {
          return false;
        }
        colours = octets.at(d[0]);
        if (colours == nullptr) {
          return false;
        }
      }
      for (std::uint32_t i = 0; i < n && !pic.full(); ++i) {
        if (!in.take(6, d)) {
          return false;
        }
        std::uint8_t indices[16];
        octetIndices(d, colours, indices);
        pic.drawIndices(indices);
      }
      break;
    }
    case 0xE0:
      for (std::uint32_t i = 0; i < n && !pic.full(); ++i) {
        if (!in.take(16, d)) {
          return false;
        }
        pic.drawIndices(d);
      }
      break;
    default:
      return false; // 0xF0: no meaning known
    }
  }
  return true;
}
