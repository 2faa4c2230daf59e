// Cinepak ('cvid'): one key frame, as QuickTime stores a still picture.
//
//   frame   flags 1, length 3 (the frame's bytes, header included), width 2,
//           height 2, strip count 2; then the strips
//   strip   id 2 (0x1000 intra, 0x1100 inter), size 2 (header included),
//           top 2, left 2, bottom 2, right 2; then chunks
//   chunk   id 2, size 2 (header included); then its data
//
// The strip's 4 x 4 blocks, row by row, are each drawn from one V1 vector
// (its four luminances each over a 2 x 2 quarter, one chrominance pair over
// the block) or four V4 vectors (one a quarter, each with its own pair).
// A codebook chunk's id says V4 or V1 (0x0200 set: V1), full or partial
// (0x0100: a flag word before each 32 entries, a set bit, MSB first, for each
// entry that follows) and colour (6 bytes an entry: Y0..Y3, then U and V as
// signed bytes) or grey (0x0400: the four Ys alone).
//
// A pixel is R = Y + 2V, G = Y - U/2 - V, B = Y + 2U, clamped. At depth 8,
// QuickTime's 256-colour Cinepak, each luminance is instead an index into
// the description's colour table, or the standard Mac table without one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/qt_decode.h"
#include "pict/bytes.h"

namespace {

struct Vector {
  std::uint8_t y[4];
  std::int8_t u, v;
};

struct Codebook {
  Vector entry[256];
  bool filled[256]; // an index to an entry never sent is damage, not black
};

struct Codebooks {
  Codebook v4, v1;
};

// Where a strip draws, and how a vector becomes red, green and blue.
struct Target {
  const QtSource* source;
  QtRaster* raster;
  bool indexed; // the luminances are indexes into the colour table of depth 8
  std::int64_t left, top;     // the strip's origin on the raster
  std::int64_t right, bottom; // its clip: the strip's rectangle within the picture
};

std::uint8_t clamp(std::int32_t c) { return static_cast<std::uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c); }

void put(const Target& t, std::int64_t x, std::int64_t y, std::uint8_t luma, std::int32_t u, std::int32_t v) {
  if (x >= t.right || y >= t.bottom) {
    return;
  }
  std::uint8_t* p = qtPixel(*t.raster, x, y);
  if (p == nullptr) {
    return;
  }
  if (t.indexed) {
    qtColourOf(*t.source, luma, p);
    return;
  }
  p[0] = clamp(luma + 2 * v);
  p[1] = clamp(luma - u / 2 - v);
  p[2] = clamp(luma + 2 * u);
}

// Block (bx, by) of the strip from one V1 vector.
void drawV1(const Target& t, std::int32_t bx, std::int32_t by, const Vector& e) {
  for (std::int32_t row = 0; row < 4; ++row) {
    for (std::int32_t col = 0; col < 4; ++col) {
      put(t, t.left + bx * 4 + col, t.top + by * 4 + row, e.y[(row / 2) * 2 + col / 2], e.u, e.v);
    }
  }
}

// Block (bx, by) from four V4 vectors: top left, top right, bottom left, bottom right.
void drawV4(const Target& t, std::int32_t bx, std::int32_t by, const Vector* const e[4]) {
  for (std::int32_t row = 0; row < 4; ++row) {
    for (std::int32_t col = 0; col < 4; ++col) {
      const Vector& q = *e[(row / 2) * 2 + col / 2];
      put(t, t.left + bx * 4 + col, t.top + by * 4 + row, q.y[(row % 2) * 2 + col % 2], q.u, q.v);
    }
  }
}

bool readVector(pict::Cursor& in, bool grey, Vector& e) {
  const std::uint8_t* at = nullptr;
  if (!in.take(grey ? 4 : 6, at)) {
    return false;
  }
  std::memcpy(e.y, at, 4);
  e.u = grey ? 0 : static_cast<std::int8_t>(at[4]);
  e.v = grey ? 0 : static_cast<std::int8_t>(at[5]);
  return true;
}

