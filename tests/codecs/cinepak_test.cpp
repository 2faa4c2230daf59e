// Cinepak key frames written here from the published layout: the pixels the
// description's equations give, damaged and lying lengths refused inside
// the buffers, sizes that are not multiples of 4, and FFmpeg (Debian's
// ffmpeg, run as a black box on the same frames in a QuickTime movie made
// here) decoding each to the same pixels; that test is skipped, saying so,
// where ffmpeg is not on the PATH.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "codecs/qt_decode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// The layout's three headers; a delta makes the stated size lie.
Bytes chunk(std::uint32_t id, const Bytes& body, int sizeDelta = 0) {
  Bytes b;
  put16(b, id);
  put16(b, static_cast<std::uint32_t>(static_cast<int>(body.size()) + 4 + sizeDelta));
  append(b, body);
  return b;
}
Bytes strip(std::uint32_t id, std::uint32_t top, std::uint32_t left, std::uint32_t bottom, std::uint32_t right,
            const Bytes& chunks, int sizeDelta = 0) {
  Bytes b;
  put16(b, id);
  put16(b, static_cast<std::uint32_t>(static_cast<int>(chunks.size()) + 12 + sizeDelta));
  put16(b, top);
  put16(b, left);
  put16(b, bottom);
  put16(b, right);
  append(b, chunks);
  return b;
}
Bytes frame(std::uint8_t flags, std::uint32_t width, std::uint32_t height, std::uint32_t strips, const Bytes& body,
            int lengthDelta = 0) {
  const auto length = static_cast<std::uint32_t>(static_cast<int>(body.size()) + 10 + lengthDelta);
  Bytes b = {flags, static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
             static_cast<std::uint8_t>(length)};
  put16(b, width);
  put16(b, height);
  put16(b, strips);
  append(b, body);
  return b;
}

struct Vec {
  std::array<std::uint8_t, 4> y;
  std::int8_t u = 0, v = 0;
};

void putVec(Bytes& b, const Vec& e, bool grey) {
  b.insert(b.end(), e.y.begin(), e.y.end());
  if (!grey) {
    b.push_back(static_cast<std::uint8_t>(e.u));
    b.push_back(static_cast<std::uint8_t>(e.v));
  }
}

enum class Kind { skip, v1, v4 };
struct Block {
  Kind kind;
  std::array<std::uint8_t, 4> index; // V1: index[0]
};

// A vector chunk's bytes: each flag word goes in where the reader needs its
// first bit, before the data of the block that bit belongs to.
Bytes vectorChunk(std::uint32_t id, const std::vector<Block>& blocks) {
  Bytes b;
  std::size_t word = 0;
  int used = 32;
  auto bit = [&](bool set) {
    if (used == 32) {
      word = b.size();
      put32(b, 0);
      used = 0;
    }
    if (set) {
      b[word + static_cast<std::size_t>(used / 8)] |= static_cast<std::uint8_t>(0x80 >> (used % 8));
    }
    ++used;
  };
  for (const Block& k : blocks) {
    if (id == 0x3100) {
      bit(k.kind != Kind::skip);
    }
    if (k.kind == Kind::skip) {
      continue;
    }
    if (id != 0x3200) {
      bit(k.kind == Kind::v4);
    }
    b.insert(b.end(), k.index.begin(), k.index.begin() + (k.kind == Kind::v4 ? 4 : 1));
  }
  return chunk(id, b);
}

std::uint8_t clamp(int c) { return static_cast<std::uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c); }

// A frame written strip by strip, with the picture the description says it
// draws: the codebooks as they stand after each chunk, the blocks painted
// from them within the strip and the raster.
class Writer {
public:
  Writer(int width, int height, std::uint8_t fill = 0xEE) : width_(width), height_(height),
      expected_(static_cast<std::size_t>(width * height * 3), fill) {}

