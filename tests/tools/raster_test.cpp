// pictconv's moves between rasters and the plug-in's DIB forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/pictconv/raster.h"

namespace pictconv {
namespace {

Raster direct(int w, int h, const std::vector<Rgb> &colours) {
  Raster r;
  r.width = w;
  r.height = h;
  r.sourceBits = 24;
  for (int i = 0; i < w * h; ++i) {
    const Rgb c = colours[std::size_t(i) % colours.size()];
    r.pixels.insert(r.pixels.end(), {c.r, c.g, c.b});
  }
  return r;
}

Raster backFrom(const Dib &dib) {
  return fromDib(dib.width, dib.height, dib.bitsPerPixel, dib.stride, dib.bits, dib.palette,
                 dib.xDpi, dib.yDpi);
}

TEST(RasterDib, EachDepthComesBackWithTheSameColours) {
  const Rgb grey{90, 90, 90};
  const Rgb cream{250, 240, 200};
  struct Case {
    const char *name;
    Raster raster;
    Depth depth;
  };
  std::vector<Rgb> many;
  for (int i = 0; i < 256; ++i) {
    many.push_back(Rgb{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2)});
  }
  const std::vector<Case> cases = {
      {"direct colour", direct(7, 3, many), Depth::direct},
      {"256 colours indexed", direct(33, 9, many), Depth::indexed},
      {"two colours bilevel, darker first", direct(11, 4, {grey, cream}), Depth::bilevel},
      {"two colours bilevel, lighter first", direct(11, 4, {cream, grey}), Depth::bilevel},
      {"one dark colour bilevel", direct(9, 2, {grey}), Depth::bilevel},
      {"one light colour bilevel", direct(9, 2, {cream}), Depth::bilevel},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::optional<Dib> dib = toDib(c.raster, c.depth, error);
    ASSERT_TRUE(dib) << error;
    EXPECT_EQ(dib->stride, dibStride(std::uint64_t(c.raster.width), unsigned(c.depth)));
    EXPECT_EQ(dib->stride % 4, 0u);
    EXPECT_EQ(dib->bits.size(), dib->stride * std::size_t(c.raster.height));
    EXPECT_EQ(firstDifference(c.raster, backFrom(*dib)), "");
    if (c.depth == Depth::bilevel) {
      // The plug-in keeps set bits for the darker entry: entry 1 must be it.
      ASSERT_EQ(dib->palette.size(), 2u);
      EXPECT_LE(dib->palette[1].r + dib->palette[1].g + dib->palette[1].b,
                dib->palette[0].r + dib->palette[0].g + dib->palette[0].b);
    }
  }
}

TEST(RasterDib, RowsAreBottomUpAndPadded) {
  Raster r = direct(2, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
  std::string error;
  const std::optional<Dib> dib = toDib(r, Depth::direct, error);
  ASSERT_TRUE(dib);
  // Bottom row first, blue-green-red, padded from 6 to 8 bytes.
  const std::vector<std::uint8_t> want = {9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0};
  EXPECT_EQ(dib->bits, want);
}

TEST(RasterDib, IndexedRasterKeepsItsIndexesAndTable) {
  Raster r;
  r.width = 3;
  r.height = 1;
  r.indexed = true;
  r.sourceBits = 4;
  r.palette = {{0, 0, 0}, {9, 9, 9}, {0, 0, 0}, {200, 1, 1}};
  r.pixels = {3, 2, 0}; // entries 0 and 2 are the same colour: the indexes must survive
  std::string error;
  const std::optional<Dib> dib = toDib(r, Depth::indexed, error);
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->palette.size(), 256u);
  EXPECT_EQ(dib->palette[3], (Rgb{200, 1, 1}));
  EXPECT_EQ(std::vector<std::uint8_t>(dib->bits.begin(), dib->bits.begin() + 3),
            (std::vector<std::uint8_t>{3, 2, 0}));
}

TEST(RasterDib, TooManyColoursForTheDepthIsRefused) {
  std::vector<Rgb> many;
  for (int i = 0; i < 257; ++i) {
    many.push_back(Rgb{std::uint8_t(i), std::uint8_t(i >> 8), 7});
  }
  std::string error;
  EXPECT_FALSE(toDib(direct(257, 1, many), Depth::indexed, error));
  EXPECT_NE(error.find("more than 256 colours"), std::string::npos) << error;
  EXPECT_FALSE(toDib(direct(3, 1, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}), Depth::bilevel, error));
  EXPECT_NE(error.find("more than 2 colours"), std::string::npos) << error;
  EXPECT_FALSE(toDib(Raster{}, Depth::direct, error));
}

TEST(RasterDib, ResolutionConversions) {
  EXPECT_EQ(dpiFromPixelsPerMetre(2835), 72);
  EXPECT_EQ(dpiFromPixelsPerMetre(11811), 300);
  EXPECT_EQ(dpiFromPixelsPerMetre(0), kDefaultDpi);
  EXPECT_EQ(dpiFromPixelsPerMetre(std::int64_t{1} << 40), kMaxSide);
  EXPECT_EQ(pixelsPerMetreFromDpi(72), 2835);
  EXPECT_EQ(pixelsPerMetreFromDpi(300), 11811);
  for (int dpi : {1, 72, 96, 150, 300, 600, 1200, 2400}) {
    EXPECT_EQ(dpiFromPixelsPerMetre(pixelsPerMetreFromDpi(dpi)), dpi);
  }
}

} // namespace
} // namespace pictconv