bool readCodebook(pict::Cursor in, std::uint32_t id, Codebook& book) {
  const bool grey = (id & 0x0400) != 0;
  const std::uint32_t size = grey ? 4 : 6;
  if ((id & 0x0100) == 0) {
    // A full codebook: as many entries as the chunk holds, from entry 0; a
    // tail shorter than an entry is padding.
    const std::uint32_t count = in.left / size;
    if (count > 256) {
      return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      readVector(in, grey, book.entry[i]);
      book.filled[i] = true;
    }
    return true;
  }
  std::uint32_t index = 0;
  while (in.left > 0) {
    const std::uint8_t* at = nullptr;
    if (index >= 256 || !in.take(4, at)) {
      return false; // entries past the last, or a flag word cut short
    }
    const std::uint32_t flags = pictReadBE32(at);
    for (std::uint32_t bit = 0; bit < 32; ++bit, ++index) {
      if ((flags & (0x80000000u >> bit)) != 0) {
        if (!readVector(in, grey, book.entry[index])) {
          return false;
        }
        book.filled[index] = true;
      }
    }
  }
  return true;
}

// The flag bits of a vector chunk, a 32-bit word at a time as they run out.
struct FlagBits {
  pict::Cursor& in;
  std::uint32_t word = 0;
  std::uint32_t bits = 0;
  bool next(bool& bit) {
    if (bits == 0) {
      const std::uint8_t* at = nullptr;
      if (!in.take(4, at)) {
        return false;
      }
      word = pictReadBE32(at);
      bits = 32;
    }
    bit = (word & 0x80000000u) != 0;
    word <<= 1;
    --bits;
    return true;
  }
};

const Vector* lookUp(const Codebook& book, std::uint8_t index) {
  return book.filled[index] ? &book.entry[index] : nullptr;
}

bool blockV1(pict::Cursor& in, const Codebooks& books, const Target& t, std::int32_t bx, std::int32_t by) {
  const std::uint8_t* at = nullptr;
  if (!in.take(1, at)) {
    return false;
  }
  const Vector* e = lookUp(books.v1, at[0]);
  if (e == nullptr) {
    return false;
  }
  drawV1(t, bx, by, *e);
  return true;
}

bool blockV4(pict::Cursor& in, const Codebooks& books, const Target& t, std::int32_t bx, std::int32_t by) {
  const std::uint8_t* at = nullptr;
  if (!in.take(4, at)) {
    return false;
  }
  const Vector* e[4];
  for (int i = 0; i < 4; ++i) {
    e[i] = lookUp(books.v4, at[i]);
    if (e[i] == nullptr) {
      return false;
    }
  }
  drawV4(t, bx, by, e);
  return true;
}

// Every block of the strip, in order: 0x3000 a flag bit each (set: V4),
// 0x3100 a bit for whether the block is coded at all (a block left uncoded
// keeps what the caller set) and then that one, 0x3200 V1 alone. Data that
// ends before the last block is damage.
bool readVectors(pict::Cursor in, std::uint32_t id, const Codebooks& books, const Target& t, std::int32_t across,
                 std::int32_t down) {
  FlagBits flags{in};
  for (std::int32_t by = 0; by < down; ++by) {
    for (std::int32_t bx = 0; bx < across; ++bx) {
      bool v4 = false;
      if (id == 0x3100) {
        bool coded = false;
        if (!flags.next(coded)) {
          return false;
        }
        if (!coded) {
          continue;
        }
      }
      if (id != 0x3200 && !flags.next(v4)) {
        return false;
      }
      if (!(v4 ? blockV4(in, books, t, bx, by) : blockV1(in, books, t, bx, by))) {
        return false;
      }
    }
  }
  return true;
}