  // A strip of the given rows, placed below the last; top 0 and bottom its
  // height, as most writers give them, or its place on the frame.
  Writer& strip(int rows, bool absolute = false, int left = 0, int right = -1) {
    finishStrip();
    stripTop_ = nextTop_;
    nextTop_ += rows;
    stripRows_ = rows;
    stripLeft_ = left;
    stripRight_ = right < 0 ? width_ : right;
    absolute_ = absolute;
    open_ = true;
    return *this;
  }
  Writer& full(std::uint32_t id, const std::vector<Vec>& entries) {
    const bool grey = (id & 0x0400) != 0;
    Bytes b;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      putVec(b, entries[i], grey);
      book(id)[i] = asRead(entries[i], grey);
    }
    append(chunks_, chunk(id, b));
    return *this;
  }
  Writer& partial(std::uint32_t id, const std::vector<std::pair<int, Vec>>& updates) {
    const bool grey = (id & 0x0400) != 0;
    Bytes b;
    for (int group = 0; group <= updates.back().first / 32; ++group) {
      std::uint32_t flags = 0;
      Bytes entries;
      for (const auto& [index, e] : updates) {
        if (index / 32 == group) {
          flags |= 0x80000000u >> (index % 32);
          putVec(entries, e, grey);
          book(id)[static_cast<std::size_t>(index)] = asRead(e, grey);
        }
      }
      put32(b, flags);
      append(b, entries);
    }
    append(chunks_, chunk(id, b));
    return *this;
  }
  Writer& vectors(std::uint32_t id, const std::vector<Block>& blocks) {
    const int across = (stripRight_ - stripLeft_ + 3) / 4;
    for (std::size_t n = 0; n < blocks.size(); ++n) {
      const int bx = static_cast<int>(n) % across, by = static_cast<int>(n) / across;
      const Block& k = blocks[n];
      for (int row = 0; row < 4 && k.kind != Kind::skip; ++row) {
        for (int col = 0; col < 4; ++col) {
          const int quarter = (row / 2) * 2 + col / 2;
          const Vec& e = k.kind == Kind::v1 ? v1_[k.index[0]] : v4_[k.index[static_cast<std::size_t>(quarter)]];
          paint(stripLeft_ + bx * 4 + col, stripTop_ + by * 4 + row,
                e.y[static_cast<std::size_t>(k.kind == Kind::v1 ? quarter : (row % 2) * 2 + col % 2)], e.u, e.v);
        }
      }
    }
    append(chunks_, vectorChunk(id, blocks));
    return *this;
  }
  Bytes bytes(std::uint8_t flags = 0) {
    finishStrip();
    return frame(flags, static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_), strips_, body_);
  }
  const Bytes& expected() const { return expected_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // A picture of depth 8: what the luminances index instead.
  std::function<void(std::uint8_t, std::uint8_t*)> indexed;

private:
  Vec* book(std::uint32_t id) { return (id & 0x0200) != 0 ? v1_ : v4_; }
  static Vec asRead(Vec e, bool grey) {
    if (grey) {
      e.u = e.v = 0;
    }
    return e;
  }
  void paint(int x, int y, std::uint8_t luma, int u, int v) {
    if (x >= std::min(stripRight_, width_) || y >= std::min(stripTop_ + stripRows_, height_)) {
      return;
    }
    std::uint8_t* p = &expected_[static_cast<std::size_t>((y * width_ + x) * 3)];
    if (indexed) {
      indexed(luma, p);
      return;
    }
    p[0] = clamp(luma + 2 * v);
    p[1] = clamp(luma - u / 2 - v);
    p[2] = clamp(luma + 2 * u);
  }
  void finishStrip() {
    if (!open_) {
      return;
    }
    const auto top = static_cast<std::uint32_t>(absolute_ ? stripTop_ : 0);
    append(body_, ::strip(0x1000, top, static_cast<std::uint32_t>(stripLeft_),
                          top + static_cast<std::uint32_t>(stripRows_), static_cast<std::uint32_t>(stripRight_),
                          chunks_));
    chunks_.clear();
    ++strips_;
    open_ = false;
  }

  int width_, height_;
  Bytes expected_;
  Vec v1_[256]{}, v4_[256]{};
  Bytes body_, chunks_;
  std::uint32_t strips_ = 0;
  bool open_ = false, absolute_ = false;
  int stripTop_ = 0, nextTop_ = 0, stripRows_ = 0, stripLeft_ = 0, stripRight_ = 0;
};

