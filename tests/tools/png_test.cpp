// pictconv's PNG reader and writer. Files of the forms the tool does not
// write itself are made with libpng's simplified writer.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/pictconv/png_io.h"
#include "tools/pictconv/raster.h"

namespace pictconv {
namespace {
namespace fs = std::filesystem;

class PngTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("pictconv_png_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }

  // A PNG in one of libpng's simplified formats.
  std::string simple(const std::string &name, png_uint_32 format, int w, int h,
                     const std::vector<std::uint8_t> &pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = format;
    const std::string file = path(name);
    EXPECT_NE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr), 0)
        << image.message;
    return file;
  }

  fs::path dir_;
};

Raster sample(bool indexed, int w, int h, std::vector<Rgb> palette) {
  Raster r;
  r.width = w;
  r.height = h;
  r.indexed = indexed;
  r.palette = std::move(palette);
  r.xDpi = 300;
  r.yDpi = 96;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (indexed) {
        r.pixels.push_back(std::uint8_t((x * 7 + y * 3) % int(r.palette.size())));
      } else {
        r.pixels.insert(r.pixels.end(),
                        {std::uint8_t(x * 20), std::uint8_t(y * 30), std::uint8_t(x ^ y)});
      }
    }
  }
  return r;
}

TEST_F(PngTest, WrittenKindsReadBackWithPixelsDepthAndResolution) {
  std::vector<Rgb> ramp;
  for (int i = 0; i < 256; ++i) {
    ramp.push_back(Rgb{std::uint8_t(i), std::uint8_t(i * 3), std::uint8_t(255 - i)});
  }
  struct Case {
    int bits;
    Raster raster;
  };
  const std::vector<Case> cases = {
      {1, sample(true, 13, 5, {{255, 255, 255}, {0, 0, 0}})},
      {8, sample(true, 19, 6, ramp)},
      {24, sample(false, 9, 7, {})},
  };
  for (const Case &c : cases) {
    // Through the raster writer, and straight from the bottom-up, padded,
    // blue-first rows of the DIB the plug-in would deliver.
    std::string error;
    const std::optional<Dib> dib = toDib(c.raster, static_cast<Depth>(c.bits), error);
    ASSERT_TRUE(dib) << error;
    for (bool fromDib : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.bits << (fromDib ? " from the DIB" : " from the raster"));
      const std::string file = path("out" + std::to_string(c.bits) + (fromDib ? "d" : "r") + ".png");
      if (fromDib) {
        const DibView view{dib->width, dib->height, dib->bitsPerPixel, dib->stride,
                           dib->bits,  dib->palette, dib->xDpi, dib->yDpi};
        ASSERT_TRUE(writePngFromDib(file, view, error)) << error;
      } else {
        ASSERT_TRUE(writePng(file, c.raster, c.bits, error)) << error;
      }
      PngInfo info;
      const std::optional<Raster> back = readPng(file, info, false, error);
      ASSERT_TRUE(back) << error;
      EXPECT_EQ(info.bitsPerPixel, c.bits);
      EXPECT_EQ(info.palette, c.bits != 24);
      EXPECT_EQ(back->sourceBits, c.bits);
      EXPECT_EQ(depthForSourceBits(back->sourceBits), static_cast<Depth>(c.bits));
      EXPECT_EQ(back->xDpi, 300);
      EXPECT_EQ(back->yDpi, 96);
      EXPECT_EQ(firstDifference(c.raster, *back), "");
    }
  }
}

TEST_F(PngTest, ABitmapWithoutAPaletteOrShorterThanItsRowsIsRefused) {
  const std::vector<std::uint8_t> rows(8 * 3, 0);
  const Rgb two[2] = {{0, 0, 0}, {255, 255, 255}};
  struct Case {
    const char *what;
    DibView dib;
  } cases[] = {
      {"8 bits, no palette", DibView{5, 3, 8, 8, rows, {}, 72, 72}},
      {"1 bit, no palette", DibView{5, 3, 1, 4, rows, {}, 72, 72}},
      {"rows past the bits", DibView{5, 4, 1, 8, rows, two, 72, 72}},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(writePngFromDib(path("refused.png"), c.dib, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST_F(PngTest, GreyAlphaAndDeepFormsAreRead) {
  // Grey of 8 bits is indexed over a grey ramp; alpha is laid over white;
  // 16-bit samples are reduced as ImageMagick does (v / 257, not rounded
  // up: 0xFF00 is 254) and make the picture direct colour.
  const std::string grey = simple("grey.png", PNG_FORMAT_GRAY, 3, 1, {0, 128, 255});
  const std::string rgba =
      simple("rgba.png", PNG_FORMAT_RGBA, 2, 1, {10, 20, 30, 0, 40, 50, 60, 255});
  std::vector<std::uint8_t> wide(4);
  const std::uint16_t deep[2] = {0x1234, 0xFF00};
  std::memcpy(wide.data(), deep, sizeof deep);
  const std::string linear = simple("linear.png", PNG_FORMAT_LINEAR_Y, 2, 1, wide);

  std::string error;
  PngInfo info;
  std::optional<Raster> r = readPng(grey, info, false, error);
  ASSERT_TRUE(r) << error;
  EXPECT_TRUE(r->indexed);
  EXPECT_EQ(r->sourceBits, 8);
  EXPECT_EQ(r->at(1, 0), (Rgb{128, 128, 128}));
  EXPECT_EQ(info.xDpi, kDefaultDpi); // no pHYs

  r = readPng(rgba, info, false, error);
  ASSERT_TRUE(r) << error;
  EXPECT_FALSE(r->indexed);
  EXPECT_EQ(r->sourceBits, 32);
  EXPECT_EQ(r->at(0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(r->at(1, 0), (Rgb{40, 50, 60}));

  r = readPng(linear, info, false, error);
  ASSERT_TRUE(r) << error;
  EXPECT_FALSE(r->indexed);
  EXPECT_EQ(r->sourceBits, 16);
  EXPECT_EQ(r->at(0, 0), (Rgb{0x12, 0x12, 0x12}));
  EXPECT_EQ(r->at(1, 0), (Rgb{254, 254, 254}));
}

TEST_F(PngTest, DamagedAndOversizedFilesAreRefused) {
  std::string error;
  PngInfo info;
  const std::string good =
      simple("good.png", PNG_FORMAT_RGB, 40, 40, std::vector<std::uint8_t>(4800, 7));
  const auto size = fs::file_size(good);
  fs::copy_file(good, path("cut.png"));
  fs::resize_file(path("cut.png"), size - 20);
  EXPECT_FALSE(readPng(path("cut.png"), info, false, error));
  EXPECT_NE(error.find("PNG"), std::string::npos) << error;

  EXPECT_FALSE(readPng(path("missing.png"), info, false, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

  // Its header is described; its pixels are not decoded.
  const std::string wide =
      simple("wide.png", PNG_FORMAT_GRAY, 40000, 1, std::vector<std::uint8_t>(40000, 1));
  EXPECT_TRUE(readPng(wide, info, true, error)) << error;
  EXPECT_EQ(info.width, 40000);
  EXPECT_FALSE(readPng(wide, info, false, error));
  EXPECT_NE(error.find("larger than a PICT holds"), std::string::npos) << error;
}

} // namespace
} // namespace pictconv
