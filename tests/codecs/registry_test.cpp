// The codec registry: each row reaches its decoder and its palette, and
// the calls of qt_decode.h refuse what no row names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codecs/registry.h"

namespace {

void* allocate(void*, std::size_t bytes) { return std::malloc(bytes); }
void release(void*, void* memory) { std::free(memory); }
bool anyRows(void*, const std::uint8_t*, std::int32_t, std::int32_t) { return true; }

TEST(QtRegistry, EveryRowHasTheDecoderItsWayOfDecodingCalls) {
  for (const QtCodec& c : kQtCodecs) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cType);
    EXPECT_EQ(c.raster != nullptr, c.decoding == QtDecoding::raster);
    EXPECT_EQ(c.rows != nullptr, c.decoding == QtDecoding::rows);
    EXPECT_FALSE(c.headerPalette != nullptr && c.tableDepths != 0) << "two sources of one palette";
    EXPECT_EQ(qtDecodesRows(c.cType), c.decoding == QtDecoding::rows);
    EXPECT_EQ(qtCodecOf(c.cType), &c);
  }
}

// Which codecs know their colours before their pixels, at which depths,
// without a colour table of the description's: the standard Mac table's
// entries, or none.
TEST(QtRegistry, PalettesOfTheIndexedDepths) {
  const std::uint16_t depths[] = {1, 2, 4, 8, 16, 24, 32, 33, 34, 36, 40};
  const struct {
    std::uint32_t cType;
    std::uint64_t indexed;
  } codecs[] = {
      {pict::fourCc("raw "), qtDepths({1, 2, 4, 8, 33, 34, 36, 40})},
      {pict::fourCc("rle "), qtDepths({1, 2, 4, 8, 33, 34, 36, 40})},
      {pict::fourCc("WRLE"), qtDepths({4, 8})},
      {pict::fourCc("8BPS"), qtDepths({8})},
      {pict::fourCc("smc "), qtDepths({8})},
      {pict::fourCc("cvid"), qtDepths({8})},
      {pict::fourCc("yuv2"), 0},
      {pict::fourCc("rpza"), 0},
      {pict::kCodecJpeg, 0},
      {pict::fourCc("abcd"), 0},
  };
  const std::uint8_t data[16] = {};
  for (const auto& c : codecs) {
    for (const std::uint16_t depth : depths) {
      SCOPED_TRACE(testing::Message() << std::hex << c.cType << std::dec << " depth " << depth);
      const QtSource source{data, sizeof data, 2, 2, depth, nullptr, 0};
      QtPalette palette;
      palette.entries = 99;
      const bool known = qtPaletteOf(c.cType, source, &palette);
      EXPECT_EQ(known, (c.indexed >> depth & 1) != 0);
      EXPECT_EQ(palette.entries, known ? 1u << (depth > 32 ? depth - 32 : depth) : 0u);
    }
  }
}

TEST(QtRegistry, ACodecNotReadHereIsRefused) {
  const std::uint8_t data[12] = {};
  std::uint8_t rgb[2 * 2 * 3] = {};
  for (const std::uint32_t cType : {pict::kCodecJpeg, pict::fourCc("abcd"), std::uint32_t{0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << cType);
    const QtSource source{data, sizeof data, 2, 2, 24, nullptr, 0};
    QtRaster raster{rgb, 2, 2};
    EXPECT_FALSE(qtDecode(cType, source, raster, {allocate, release, nullptr}));
    EXPECT_FALSE(qtDecodeRows(cType, source, {anyRows, nullptr}, {allocate, release, nullptr}));
    EXPECT_FALSE(qtDecodesRows(cType));
  }
  EXPECT_TRUE(qtCodecRead(pict::kCodecJpeg));
  EXPECT_FALSE(qtCodecRead(pict::fourCc("abcd")));
}

} // namespace