// Decodes from a copy of exactly the data's bytes into a raster of exactly
// its pixels followed by a guard, which must come back untouched.
struct Decoded {
  bool ok;
  Bytes rgb;
};
Decoded decode(const Bytes& data, int width, int height, std::uint16_t depth = 24, std::uint8_t fill = 0xEE,
               const Bytes& table = {}) {
  const Bytes exact(data);
  const auto pixels = static_cast<std::size_t>(width * height * 3);
  Bytes raster(pixels + 16, fill);
  QtSource s{exact.data(), static_cast<std::uint32_t>(exact.size()), width, height, depth,
             table.empty() ? nullptr : table.data(), static_cast<std::uint32_t>(table.size())};
  QtRaster r{raster.data(), width, height};
  const bool ok = qtDecodeCinepak(s, r);
  EXPECT_EQ(Bytes(raster.begin() + static_cast<std::ptrdiff_t>(pixels), raster.end()), Bytes(16, fill))
      << "written past the raster";
  raster.resize(pixels);
  return {ok, raster};
}

Vec flat(std::uint8_t y, std::int8_t u, std::int8_t v) { return {{y, y, y, y}, u, v}; }

TEST(Cinepak, ColoursAsTheEquationsGive) {
  // R = Y + 2V, G = Y - U/2 - V (the half toward zero), B = Y + 2U, clamped.
  const struct {
    Vec e;
    std::array<std::uint8_t, 3> want;
  } cases[] = {
      {flat(100, 0, 0), {100, 100, 100}}, {flat(100, 20, -10), {80, 100, 140}},
      {flat(100, -3, 0), {100, 101, 94}}, {flat(100, 3, 0), {100, 99, 106}},
      {flat(100, -1, 0), {100, 100, 98}}, {flat(250, 100, -128), {0, 255, 255}},
      {flat(5, -128, 127), {255, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.e.y[0]} << " " << int{c.e.u} << " " << int{c.e.v});
    Bytes chunks = chunk(0x2200, {c.e.y[0], c.e.y[1], c.e.y[2], c.e.y[3], static_cast<std::uint8_t>(c.e.u),
                                  static_cast<std::uint8_t>(c.e.v)});
    append(chunks, chunk(0x3200, {0}));
    const Decoded d = decode(frame(0, 4, 4, 1, strip(0x1000, 0, 0, 4, 4, chunks)), 4, 4);
    ASSERT_TRUE(d.ok);
    for (std::size_t p = 0; p < 16; ++p) {
      EXPECT_EQ((std::array<std::uint8_t, 3>{d.rgb[p * 3], d.rgb[p * 3 + 1], d.rgb[p * 3 + 2]}), c.want) << p;
    }
  }
}

// The codebooks and blocks most tests draw: V1 and V4 vectors of distinct
// luminances and chrominances of both signs.
const std::vector<Vec> kV1 = {
    {{10, 50, 90, 130}, 5, 7}, {{200, 180, 160, 140}, -20, 30}, {{0, 255, 60, 30}, 100, -100}};
const std::vector<Vec> kV4 = {{{1, 2, 3, 4}, 0, 0},        {{40, 80, 120, 160}, -7, 3}, {{90, 91, 92, 93}, 60, -60},
                              {{250, 240, 230, 220}, 9, -9}, {{128, 64, 32, 16}, -128, 127}};

TEST(Cinepak, V1AndV4Blocks) {
  Writer w(8, 8);
  w.strip(8)
      .full(0x2200, kV1)
      .full(0x2000, kV4)
      .vectors(0x3000, {{Kind::v1, {1}}, {Kind::v4, {0, 1, 2, 3}}, {Kind::v4, {4, 4, 2, 0}}, {Kind::v1, {2}}});
  const Decoded d = decode(w.bytes(), 8, 8);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.rgb, w.expected());
  // The first block's top left quarter is V1 entry 1's Y0 (200, U -20, V 30);
  // the second's top right pixel V4 entry 1's Y1 (80, U -7, V 3).
  EXPECT_EQ(Bytes(d.rgb.begin(), d.rgb.begin() + 3), (Bytes{255, 180, 160}));
  EXPECT_EQ(Bytes(d.rgb.begin() + 7 * 3, d.rgb.begin() + 8 * 3), (Bytes{86, 80, 66}));
}

TEST(Cinepak, InterAndV1OnlyChunks) {
  // Blocks an inter chunk leaves uncoded keep the caller's pixels.
  Writer w(12, 8);
  w.strip(4)
      .full(0x2200, kV1)
      .full(0x2000, kV4)
      .vectors(0x3100, {{Kind::skip, {}}, {Kind::v4, {3, 2, 1, 0}}, {Kind::v1, {0}}});
  w.strip(4).vectors(0x3200, {{Kind::v1, {2}}, {Kind::v1, {1}}, {Kind::v1, {0}}});
  const Decoded d = decode(w.bytes(), 12, 8);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.rgb, w.expected());
  EXPECT_EQ(d.rgb[0], 0xEE);
}

