// Pictures that Mac programs wrote (tests/real-picts, with their note): the
// raster ones open with their geometry, J19's JPEG strips come out exactly as
// libjpeg decodes each, and the others are refused with the reason the
// reader gives for them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/harness.h"
#include "pict/header_reader.h"
#include "pict/walker.h"
#include "support/jpeg_pictures.h"
#include "support/pict_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

Bytes readSample(const std::string& name) {
  std::ifstream in(std::string(VEXLOR_REAL_PICTS) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RealPictures, RasterPicturesOpenWithTheirGeometry) {
  const struct {
    const char* name;
    std::uint16_t kind, width, height, dpi;
  } cases[] = {
      {"TRU256.PCT", pictKindDirect, 256, 64, 72},
      {"1.pict", pictKindIndexed, 622, 437, 72},
      {"Picture14.pict", pictKindDirect, 404, 136, 72},
      {"P564B1400.pict", pictKindDirect, 1745, 1022, 360},
      {"J19.pict", pictKindDirect, 640, 480, 72},
      {"oom.pict", pictKindDirect, 1713, 1263, 1000},
      {"sample.pict", pictKindDirect, 434, 256, 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = readSample(c.name);
    ASSERT_FALSE(file.empty());
    const vexlor::test::DecodeResult d = vexlor::test::decode(file);
    ASSERT_EQ(d.status, pictOk);
    EXPECT_EQ(d.picture.kind, c.kind);
    EXPECT_EQ(d.picture.width, c.width);
    EXPECT_EQ(d.picture.height, c.height);
    EXPECT_EQ(d.picture.hRes, c.dpi);
    EXPECT_EQ(d.picture.vRes, c.dpi);
    EXPECT_EQ(d.picture.rows.size(), std::size_t{vexlor::test::pictureRowLength(c.kind, c.width)} * c.height);
  }
}

using FileStream = vexlor::test::BytesPictStream;

// Collects each QuickTime record's JPEG and the row its matrix puts it at.
class Strips final : public PictVisitor {
public:
  PictStatus quickTime(const PictQuickTimeOp& op, const PictWalkState&) override {
    const std::uint8_t* data = op.record.data() + op.image.dataOffset;
    jpegs.emplace_back(data, data + op.image.dataBytes);
    // The matrix's vertical translation, whole pixels in 16.16.
    tops.push_back(op.image.matrix[7] >> 16);
    return pictOk;
  }
  std::vector<Bytes> jpegs;
  std::vector<int> tops;
};

TEST(RealPictures, JpegStripsComeOutAsLibjpegDecodesThem) {
  const Bytes file = readSample("J19.pict");
  FileStream stream(file);
  Strips strips;
  PictWalkState state{};
  ASSERT_EQ(pictWalk(stream, strips, &state), pictOk);
  ASSERT_EQ(strips.jpegs.size(), 3u);
  const vexlor::test::DecodeResult d = vexlor::test::decode(file);
  ASSERT_EQ(d.status, pictOk);
  for (std::size_t i = 0; i < strips.jpegs.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes rows = vexlor::test::referenceRows(strips.jpegs[i], false);
    const auto from = d.picture.rows.begin() + static_cast<std::ptrdiff_t>(std::size_t{1920} * strips.tops[i]);
    ASSERT_LE(std::size_t{1920} * strips.tops[i] + rows.size(), d.picture.rows.size());
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), from));
  }
}

// 6.pict: "Inverted" and "Hilited" in 64-pixel bold Geneva (Liberation
// Sans here), red, under a rectangle inverted and one highlighted. Inverting
// turns the white page black and the red text cyan; highlighting trades
// the white for the highlight colour (black) and leaves the red.
TEST(RealPictures, TextIsInvertedAndHighlighted) {
  const vexlor::test::DecodeResult d = vexlor::test::decode(readSample("6.pict"));
  ASSERT_EQ(d.status, pictOk);
  ASSERT_EQ(d.picture.kind, pictKindDirect);
  ASSERT_EQ(d.picture.width, 335);
  ASSERT_EQ(d.picture.height, 300);
  const auto count = [&](int top, int bottom, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    int n = 0;
    for (std::size_t i = std::size_t{335} * 3 * static_cast<std::size_t>(top);
         i < std::size_t{335} * 3 * static_cast<std::size_t>(bottom); i += 3) {
      n += d.picture.rows[i] == r && d.picture.rows[i + 1] == g && d.picture.rows[i + 2] == b ? 1 : 0;
    }
    return n;
  };
  const int half = 335 * 150;
  for (const int top : {0, 150}) {
    SCOPED_TRACE(top);
    const int black = count(top, top + 150, 0, 0, 0);
    const int text = top == 0 ? count(0, 150, 0x22, 0xCC, 0xBB) : count(150, 300, 0xDD, 0x33, 0x44);
    EXPECT_GT(text, 2000);         // eight and seven letters, 64 pixels tall
    EXPECT_EQ(black + text, half); // nothing else
  }
}

// qt_png.pict holds a whole PNG file (an 8-bit palette) in its QuickTime
// record, u2.pict raw 24-bit rows; both placed at the frame's origin, each
// followed by its placeholder words. They come out as ImageMagick (a black
// box) reads the embedded PNG file, its samples as they stand (its gAMA of
// 1/1.8 is the Mac's own display gamma, which QuickTime drew without
// correction), and as the raw rows stand.
TEST(RealPictures, QuickTimePngAndRawComeOutAsTheirData) {
  {
    const Bytes file = readSample("qt_png.pict");
    const Bytes::const_iterator at = std::search(file.begin(), file.end(), kPngSignature.begin(), kPngSignature.end());
    ASSERT_NE(at, file.end());
    // A name of this process's own: ctest runs the suite again at other
    // worker counts beside it.
    const std::string png = ::testing::TempDir() + "qt_png_embedded_" + std::to_string(::getpid()) + ".png";
    {
      std::ofstream out(png, std::ios::binary);
      out.write(reinterpret_cast<const char*>(&*at), file.end() - at);
    }
    std::FILE* pipe = ::popen(("/usr/bin/convert '" + png + "' -depth 8 ppm:-").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    Bytes ppm;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
      ppm.push_back(static_cast<std::uint8_t>(c));
    }
    ASSERT_EQ(::pclose(pipe), 0);
    std::remove(png.c_str());
    const std::string head = "P6\n500 662\n255\n";
    ASSERT_GT(ppm.size(), head.size());
    ASSERT_TRUE(std::equal(head.begin(), head.end(), ppm.begin()));
    const Bytes want(ppm.begin() + static_cast<std::ptrdiff_t>(head.size()), ppm.end());
    const vexlor::test::DecodeResult d = vexlor::test::decode(file);
    ASSERT_EQ(d.status, pictOk);
    ASSERT_EQ(d.picture.width, 500);
    ASSERT_EQ(d.picture.height, 662);
    // Its PNG is of a palette: an indexed picture of the same colours.
    EXPECT_EQ(d.picture.kind, pictKindIndexed);
    EXPECT_TRUE(vexlor::test::rgbOf(d.picture) == want);
  }
  {
    const Bytes file = readSample("u2.pict");
    const std::size_t data = 644 - 4 + 86; // the description starts 4 bytes before its cType
    const vexlor::test::DecodeResult d = vexlor::test::decode(file);
    ASSERT_EQ(d.status, pictOk);
    ASSERT_EQ(d.picture.width, 160);
    ASSERT_EQ(d.picture.height, 159);
    EXPECT_TRUE(std::equal(d.picture.rows.begin(), d.picture.rows.end(), file.begin() + data));
  }
}

} // namespace