bool readStrip(pict::Cursor in, Codebooks& books, const Target& t, std::int32_t across, std::int32_t down) {
  while (in.left > 0) {
    const std::uint8_t* at = nullptr;
    if (!in.take(4, at)) {
      return false;
    }
    const std::uint32_t id = pictReadBE16(at);
    const std::uint32_t size = pictReadBE16(at + 2);
    if (size < 4 || !in.take(size - 4, at)) {
      return false; // a chunk running past its strip
    }
    const pict::Cursor chunk{at, size - 4};
    bool ok = true;
    switch (id) {
    case 0x2000: case 0x2100: case 0x2400: case 0x2500: ok = readCodebook(chunk, id, books.v4); break;
    case 0x2200: case 0x2300: case 0x2600: case 0x2700: ok = readCodebook(chunk, id, books.v1); break;
    case 0x3000: case 0x3100: case 0x3200: ok = readVectors(chunk, id, books, t, across, down); break;
    default: break; // a chunk of no kind known here, stepped over by its size
    }
    if (!ok) {
      return false;
    }
  }
  return true;
}

} // namespace

bool qtDecodeCinepak(const QtSource& source, QtRaster& raster) {
  // Depth 40 (grey) draws as 24 does: its codebooks are the grey kind, and a
  // colour one among them is drawn in its colours.
  if (source.depth != 24 && source.depth != 40 && source.depth != 8) {
    return false;
  }
  Target t{&source, &raster, source.depth == 8, 0, 0, 0, 0};
  if (source.data == nullptr || !qtWindowValid(raster) || raster.width != source.width ||
      raster.height != source.height || source.bytes < 10) {
    return false;
  }
  const std::uint8_t* d = source.data;
  const std::uint32_t length = pictReadBE24(d + 1);
  // Encoders code a picture in whole blocks, a 200 x 150 one as a 200 x 152
  // frame: the description's size is the picture's, and the frame is cut
  // to it. A frame smaller than the picture, or larger than its blocks, is
  // damage (FFmpeg refuses the second too).
  const auto fits = [](std::uint32_t frame, std::int32_t picture) {
    const auto p = static_cast<std::uint32_t>(picture);
    return frame >= p && frame <= (p + 3) / 4 * 4;
  };
  if (length < 10 || length > source.bytes || !fits(pictReadBE16(d + 4), raster.width) || !fits(pictReadBE16(d + 6), raster.height)) {
    return false;
  }
  const std::uint32_t strips = pictReadBE16(d + 8);
  // With bit 0 of the flags clear, each strip starts from the codebooks the
  // one above it left; set, from its own of the frame before, which a lone
  // picture has none of.
  const bool ownCodebooks = (d[0] & 0x01) != 0;
  Codebooks books{};
  pict::Cursor frame{d + 10, length - 10};
  std::int64_t top = 0; // strips stack: each starts where the one above ended
  for (std::uint32_t i = 0; i < strips; ++i) {
    const std::uint8_t* h = nullptr;
    if (!frame.take(12, h)) {
      return false;
    }
    const std::uint32_t id = pictReadBE16(h);
    const std::uint32_t size = pictReadBE16(h + 2);
    const std::uint32_t y0 = pictReadBE16(h + 4), x0 = pictReadBE16(h + 6), y1 = pictReadBE16(h + 8), x1 = pictReadBE16(h + 10);
    const std::uint8_t* body = nullptr;
    if ((id != 0x1000 && id != 0x1100) || size < 12 || !frame.take(size - 12, body) || y1 < y0 || x1 < x0) {
      return false; // an unknown strip, or one running past the frame
    }
    if (i > 0 && ownCodebooks) {
      books = Codebooks{};
    }
    const std::int64_t height = y1 - y0;
    t.left = x0;
    t.top = top;
    t.right = std::min<std::int64_t>(x1, raster.width);
    t.bottom = std::min<std::int64_t>(top + height, raster.height);
    const auto across = static_cast<std::int32_t>((x1 - x0 + 3) / 4);
    const auto down = static_cast<std::int32_t>((height + 3) / 4);
    if (!readStrip(pict::Cursor{body, size - 12}, books, t, across, down)) {
      return false;
    }
    top += height;
  }
  return true;
}