// Two strips, the second drawing from the first's codebooks with entries 1
// and 33 of V4 (two flag words) and 2 of V1 replaced, the rest as they were.
Writer carried(bool absolute) {
  std::vector<Vec> v4(40);
  for (std::size_t i = 0; i < v4.size(); ++i) {
    v4[i] = {{static_cast<std::uint8_t>(i * 6), static_cast<std::uint8_t>(i * 5), 7, 200},
             static_cast<std::int8_t>(i * 3), static_cast<std::int8_t>(-static_cast<int>(i))};
  }
  Writer w(8, 8);
  w.strip(4, absolute)
      .full(0x2000, v4)
      .full(0x2200, kV1)
      .vectors(0x3000, {{Kind::v4, {1, 33, 2, 34}}, {Kind::v1, {2}}});
  w.strip(4, absolute)
      .partial(0x2100, {{1, flat(77, 10, 10)}, {33, {{1, 2, 3, 4}, -50, 50}}})
      .partial(0x2300, {{2, {{9, 99, 199, 249}, 40, -40}}})
      .vectors(0x3000, {{Kind::v4, {1, 33, 2, 34}}, {Kind::v1, {2}}});
  return w;
}

TEST(Cinepak, CodebooksCarryFromStripToStrip) {
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "strips placed on the frame" : "strips from 0");
    Writer w = carried(absolute);
    const Decoded d = decode(w.bytes(), 8, 8);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rgb, w.expected());
    // With the flags' bit 0 set, each strip has codebooks of its own, which a
    // lone frame never sent the second: its blocks name nothing.
    EXPECT_FALSE(decode(w.bytes(1), 8, 8).ok);
  }
}

TEST(Cinepak, GreyCodebooksAndDepths) {
  // Grey codebooks (0x0400) hold the four Ys alone. Depth 8 takes each Y as
  // an index: the standard Mac table, or the description's own.
  const Bytes table = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xFF, 0xFF};
  const std::vector<Vec> grey = {{{0, 1, 2, 3}}, {{10, 50, 90, 130}}};
  const struct {
    const char* name;
    std::uint16_t depth;
    std::uint32_t v1, v4; // codebook chunk ids
    bool table;
  } cases[] = {
      {"grey codebooks at depth 40", 40, 0x2600, 0x2400, false},
      {"grey codebooks at depth 24", 24, 0x2600, 0x2400, false},
      {"partial grey codebooks", 40, 0x2700, 0x2500, false},
      {"indexes into the Mac table", 8, 0x2600, 0x2400, false},
      {"indexes into the description's table", 8, 0x2600, 0x2400, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w(8, 4);
    QtSource s{};
    s.depth = 8;
    if (c.table) {
      s.colourTable = table.data();
      s.colourTableBytes = static_cast<std::uint32_t>(table.size());
    }
    if (c.depth == 8) {
      w.indexed = [s](std::uint8_t i, std::uint8_t* rgb) { qtColourOf(s, i, rgb); };
    }
    w.strip(4);
    if ((c.v1 & 0x0100) != 0) {
      w.partial(c.v1, {{0, grey[0]}, {1, grey[1]}}).partial(c.v4, {{0, grey[1]}, {1, grey[0]}});
    } else {
      w.full(c.v1, grey).full(c.v4, grey);
    }
    w.vectors(0x3000, {{Kind::v1, {1}}, {Kind::v4, {0, 1, 1, 0}}});
    const Decoded d = decode(w.bytes(), 8, 4, c.depth, 0xEE, c.table ? table : Bytes{});
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rgb, w.expected());
  }
  // Grey at depth 40: Y itself, 0 black.
  Writer w(4, 4);
  w.strip(4).full(0x2600, grey).vectors(0x3200, {{Kind::v1, {1}}});
  EXPECT_EQ(decode(w.bytes(), 4, 4, 40).rgb.front(), 10);
  // The depths Cinepak has not.
  for (const std::uint16_t depth : {1, 16, 32, 36}) {
    EXPECT_FALSE(decode(w.bytes(), 4, 4, depth).ok) << depth;
  }
}

// A deterministic frame of the given size: strips of the given rows, blocks
// V1 and V4 by turns over codebooks of 256 entries, colour or grey.
Writer sized(int width, int height, const std::vector<int>& rows, bool grey = false) {
  std::uint32_t seed = static_cast<std::uint32_t>(width * 131 + height);
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  std::vector<Vec> v1(256), v4(256);
  for (std::size_t i = 0; i < 256; ++i) {
    v1[i] = {{next(), next(), next(), next()}, static_cast<std::int8_t>(next()), static_cast<std::int8_t>(next())};
    v4[i] = {{next(), next(), next(), next()}, static_cast<std::int8_t>(next()), static_cast<std::int8_t>(next())};
  }
  Writer w(width, height);
  bool first = true;
  for (const int r : rows) {
    w.strip(r);
    if (first) {
      w.full(grey ? 0x2600 : 0x2200, v1).full(grey ? 0x2400 : 0x2000, v4);
      first = false;
    }
    std::vector<Block> blocks(static_cast<std::size_t>((width + 3) / 4 * ((r + 3) / 4)));
    for (Block& b : blocks) {
      b = (next() & 1) != 0 ? Block{Kind::v1, {next()}} : Block{Kind::v4, {next(), next(), next(), next()}};
    }
    w.vectors(0x3000, blocks);
  }
  return w;
}

const struct Size {
  int width, height;
  std::vector<int> rows;
} kSizes[] = {
    {1, 1, {1}}, {3, 2, {2}}, {5, 7, {4, 3}}, {13, 10, {8, 2}}, {7, 9, {6, 3}}, {33, 5, {5}}, {16, 12, {4, 4, 4}},
};

TEST(Cinepak, SizesNotOfFourClipToTheStripAndRaster) {
  // A strip of 6 rows codes two rows of blocks: the second's lower half is
  // the next strip's, which draws it.
  for (const Size& z : kSizes) {
    SCOPED_TRACE(testing::Message() << z.width << " x " << z.height);
    Writer w = sized(z.width, z.height, z.rows);
    const Decoded d = decode(w.bytes(), z.width, z.height);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rgb, w.expected());
  }
  // A frame smaller than the description (the raster), or larger than its
  // whole blocks, is refused, in either direction.
  Writer w = sized(13, 10, {8, 2});
  EXPECT_TRUE(decode(w.bytes(), 13, 10).ok);
  EXPECT_FALSE(decode(w.bytes(), 14, 10).ok);
  EXPECT_FALSE(decode(w.bytes(), 13, 11).ok);
  EXPECT_FALSE(decode(w.bytes(), 12, 10).ok);
  EXPECT_FALSE(decode(w.bytes(), 13, 6).ok);
}

// The frames encoders pad to whole blocks (a 200 x 150 picture coded as
// 200 x 152), each in a description of the picture's size.
struct Padded {
  int frameWidth, frameHeight;
  std::vector<int> rows;
  int width, height; // the description's
} const kPadded[] = {
    {200, 152, {76, 76}, 200, 150}, {13, 12, {8, 4}, 13, 10}, {16, 8, {8}, 14, 5}, {16, 16, {8, 8}, 13, 13},
};

// The frame's pixels within the description's size.
Bytes cropped(const Bytes& rgb, int frameWidth, int width, int height) {
  Bytes out;
  for (int y = 0; y < height; ++y) {
    const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(y * frameWidth * 3);
    out.insert(out.end(), row, row + width * 3);
  }
  return out;
}

TEST(Cinepak, FramesLargerThanTheDescriptionCutToIt) {
  for (const Padded& z : kPadded) {
    SCOPED_TRACE(testing::Message() << z.frameWidth << " x " << z.frameHeight << " as " << z.width << " x "
                                    << z.height);
    Writer w = sized(z.frameWidth, z.frameHeight, z.rows);
    const Decoded d = decode(w.bytes(), z.width, z.height);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rgb, cropped(w.expected(), z.frameWidth, z.width, z.height));
  }
}

TEST(Cinepak, BlocksStopAtTheirStrip) {
  // A strip narrower than the frame, then one of 6 rows above an inter strip
  // that codes nothing: past each strip's edge the caller's pixels stay.
  Writer w(8, 12);
  w.strip(4, false, 0, 6)
      .full(0x2200, kV1)
      .full(0x2000, kV4)
      .vectors(0x3000, {{Kind::v1, {0}}, {Kind::v4, {1, 2, 3, 4}}});
  w.strip(6).vectors(0x3200, {{Kind::v1, {1}}, {Kind::v1, {2}}, {Kind::v1, {0}}, {Kind::v1, {1}}});
  w.strip(2).vectors(0x3100, {{Kind::skip, {}}, {Kind::skip, {}}});
  const Decoded d = decode(w.bytes(), 8, 12);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.rgb, w.expected());
  const auto at = [&d](int x, int y) { return d.rgb[static_cast<std::size_t>((y * 8 + x) * 3)]; };
  EXPECT_EQ(at(6, 0), 0xEE);
  EXPECT_EQ(at(0, 10), 0xEE);
  EXPECT_NE(at(0, 9), 0xEE);
}

TEST(Cinepak, DamagedAndLyingDataRefused) {
  // The frame the cases damage: V1 entries 0 and 1, V4 entries 0 to 2, and
  // over a strip of two blocks V1 entry 1, then V4 entries 0, 1, 2, 2.
  const Bytes v1 = {10, 50, 90, 130, 5, 7, 20, 20, 20, 20, 0, 0};
  const Bytes v4 = {1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 1, 1, 9, 9, 9, 9, 2, 2};
  const Bytes blocks = {0x40, 0, 0, 0, 1, 0, 1, 2, 2};
  const Bytes books = [&] {
    Bytes b = chunk(0x2200, v1);
    append(b, chunk(0x2000, v4));
    return b;
  }();
  const Bytes goodVectors = chunk(0x3000, blocks);
  auto oneStrip = [&](const Bytes& chunks, int stripDelta = 0, int frameDelta = 0) {
    return frame(0, 8, 4, 1, strip(0x1000, 0, 0, 4, 8, chunks, stripDelta), frameDelta);
  };
  auto with = [&](const Bytes& last) {
    Bytes b = books;
    append(b, last);
    return b;
  };
  ASSERT_TRUE(decode(oneStrip(with(goodVectors)), 8, 4).ok);
  // Each of its chunks cut short at every length, the strip's and frame's
  // lengths told truly: what is left cannot draw both blocks.
  const Bytes* payloads[] = {&v1, &v4, &blocks};
  const std::uint32_t ids[] = {0x2200, 0x2000, 0x3000};
  for (std::size_t cut = 0; cut < 3; ++cut) {
    for (std::size_t n = 0; n < payloads[cut]->size(); ++n) {
      Bytes chunks;
      for (std::size_t i = 0; i < 3; ++i) {
        const Bytes& p = *payloads[i];
        append(chunks, chunk(ids[i], i == cut ? Bytes(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n)) : p));
      }
      EXPECT_FALSE(decode(oneStrip(chunks), 8, 4).ok) << std::hex << ids[cut] << " cut to " << std::dec << n;
    }
  }
  std::vector<Vec> tooMany(257, flat(1, 0, 0));
  Bytes manyBytes;
  for (const Vec& e : tooMany) {
    putVec(manyBytes, e, false);
  }
  Bytes ninthFlagWord;
  for (int i = 0; i < 9; ++i) {
    put32(ninthFlagWord, 0);
  }
  // 17 blocks coded V1 in an inter chunk take two bits each: the first word
  // covers 16, the 17th needs a second, here cut to 2 bytes.
  Bytes inter = {0xAA, 0xAA, 0xAA, 0xAA};
  inter.resize(4 + 16);
  append(inter, {0x80, 0});
  const Bytes seventeen = frame(0, 68, 4, 1, strip(0x1000, 0, 0, 4, 68, with(chunk(0x3100, inter))));
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"under a frame header", Bytes(9, 0)},
      {"frame length past the data", oneStrip(with(goodVectors), 0, 1)},
      {"frame length under its header", frame(0, 8, 4, 0, {}, -1)},
      {"strip past the frame", oneStrip(with(goodVectors), 1)},
      {"strip under its header", frame(0, 8, 4, 1, strip(0x1000, 0, 0, 4, 8, {}, -1))},
      {"more strips counted than held", frame(0, 8, 4, 2, strip(0x1000, 0, 0, 4, 8, with(goodVectors)))},
      {"a strip of no known id", frame(0, 8, 4, 1, strip(0x1200, 0, 0, 4, 8, with(goodVectors)))},
      {"strip bottom above its top", frame(0, 8, 4, 1, strip(0x1000, 4, 0, 0, 8, with(goodVectors)))},
      {"chunk past its strip", oneStrip(with(chunk(0x3000, {0x40, 0, 0, 0, 1, 0, 1, 2, 2}, 1)))},
      {"chunk under its header", oneStrip(with(chunk(0x3000, {}, -1)))},
      {"chunk header cut by its strip", oneStrip(with({0x30, 0}))},
      {"V1 index past the filled entries", oneStrip(with(chunk(0x3000, {0x40, 0, 0, 0, 2, 0, 1, 2, 2})))},
      {"V4 index past the filled entries", oneStrip(with(chunk(0x3000, {0x40, 0, 0, 0, 1, 0, 1, 2, 3})))},
      {"an index into codebooks never sent", oneStrip(chunk(0x3000, {0x40, 0, 0, 0, 1, 0, 1, 2, 2}))},
      {"flag word cut short", oneStrip(with(chunk(0x3000, {0x40, 0, 0})))},
      {"second flag word cut short", seventeen},
      {"V4 indices cut short", oneStrip(with(chunk(0x3000, {0x40, 0, 0, 0, 1, 0, 1})))},
      {"vectors ending before the last block", oneStrip(with(chunk(0x3200, {1})))},
      {"full codebook past 256 entries", oneStrip(chunk(0x2000, manyBytes))},
      {"partial codebook flag word cut short", oneStrip(chunk(0x2100, {0x80, 0}))},
      {"partial codebook entry cut short", oneStrip(chunk(0x2300, {0x80, 0, 0, 0, 1, 2, 3}))},
      {"partial codebook past entry 255", oneStrip(chunk(0x2100, ninthFlagWord))},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decode(c.data, 8, 4).ok) << c.name;
  }
}

// FFmpeg, as a black box. A QuickTime movie of one frame: ftyp, mdat, then
// moov with the one track's 'cvid' sample description and sample tables.
Bytes atom(const char* type, const Bytes& body) {
  Bytes b;
  put32(b, static_cast<std::uint32_t>(body.size() + 8));
  b.insert(b.end(), type, type + 4);
  append(b, body);
  return b;
}
Bytes words(std::initializer_list<std::uint32_t> w) {
  Bytes b;
  for (const std::uint32_t v : w) {
    put32(b, v);
  }
  return b;
}
Bytes movie(const Bytes& sample, int width, int height, std::uint16_t depth) {
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  const Bytes ftyp = atom("ftyp", Bytes{'q', 't', ' ', ' ', 0, 0, 2, 0, 'q', 't', ' ', ' '});
  const Bytes matrix = words({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000});
  Bytes mvhd = words({0, 0, 0, 600, 600, 0x10000});
  append(mvhd, Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  append(mvhd, matrix);
  append(mvhd, words({0, 0, 0, 0, 0, 0, 2}));
  Bytes tkhd = words({3, 0, 0, 1, 0, 600, 0, 0, 0, 0});
  append(tkhd, matrix);
  append(tkhd, words({w << 16, h << 16}));
  Bytes hdlr = words({0});
  append(hdlr, Bytes{'m', 'h', 'l', 'r', 'v', 'i', 'd', 'e'});
  append(hdlr, words({0, 0, 0}));
  hdlr.push_back(0);
  Bytes entry = {'c', 'v', 'i', 'd', 0, 0, 0, 0, 0, 0, 0, 1}; // data reference 1
  append(entry, words({0, 0, 0, 512, (w << 16) | h, 72 << 16, 72 << 16, 0}));
  put16(entry, 1);             // frame count
  entry.resize(entry.size() + 32); // name
  put16(entry, depth);
  put16(entry, 0xFFFF); // no colour table: the depth's standard one
  Bytes stsd = words({0, 1, static_cast<std::uint32_t>(entry.size() + 4)});
  append(stsd, entry);
  Bytes stbl = atom("stsd", stsd);
  append(stbl, atom("stts", words({0, 1, 1, 600})));
  append(stbl, atom("stsc", words({0, 1, 1, 1, 1})));
  append(stbl, atom("stsz", words({0, 0, 1, static_cast<std::uint32_t>(sample.size())})));
  append(stbl, atom("stco", words({0, 1, static_cast<std::uint32_t>(ftyp.size() + 8)})));
  Bytes minf = atom("vmhd", words({1, 0, 0}));
  append(minf, atom("dinf", atom("dref", [] {
                      Bytes b = words({0, 1});
                      append(b, atom("alis", words({1}))); // the data is in this file
                      return b;
                    }())));
  append(minf, atom("stbl", stbl));
  Bytes mdia = atom("mdhd", words({0, 0, 0, 600, 600, 0}));
  append(mdia, atom("hdlr", hdlr));
  append(mdia, atom("minf", minf));
  Bytes trak = atom("tkhd", tkhd);
  append(trak, atom("mdia", mdia));
  Bytes moov = atom("mvhd", mvhd);
  append(moov, atom("trak", trak));
  Bytes file = ftyp;
  append(file, atom("mdat", sample));
  append(file, atom("moov", moov));
  return file;
}

bool onPath(const char* tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string file = dirs.substr(start, end - start) + "/" + tool;
    if (end > start && access(file.c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// FFmpeg's first frame as red, green and blue bytes; its complaints, if any,
// in `errors`.
Bytes ffmpegDecode(const Bytes& mov, const std::filesystem::path& dir, std::string& errors) {
  const std::filesystem::path file = dir / "frame.mov", err = dir / "ffmpeg.err";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(mov.data()),
                                              static_cast<std::streamsize>(mov.size()));
  const std::string command = "ffmpeg -v error -i '" + file.string() +
                              "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>'" + err.string() + "'";
  Bytes out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::uint8_t buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) {
      out.insert(out.end(), buffer, buffer + n);
    }
    pclose(p);
  }
  std::ifstream e(err);
  errors.assign(std::istreambuf_iterator<char>(e), {});
  return out;
}

TEST(Cinepak, AgreesWithFfmpeg) {
  if (!onPath("ffmpeg")) {
    GTEST_SKIP() << "ffmpeg is not on the PATH (Debian's ffmpeg package decodes Cinepak)";
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("cinepak_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Each frame at depths 24 and 40; those of grey codebooks at depth 8 too,
  // where FFmpeg takes the standard Mac table as the description names none.
  // (A colour codebook at depth 8 contradicts itself: FFmpeg indexes by its
  // red, we by its Y.)
  struct Case {
    std::string name;
    Writer w;
    bool grey;
  };
  std::vector<Case> frames;
  for (const Size& z : kSizes) {
    const std::string name = std::to_string(z.width) + " x " + std::to_string(z.height);
    frames.push_back({name, sized(z.width, z.height, z.rows), false});
    frames.push_back({name + " grey", sized(z.width, z.height, z.rows, true), true});
  }
  frames.push_back({"partial codebooks carried over", carried(false), false});
  {
    Writer w(8, 4);
    w.strip(4).full(0x2600, {{{0, 60, 120, 255}}, {{9, 8, 7, 6}}}).full(0x2400, {{{30, 40, 50, 60}}});
    w.vectors(0x3000, {{Kind::v1, {0}}, {Kind::v4, {0, 0, 0, 0}}});
    frames.push_back({"grey V1 and V4 codebooks", std::move(w), true});
  }
  for (auto& [name, w, grey] : frames) {
    SCOPED_TRACE(name);
    const Bytes data = w.bytes();
    for (const std::uint16_t depth : {24, 40, 8}) {
      if (depth == 8 && !grey) {
        continue;
      }
      SCOPED_TRACE(depth);
      std::string errors;
      const Bytes theirs = ffmpegDecode(movie(data, w.width(), w.height(), depth), dir, errors);
      EXPECT_EQ(errors, "");
      const Decoded ours = decode(data, w.width(), w.height(), depth);
      ASSERT_TRUE(ours.ok);
      EXPECT_EQ(ours.rgb, theirs);
    }
  }
  // Frames padded past their description, which FFmpeg cuts too.
  for (const Padded& z : kPadded) {
    SCOPED_TRACE(testing::Message() << z.frameWidth << " x " << z.frameHeight << " as " << z.width << " x "
                                    << z.height);
    const Bytes data = sized(z.frameWidth, z.frameHeight, z.rows).bytes();
    std::string errors;
    const Bytes theirs = ffmpegDecode(movie(data, z.width, z.height, 24), dir, errors);
    EXPECT_EQ(errors, "");
    const Decoded ours = decode(data, z.width, z.height);
    ASSERT_TRUE(ours.ok);
    EXPECT_EQ(ours.rgb, theirs);
  }
  std::filesystem::remove_all(dir);
}

} // namespace
