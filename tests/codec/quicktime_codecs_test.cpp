// QuickTime records of the codecs beside JPEG, read through the whole
// decoder: a PNG file written by libpng's own encoder, TIFF files written by
// libtiff's own writer, raw rows, each placed by its matrix as the JPEG
// strips are, its placeholder stepped over; the description's size held
// against the data's.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "codec/harness.h"
#include "codecs/qt_decode.h"
#include "codecs/registry.h"
#include "pict/walker.h"
#include "support/jpeg_pictures.h"
#include "support/pictconv_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vexlor::test::decode;
using vexlor::test::DecodeResult;

constexpr std::uint32_t kPng = 0x706E6720; // 'png '
constexpr std::uint32_t kRaw = 0x72617720; // 'raw '
constexpr std::uint32_t kTiff = 0x74696666; // 'tiff'

// A PNG from libpng's simplified writer: `format` one of PNG_FORMAT_*,
// pixels in that format.
Bytes encodePng(int width, int height, std::uint32_t format, const Bytes& pixels, const Bytes& colourMap = {}) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  if (!colourMap.empty()) {
    image.colormap_entries = static_cast<png_uint_32>(colourMap.size() / 3);
  }
  png_alloc_size_t size = 0;
  const void* map = colourMap.empty() ? nullptr : colourMap.data();
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, map), 0);
  Bytes out(size);
  EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, map), 0);
  out.resize(size);
  return out;
}

// An interlaced (Adam7) RGB PNG from libpng's full writer.
Bytes encodeInterlacedPng(int width, int height, const Bytes& rgb) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng writes no interlaced PNG";
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, std::size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_bytep> rows;
  Bytes pixels = rgb;
  for (int y = 0; y < height; ++y) {
    rows.push_back(pixels.data() + 3 * static_cast<std::size_t>(width * y));
  }
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes quickTime(const Bytes& data, std::uint32_t codec, int width, int height, std::uint16_t depth = 24,
                int descWidth = 0) {
  vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams(data, width, height);
  q.codec = codec;
  q.depth = depth;
  q.descWidth = descWidth;
  return vexlor::test::buildQuickTimePict(q).bytes;
}

// Each form's pixels come out as its colours, alpha over white.
TEST(QuickTimeCodecs, PngPicturesComeOutInTheirColours) {
  const Bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
  // Palettes and greys come as indexed, black and white as bilevel.
  const struct {
    const char* name;
    Bytes png;
    Bytes want;
    std::uint16_t kind;
  } cases[] = {
      {"rgb", encodePng(2, 2, PNG_FORMAT_RGB, rgb), rgb, pictKindDirect},
      {"grey", encodePng(2, 2, PNG_FORMAT_GRAY, {0, 85, 170, 255}),
       {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}, pictKindIndexed},
      // Alpha 0 is white, 255 the colour, 128 halfway: (200 * 128 + 255 * 127) / 255.
      {"rgba over white", encodePng(2, 2, PNG_FORMAT_RGBA, {200, 0, 0, 0, 200, 0, 0, 255, 200, 0, 0, 128, 0, 0, 0, 255}),
       {255, 255, 255, 200, 0, 0, 227, 127, 127, 0, 0, 0}, pictKindDirect},
      {"grey and alpha", encodePng(2, 2, PNG_FORMAT_GA, {200, 0, 200, 255, 200, 128, 0, 255}),
       {255, 255, 255, 200, 200, 200, 227, 227, 227, 0, 0, 0}, pictKindIndexed},
      {"palette", encodePng(2, 2, PNG_FORMAT_RGB_COLORMAP, {0, 1, 1, 0}, {9, 8, 7, 1, 2, 3}),
       {9, 8, 7, 1, 2, 3, 1, 2, 3, 9, 8, 7}, pictKindIndexed},
      // tRNS: each entry over white.
      {"palette with alpha", encodePng(2, 2, PNG_FORMAT_RGBA_COLORMAP, {0, 1, 1, 0}, {200, 0, 0, 128, 9, 8, 7, 255}),
       {227, 127, 127, 9, 8, 7, 9, 8, 7, 227, 127, 127}, pictKindIndexed},
      {"black and white", encodePng(2, 2, PNG_FORMAT_RGB_COLORMAP, {0, 1, 1, 0}, {0, 0, 0, 255, 255, 255}),
       {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}, pictKindBilevel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult d = decode(quickTime(c.png, kPng, 2, 2));
    ASSERT_EQ(d.status, pictOk);
    EXPECT_EQ(d.picture.kind, c.kind);
    EXPECT_EQ(vexlor::test::rgbOf(d.picture), c.want);
  }
}

// An interlaced file, whose passes each cover the picture, comes out as its
// pixels too.
TEST(QuickTimeCodecs, InterlacedPngComesOutInItsColours) {
  constexpr int w = 13, h = 11;
  Bytes rgb;
  for (int i = 0; i < 3 * w * h; ++i) {
    rgb.push_back(static_cast<std::uint8_t>(i * 37 % 251));
  }
  const Bytes png = encodeInterlacedPng(w, h, rgb);
  ASSERT_FALSE(png.empty());
  ASSERT_EQ(png[8 + 4 + 4 + 12], 1); // IHDR's interlace method: Adam7
  const DecodeResult d = decode(quickTime(png, kPng, w, h));
  ASSERT_EQ(d.status, pictOk);
  EXPECT_EQ(d.picture.rows, rgb);
}

// A record of indices over the whole frame comes as indexed, with the
// description's table or the standard Mac table of its depth; the indices
// as they stand; of black and white alone, as bilevel. Drawn over by
// anything else, it is direct colour.
TEST(QuickTimeCodecs, IndexedRecordsComeAsIndexedWithTheirTable) {
  const Bytes indices = {0, 1, 215, 255};
  {
    const DecodeResult d = decode(quickTime(indices, kRaw, 2, 2, 8));
    ASSERT_EQ(d.status, pictOk);
    ASSERT_EQ(d.picture.kind, pictKindIndexed);
    EXPECT_EQ(d.picture.rows, indices);
    ASSERT_EQ(d.picture.palette.size(), 768u);
    // The standard table: white, the cube's next, the first red, black.
    EXPECT_EQ(Bytes(d.picture.palette.begin(), d.picture.palette.begin() + 6), (Bytes{255, 255, 255, 255, 255, 0xCC}));
    EXPECT_EQ(Bytes(d.picture.palette.begin() + 3 * 215, d.picture.palette.begin() + 3 * 216), (Bytes{0xEE, 0, 0}));
    EXPECT_EQ(Bytes(d.picture.palette.end() - 3, d.picture.palette.end()), (Bytes{0, 0, 0}));
  }
  {
    // Two entries of its own, red and green; a 1-bit picture of them.
    vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams({0x40, 0x80}, 2, 2);
    q.codec = kRaw;
    q.depth = 1;
    q.colourTable = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0, 0};
    const DecodeResult d = decode(vexlor::test::buildQuickTimePict(q).bytes);
    ASSERT_EQ(d.status, pictOk);
    ASSERT_EQ(d.picture.kind, pictKindIndexed);
    EXPECT_EQ(d.picture.rows, (Bytes{0, 1, 1, 0}));
    EXPECT_EQ(Bytes(d.picture.palette.begin(), d.picture.palette.begin() + 6), (Bytes{255, 0, 0, 0, 255, 0}));
  }
  {
    // The same table of a description with atoms after it, of more bytes
    // than any table: the table still by its own size.
    vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams({0x40, 0x80}, 2, 2);
    q.codec = kRaw;
    q.depth = 1;
    q.colourTable = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0, 0};
    const Bytes colr = {0, 0, 0, 18, 'c', 'o', 'l', 'r', 'n', 'c', 'l', 'c', 0, 1, 0, 1, 0, 1};
    Bytes pasp = {0, 0, 0, 16, 'p', 'a', 's', 'p', 0, 0, 0, 1, 0, 0, 0, 1};
    pasp.resize(pasp.size() + 2100); // padding of zeros after the atoms, as some writers leave
    for (const Bytes& atom : {colr, pasp}) {
      q.colourTable.insert(q.colourTable.end(), atom.begin(), atom.end());
    }
    const DecodeResult d = decode(vexlor::test::buildQuickTimePict(q).bytes);
    ASSERT_EQ(d.status, pictOk);
    ASSERT_EQ(d.picture.kind, pictKindIndexed);
    EXPECT_EQ(d.picture.rows, (Bytes{0, 1, 1, 0}));
    EXPECT_EQ(Bytes(d.picture.palette.begin(), d.picture.palette.begin() + 6), (Bytes{255, 0, 0, 0, 255, 0}));
  }
  {
    // 1 bit of the standard table, white and black: bilevel, set bits black.
    const DecodeResult d = decode(quickTime({0x40, 0x80}, kRaw, 2, 2, 1));
    ASSERT_EQ(d.status, pictOk);
    ASSERT_EQ(d.picture.kind, pictKindBilevel);
    EXPECT_EQ(d.picture.rows, (Bytes{0x40, 0x80}));
  }
}

// Raw rows of 24 bits, placed over the frame; a description whose size is
// not the PNG's, a PNG cut short and a codec without a decoder are refused.
TEST(QuickTimeCodecs, RawRowsAndRefusals) {
  const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const DecodeResult raw = decode(quickTime(rgb, kRaw, 2, 2));
  ASSERT_EQ(raw.status, pictOk);
  EXPECT_EQ(raw.picture.rows, rgb);

  const Bytes png = encodePng(2, 2, PNG_FORMAT_RGB, rgb);
  EXPECT_NE(decode(quickTime(png, kPng, 3, 2, 24, 3)).status, pictOk); // the description says 3 wide
  EXPECT_NE(decode(quickTime(Bytes(png.begin(), png.end() - 20), kPng, 2, 2)).status, pictOk);
  // A codec without a decoder: the header call's walk refuses it, as the
  // registry does not know it, and the walk that explains a refusal names
  // the codec.
  const Bytes dvc = quickTime(rgb, 0x64766320, 2, 2); // 'dvc '
  EXPECT_EQ(decode(dvc).status, pictErrQuickTimeCodec);
  const PictRefusal why = pictExplainRefusal(dvc.data(), dvc.size(), qtCodecRead);
  EXPECT_EQ(why.status, pictErrQuickTimeCodec);
  EXPECT_EQ(why.codec, 0x64766320u);
}

// --- What the frame shows of a record -----------------------------------------

// A small picture's data in each codec decoded through a raster, 8 x 6
// pixels at its depth: every block, line and row coded, of many colours.
struct CodecSample {
  const char* name;
  std::uint32_t codec;
  std::uint16_t depth;
  Bytes data;
};

constexpr int kSampleW = 8, kSampleH = 6;

void putBe(Bytes& b, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
}

std::vector<CodecSample> codecSamples() {
  const auto at = [](int i) { return static_cast<std::uint8_t>(i * 37 + 11); };
  std::vector<CodecSample> out;
  {
    Bytes b;
    for (int i = 0; i < kSampleW * kSampleH * 3; ++i) {
      b.push_back(at(i));
    }
    out.push_back({"raw", 0x72617720, 24, b});
    out.push_back({"WRLE rows", 0x57524C45, 24, b});
  }
  {
    Bytes b; // Y0 U Y1 V, signed chroma
    for (int i = 0; i < kSampleW / 2 * kSampleH * 4; ++i) {
      b.push_back(at(i) % 2 == 0 ? at(i) : static_cast<std::uint8_t>(at(i) % 64));
    }
    out.push_back({"yuv2", 0x79757632, 24, b});
  }
  {
    Bytes b; // each plane's rows a literal packet of 8 bytes
    for (int i = 0; i < 3 * kSampleH; ++i) {
      putBe(b, 9, 2);
    }
    for (int i = 0; i < 3 * kSampleH; ++i) {
      b.push_back(7);
      for (int x = 0; x < kSampleW; ++x) {
        b.push_back(at(i * 8 + x));
      }
    }
    out.push_back({"8BPS", 0x38425053, 24, b});
  }
  {
    Bytes b; // RLE8: two runs a row, bottom row first
    for (int y = 0; y < kSampleH; ++y) {
      b.insert(b.end(), {3, at(y), 5, at(y + 9), 0, 0});
    }
    b.back() = 1; // the last end of line is the end of bitmap
    out.push_back({"WRLE RLE8", 0x57524C45, 8, b});
  }
  {
    Bytes b; // every line 8 literal pixels of 24 bits
    Bytes lines = {0, 0};
    for (int y = 0; y < kSampleH; ++y) {
      lines.insert(lines.end(), {1, 8});
      for (int x = 0; x < 3 * kSampleW; ++x) {
        lines.push_back(at(y * 30 + x));
      }
      lines.push_back(0xFF);
    }
    putBe(b, static_cast<std::uint32_t>(lines.size() + 4), 4);
    b.insert(b.end(), lines.begin(), lines.end());
    out.push_back({"rle", 0x726C6520, 24, b});
  }
  {
    Bytes b = {0}; // four blocks of sixteen indices
    putBe(b, 4 + 1 + 4 * 16, 3);
    b.push_back(0xE3);
    for (int i = 0; i < 4 * 16; ++i) {
      b.push_back(at(i));
    }
    out.push_back({"smc", 0x736D6320, 8, b});
  }
  {
    Bytes b = {0xE1}; // four blocks of sixteen colours
    putBe(b, 4 + 4 * 32, 3);
    for (int k = 0; k < 4 * 16; ++k) {
      putBe(b, static_cast<std::uint32_t>(at(k) * 129 + k) & 0x7FFF, 2);
    }
    out.push_back({"rpza", 0x72707A61, 16, b});
  }
  {
    Bytes codebook; // V1 entries, then one index a block
    for (int e = 0; e < 4; ++e) {
      for (int c = 0; c < 6; ++c) {
        codebook.push_back(at(e * 6 + c));
      }
    }
    Bytes chunks;
    putBe(chunks, 0x2200, 2);
    putBe(chunks, static_cast<std::uint32_t>(codebook.size() + 4), 2);
    chunks.insert(chunks.end(), codebook.begin(), codebook.end());
    chunks.insert(chunks.end(), {0x32, 0x00, 0, 8, 2, 0, 3, 1});
    Bytes strip;
    putBe(strip, 0x1000, 2);
    putBe(strip, static_cast<std::uint32_t>(chunks.size() + 12), 2);
    for (const std::uint32_t v : {0u, 0u, std::uint32_t{kSampleH}, std::uint32_t{kSampleW}}) {
      putBe(strip, v, 2);
    }
    strip.insert(strip.end(), chunks.begin(), chunks.end());
    Bytes b = {0};
    putBe(b, static_cast<std::uint32_t>(strip.size() + 10), 3);
    for (const std::uint32_t v : {std::uint32_t{kSampleW}, std::uint32_t{kSampleH}, 1u}) {
      putBe(b, v, 2);
    }
    b.insert(b.end(), strip.begin(), strip.end());
    out.push_back({"cvid", 0x63766964, 24, b});
  }
  return out;
}

// The sample's record in a frame of frameW x frameH, its matrix scaling it
// by scale / 2 and moving it by (dx, dy).
Bytes placedSample(const CodecSample& c, int frameW, int frameH, int scale, int dx, int dy) {
  vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams(c.data, frameW, frameH);
  q.codec = c.codec;
  q.depth = c.depth;
  q.descWidth = kSampleW;
  q.descHeight = kSampleH;
  q.placeholder = false;
  vexlor::test::BuiltQuickTime built = vexlor::test::buildQuickTimePict(q);
  const auto fixed = [&](int i, std::int32_t v) {
    for (int k = 0; k < 4; ++k) {
      built.bytes[built.record + 2 + 4 + 2 + 4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (24 - 8 * k));
    }
  };
  fixed(0, scale * 0x8000);
  fixed(4, scale * 0x8000);
  fixed(6, dx * 0x10000);
  fixed(7, dy * 0x10000);
  return built.bytes;
}

// A record partly outside the frame, stretched or shrunk, shows in the
// frame the pixels it shows when the whole of it is inside a larger frame:
// the raster's window is the part the frame shows, no row or column short.
TEST(QuickTimeCodecs, RecordsPartlyOutsideTheFrameShowTheirPixels) {
  constexpr int kW = 10, kH = 7, kBigW = 60, kBigH = 50, kShiftX = 25, kShiftY = 20;
  const struct {
    int scale, dx, dy; // scale in halves
  } places[] = {{2, -3, -2}, {2, 5, 4}, {5, -7, -4}, {5, 3, -9}, {1, -1, 3}, {3, -5, -5}, {7, -11, -13}};
  for (const CodecSample& c : codecSamples()) {
    SCOPED_TRACE(c.name);
    const DecodeResult whole = decode(placedSample(c, kBigW, kBigH, 2, kShiftX, kShiftY));
    ASSERT_EQ(whole.status, pictOk);
    for (const auto& p : places) {
      SCOPED_TRACE(testing::Message() << "scale " << p.scale << "/2 at " << p.dx << ", " << p.dy);
      const DecodeResult big = decode(placedSample(c, kBigW, kBigH, p.scale, p.dx + kShiftX, p.dy + kShiftY));
      const DecodeResult small = decode(placedSample(c, kW, kH, p.scale, p.dx, p.dy));
      ASSERT_EQ(big.status, pictOk);
      ASSERT_EQ(small.status, pictOk);
      const Bytes bigRgb = vexlor::test::rgbOf(big.picture);
      Bytes cut;
      for (int y = kShiftY; y < kShiftY + kH; ++y) {
        const auto row = bigRgb.begin() + 3 * (y * kBigW + kShiftX);
        cut.insert(cut.end(), row, row + 3 * kW);
      }
      EXPECT_EQ(vexlor::test::rgbOf(small.picture), cut);
    }
  }
}

// A 'WRLE' record whose description says 32767 x 2700 in a 16 x 16 frame,
// its codes moving up to the rows the frame shows: the plug-in asks for
// the frame's memory, not the description's, and shows the rows drawn.
TEST(QuickTimeCodecs, LargeDescriptionInASmallFrameCostsTheFrame) {
  constexpr int kDescW = 32767, kDescH = 2700;
  Bytes codes;
  for (int rows = kDescH - 16; rows > 0;) {
    const int dy = std::min(rows, 255);
    codes.insert(codes.end(), {0, 2, 0, static_cast<std::uint8_t>(dy)});
    rows -= dy;
  }
  for (int r = 0; r < 16; ++r) {
    codes.insert(codes.end(), {static_cast<std::uint8_t>(r + 1), static_cast<std::uint8_t>(r * 13), 0, 0});
  }
  codes.back() = 1;
  vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams(codes, 16, 16);
  q.codec = 0x57524C45;
  q.depth = 8;
  q.descWidth = kDescW;
  q.descHeight = kDescH;
  q.placeholder = false;
  const Bytes pict = vexlor::test::buildQuickTimePict(q).bytes;
  ASSERT_LT(pict.size(), 1024u);
  vexlor::test::DecodeRun run(pict);
  ASSERT_EQ(run.status(), pictOk);
  EXPECT_LT(run.block.canvasBytes, 64u * 1024);
  const DecodeResult d = decode(pict);
  ASSERT_EQ(d.status, pictOk);
  // Stored row r, the frame's row 15 - r, is r + 1 pixels of index r * 13
  // of the standard table, the rest white.
  const Bytes rgb = vexlor::test::rgbOf(d.picture);
  for (int y = 0; y < 16; ++y) {
    const int r = 15 - y;
    QtSource standard{};
    standard.depth = 8;
    std::uint8_t colour[3];
    qtColourOf(standard, static_cast<std::uint32_t>(r * 13), colour);
    for (int x = 0; x < 16; ++x) {
      const Bytes want = x <= r ? Bytes(colour, colour + 3) : Bytes{255, 255, 255};
      EXPECT_EQ(Bytes(rgb.begin() + 3 * (y * 16 + x), rgb.begin() + 3 * (y * 16 + x) + 3), want) << x << ", " << y;
    }
  }
}

// A record over a frame of 3000 x 3000 is drawn in bands of 16 MiB, the
// data decoded again for each: the raster is a band, and rows drawn on
// both sides of the bands' edge come out as the codes put them.
TEST(QuickTimeCodecs, RecordOverALargeFrameIsDrawnBandByBand) {
  constexpr int kSide = 3000;
  constexpr int kBandRows = (16 << 20) / (3 * kSide); // 1864
  constexpr int kFirst = kBandRows - 4;               // the first row drawn, 4 above the edge
  Bytes codes;
  for (int rows = kSide - 1 - (kFirst + 9); rows > 0;) { // up to the stored row of the last
    const int dy = std::min(rows, 255);
    codes.insert(codes.end(), {0, 2, 0, static_cast<std::uint8_t>(dy)});
    rows -= dy;
  }
  for (int i = 0; i < 10; ++i) { // stored upwards: frame rows kFirst + 9 down to kFirst
    codes.insert(codes.end(), {static_cast<std::uint8_t>(3 * (i + 1)), static_cast<std::uint8_t>(7 * i + 1), 0, 0});
  }
  codes.back() = 1;
  vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams(codes, kSide, kSide);
  q.codec = 0x57524C45;
  q.depth = 8;
  q.placeholder = false;
  const Bytes pict = vexlor::test::buildQuickTimePict(q).bytes;
  vexlor::test::DecodeRun run(pict);
  ASSERT_EQ(run.status(), pictOk);
  // The canvas of indices, and a band: not a second frame of colours.
  EXPECT_LT(run.block.canvasBytes, std::uint32_t{kSide * kSide} + (17u << 20));
  const DecodeResult d = decode(pict);
  ASSERT_EQ(d.status, pictOk);
  ASSERT_EQ(d.picture.kind, pictKindIndexed);
  for (int y = kFirst - 2; y < kFirst + 12; ++y) {
    const int i = kFirst + 9 - y; // the code's place
    for (int x = 0; x < 40; ++x) {
      const std::uint8_t want = i >= 0 && i < 10 && x < 3 * (i + 1) ? static_cast<std::uint8_t>(7 * i + 1) : 0;
      EXPECT_EQ(d.picture.rows[static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x)], want) << x << ", " << y;
    }
  }
}

// --- FFmpeg's own records ------------------------------------------------------

// An atom of a QuickTime movie by its path of types (each an atom inside
// the one before), as the body's bytes; empty when there is none.
Bytes movieAtom(const Bytes& movie, std::initializer_list<const char*> path) {
  std::size_t from = 0, to = movie.size();
  for (const char* type : path) {
    bool found = false;
    for (std::size_t at = from; !found && to - at >= 8;) {
      const std::size_t size = std::size_t{movie[at]} << 24 | std::size_t{movie[at + 1]} << 16 |
                               std::size_t{movie[at + 2]} << 8 | movie[at + 3];
      if (size < 8 || size > to - at) {
        return {};
      }
      if (std::memcmp(movie.data() + at + 4, type, 4) == 0) {
        from = at + 8;
        to = at + size;
        found = true;
      } else {
        at += size;
      }
    }
    if (!found) {
      return {};
    }
  }
  return Bytes(movie.begin() + static_cast<std::ptrdiff_t>(from), movie.begin() + static_cast<std::ptrdiff_t>(to));
}

std::uint32_t be32At(const Bytes& b, std::size_t at) {
  return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 | std::uint32_t{b.at(at + 2)} << 8 |
         b.at(at + 3);
}

// A picture's rows encoded by FFmpeg (run as a black box) into a movie of
// one frame, then the record holding that frame and FFmpeg's sample
// description as it wrote them (its colour table and atoms after the 86
// bytes), and FFmpeg's own decoding of the movie.
struct FfmpegRecord {
  Bytes pict, rgb;
  Bytes extensions; // the description's bytes after its 86
};

FfmpegRecord ffmpegRecord(const std::filesystem::path& dir, const char* encoder, const char* pixelFormat, int width,
                          int height, const Bytes& rgb) {
  const std::filesystem::path in = dir / "in.rgb", mov = dir / "out.mov", out = dir / "out.rgb";
  pictconv::testfiles::spit(in, rgb.data(), rgb.size());
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string encode = "ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + size + " -i " + in.string() +
                             " -frames:v 1 -c:v " + encoder + " -pix_fmt " + pixelFormat + " " + mov.string();
  const std::string decode = "ffmpeg -v error -y -i " + mov.string() + " -frames:v 1 -f rawvideo -pix_fmt rgb24 " +
                             out.string();
  if (std::system(encode.c_str()) != 0 || std::system(decode.c_str()) != 0) {
    ADD_FAILURE() << encode << "\n" << decode;
    return {};
  }
  const std::string movie = pictconv::testfiles::slurp(mov);
  const Bytes file(movie.begin(), movie.end());
  const Bytes stbl = movieAtom(file, {"moov", "trak", "mdia", "minf", "stbl"});
  const Bytes stsd = movieAtom(stbl, {"stsd"});
  const Bytes stsz = movieAtom(stbl, {"stsz"});
  const Bytes stco = movieAtom(stbl, {"stco"});
  if (stsd.size() < 8 + 86 || stsz.size() < 12 || stco.size() < 12 || be32At(stsd, 4) != 1) {
    ADD_FAILURE() << "no sample description and tables of one frame";
    return {};
  }
  const Bytes description(stsd.begin() + 8, stsd.begin() + 8 + be32At(stsd, 8));
  const std::uint32_t sample = be32At(stsz, 4) != 0 ? be32At(stsz, 4) : be32At(stsz, 12);
  const std::uint32_t offset = be32At(stco, 8);
  vexlor::test::QuickTimeParams q =
      vexlor::test::quickTimeParams(Bytes(file.begin() + offset, file.begin() + offset + sample), width, height);
  q.codec = be32At(description, 4);
  q.depth = static_cast<std::uint16_t>(description.at(82) << 8 | description.at(83));
  if (description.at(84) == 0 && description.at(85) == 0) {
    q.colourTable.assign(description.begin() + 86, description.end()); // with the atoms after the table
  }
  const std::string decoded = pictconv::testfiles::slurp(out);
  return {vexlor::test::buildQuickTimePict(q).bytes, Bytes(decoded.begin(), decoded.end()),
          Bytes(description.begin() + 86, description.end())};
}

// FFmpeg's smc description carries its colour table of 256 entries and a
// 'fiel' atom after it: the table is read by its size, and the picture
// comes out in FFmpeg's colours.
TEST(QuickTimeCodecs, FfmpegSmcRecordWithAtomsAfterItsTable) {
  if (!std::filesystem::exists("/usr/bin/ffmpeg")) {
    GTEST_SKIP() << "no ffmpeg (Debian's ffmpeg package encodes and decodes smc)";
  }
  const std::filesystem::path dir = pictconv::testfiles::freshTestDir("quicktime_smc");
  constexpr int w = 64, h = 48;
  Bytes rgb;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5),
                             static_cast<std::uint8_t>((x ^ y) * 9)});
    }
  }
  const FfmpegRecord r = ffmpegRecord(dir, "smc", "pal8", w, h, rgb);
  ASSERT_FALSE(r.pict.empty());
  ASSERT_EQ(r.rgb.size(), rgb.size());
  // The form the review found: a full table, then the atom.
  ASSERT_EQ(r.extensions.size(), 8 + 256 * 8 + 10u);
  EXPECT_EQ(Bytes(r.extensions.begin() + 6, r.extensions.begin() + 8), (Bytes{0, 255}));
  EXPECT_EQ(Bytes(r.extensions.end() - 6, r.extensions.end() - 2), (Bytes{'f', 'i', 'e', 'l'}));
  const DecodeResult d = decode(r.pict);
  ASSERT_EQ(d.status, pictOk);
  EXPECT_EQ(vexlor::test::rgbOf(d.picture), r.rgb);
  pictconv::testfiles::removeUnlessFailed(dir);
}

// --- TIFF ---------------------------------------------------------------------

// A file libtiff's writer fills in memory; what it complains of fails the
// test.
struct TiffSink {
  Bytes bytes;
  std::uint64_t at = 0;
  std::string complaints;
};

tmsize_t sinkRead(thandle_t handle, void* out, tmsize_t count) {
  auto* s = static_cast<TiffSink*>(handle);
  const std::uint64_t size = s->bytes.size();
  const std::uint64_t n = s->at >= size ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(count), size - s->at);
  if (n > 0) {
    std::memcpy(out, s->bytes.data() + s->at, n);
  }
  s->at += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t sinkWrite(thandle_t handle, void* in, tmsize_t count) {
  auto* s = static_cast<TiffSink*>(handle);
  const auto n = static_cast<std::size_t>(count);
  if (s->bytes.size() < s->at + n) {
    s->bytes.resize(s->at + n);
  }
  std::memcpy(s->bytes.data() + s->at, in, n);
  s->at += n;
  return count;
}

toff_t sinkSeek(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<TiffSink*>(handle);
  s->at = offset + (whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->bytes.size() : 0);
  return s->at;
}

int sinkClose(thandle_t) { return 0; }
toff_t sinkSize(thandle_t handle) { return static_cast<TiffSink*>(handle)->bytes.size(); }
int sinkMap(thandle_t, void**, toff_t*) { return 0; }
void sinkUnmap(thandle_t, void*, toff_t) {}

int sinkComplain(TIFF*, void* user, const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<TiffSink*>(user)->complaints += std::string(module != nullptr ? module : "") + ": " + text + "\n";
  return 1;
}

enum class TiffForm { rgb8, rgb16, palette8, bilevel, rgba8 };

const char* nameOf(TiffForm form) {
  switch (form) {
  case TiffForm::rgb8: return "RGB 8-bit";
  case TiffForm::rgb16: return "RGB 16-bit";
  case TiffForm::palette8: return "palette 8-bit";
  case TiffForm::bilevel: return "grey 1-bit min-is-white";
  case TiffForm::rgba8: return "RGBA 8-bit, unassociated alpha";
  }
  return "?";
}

// Strips of 5 rows and tiles of 16 x 16, the last of each only part filled.
constexpr int kTiffW = 20, kTiffH = 18;

std::uint8_t red(int x, int y) { return static_cast<std::uint8_t>(x * 12 + y); }
std::uint8_t green(int, int y) { return static_cast<std::uint8_t>(y * 14 + 3); }
std::uint8_t blue(int x, int y) { return static_cast<std::uint8_t>(x * y * 5); }
// Transparent in the first column, opaque in the second, between elsewhere.
std::uint8_t alpha(int x, int y) { return x == 0 ? 0 : x == 1 ? 255 : static_cast<std::uint8_t>(x * 13 + y * 29); }
std::uint8_t indexAt(int x, int y) { return static_cast<std::uint8_t>(x * 7 + y * 5); }
std::array<std::uint8_t, 3> paletteColour(unsigned i) {
  return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 3)};
}
bool inked(int x, int y) { return (x + 2 * y) % 3 == 0; }
// A 16-bit sample that shows as c: c x 257 with low bits that round away
// (taking the high byte would give c + 1 for c of 136 and more).
std::uint16_t wide(std::uint8_t c) { return static_cast<std::uint16_t>(c * 257 + (c < 255 ? 120 : 0)); }

// `count` pixels of row y from column x0, as libtiff's writer takes them.
Bytes tiffRow(TiffForm form, int y, int x0, int count) {
  Bytes row;
  if (form == TiffForm::bilevel) {
    row.assign(static_cast<std::size_t>((count + 7) / 8), 0);
    for (int i = 0; i < count; ++i) {
      if (inked(x0 + i, y)) {
        row[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
      }
    }
    return row;
  }
  for (int x = x0; x < x0 + count; ++x) {
    switch (form) {
    case TiffForm::rgb8: row.insert(row.end(), {red(x, y), green(x, y), blue(x, y)}); break;
    case TiffForm::rgba8: row.insert(row.end(), {red(x, y), green(x, y), blue(x, y), alpha(x, y)}); break;
    case TiffForm::palette8: row.push_back(indexAt(x, y)); break;
    case TiffForm::rgb16:
      for (const std::uint8_t c : {red(x, y), green(x, y), blue(x, y)}) {
        const std::uint16_t v = wide(c);
        std::uint8_t b[2];
        std::memcpy(b, &v, 2); // the writer takes the machine's order
        row.insert(row.end(), b, b + 2);
      }
      break;
    case TiffForm::bilevel: break;
    }
  }
  return row;
}

// What the decoder must deliver. Alpha goes over white as libtiff's RGBA
// reader premultiplies unassociated alpha, (c x a + 127) / 255, with white
// showing through the rest.
Bytes tiffShown(TiffForm form) {
  Bytes rgb;
  for (int y = 0; y < kTiffH; ++y) {
    for (int x = 0; x < kTiffW; ++x) {
      switch (form) {
      case TiffForm::rgb8:
      case TiffForm::rgb16: rgb.insert(rgb.end(), {red(x, y), green(x, y), blue(x, y)}); break;
      case TiffForm::rgba8:
        for (const unsigned c : {red(x, y), green(x, y), blue(x, y)}) {
          const unsigned a = alpha(x, y);
          rgb.push_back(static_cast<std::uint8_t>((c * a + 127) / 255 + 255 - a));
        }
        break;
      case TiffForm::palette8: {
        const auto c = paletteColour(indexAt(x, y));
        rgb.insert(rgb.end(), c.begin(), c.end());
        break;
      }
      case TiffForm::bilevel: rgb.insert(rgb.end(), 3, inked(x, y) ? 0 : 255); break;
      }
    }
  }
  return rgb;
}

struct TiffShape {
  TiffForm form = TiffForm::rgb8;
  std::uint16_t compression = COMPRESSION_NONE;
  bool predictor = false; // horizontal differencing
  bool tiled = false;
  int rowsPerStrip = 5;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  int tileSide = 16;
};

Bytes writeTiff(const TiffShape& shape) {
  TiffSink sink;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, sinkComplain, &sink);
  TIFFOpenOptionsSetWarningHandlerExtR(options, sinkComplain, &sink);
  TIFF* t = TIFFClientOpenExt("fixture", "w", &sink, sinkRead, sinkWrite, sinkSeek, sinkClose, sinkSize, sinkMap,
                              sinkUnmap, options);
  TIFFOpenOptionsFree(options);
  if (t == nullptr) {
    ADD_FAILURE() << "libtiff opens no file to write: " << sink.complaints;
    return {};
  }
  int samples = 1, bits = 8, photometric = PHOTOMETRIC_RGB;
  switch (shape.form) {
  case TiffForm::rgb8: samples = 3; break;
  case TiffForm::rgb16: samples = 3, bits = 16; break;
  case TiffForm::rgba8: samples = 4; break;
  case TiffForm::palette8: photometric = PHOTOMETRIC_PALETTE; break;
  case TiffForm::bilevel: bits = 1, photometric = PHOTOMETRIC_MINISWHITE; break;
  }
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t{kTiffW});
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t{kTiffH});
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (shape.orientation != ORIENTATION_TOPLEFT) {
    TIFFSetField(t, TIFFTAG_ORIENTATION, shape.orientation);
  }
  TIFFSetField(t, TIFFTAG_COMPRESSION, shape.compression);
  if (shape.predictor) {
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  if (shape.form == TiffForm::rgba8) {
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::array<std::vector<std::uint16_t>, 3> map;
  if (shape.form == TiffForm::palette8) {
    for (unsigned i = 0; i < 256; ++i) {
      const auto c = paletteColour(i);
      for (std::size_t k = 0; k < 3; ++k) {
        map[k].push_back(static_cast<std::uint16_t>(c[k] * 257));
      }
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  if (shape.tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, shape.tileSide);
    TIFFSetField(t, TIFFTAG_TILELENGTH, shape.tileSide);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, shape.rowsPerStrip);
  }
  if (shape.tiled) {
    const int side = shape.tileSide;
    for (int y0 = 0; y0 < kTiffH; y0 += side) {
      for (int x0 = 0; x0 < kTiffW; x0 += side) {
        Bytes tile;
        for (int y = y0; y < y0 + side; ++y) {
          const Bytes row = tiffRow(shape.form, y, x0, side);
          tile.insert(tile.end(), row.begin(), row.end());
        }
        EXPECT_EQ(TIFFWriteTile(t, tile.data(), static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), 0, 0),
                  static_cast<tmsize_t>(tile.size()));
      }
    }
  } else {
    for (int y = 0; y < kTiffH; ++y) {
      Bytes row = tiffRow(shape.form, y, 0, kTiffW);
      EXPECT_EQ(TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0), 1);
    }
  }
  TIFFClose(t);
  EXPECT_EQ(sink.complaints, "");
  return sink.bytes;
}

// The Compression tag of a little-endian TIFF's first directory set to
// another codec.
Bytes withCompressionTag(Bytes tiff, std::uint16_t compression) {
  const auto le16 = [&](std::size_t at) { return static_cast<unsigned>(tiff.at(at) | tiff.at(at + 1) << 8); };
  if (tiff.size() < 8 || tiff[0] != 'I') {
    ADD_FAILURE() << "not a little-endian TIFF";
    return {};
  }
  const std::size_t ifd = le16(4) | static_cast<std::size_t>(le16(6)) << 16;
  for (unsigned i = 0, n = le16(ifd); i < n; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (le16(entry) == TIFFTAG_COMPRESSION) {
      tiff.at(entry + 8) = static_cast<std::uint8_t>(compression);
      tiff.at(entry + 9) = static_cast<std::uint8_t>(compression >> 8);
      return tiff;
    }
  }
  ADD_FAILURE() << "no Compression tag";
  return {};
}

const struct {
  const char* name;
  std::uint16_t compression;
  bool predictor;
} kTiffCompressions[] = {
    {"none", COMPRESSION_NONE, false},
    {"PackBits", COMPRESSION_PACKBITS, false},
    {"LZW", COMPRESSION_LZW, false},
    {"Deflate", COMPRESSION_ADOBE_DEFLATE, false},
    {"Deflate, differenced", COMPRESSION_ADOBE_DEFLATE, true},
};

// Every form in every compression, in strips and in tiles, comes out as
// its colours.
TEST(QuickTimeCodecs, TiffPicturesComeOutInTheirColours) {
  for (const TiffForm form :
       {TiffForm::rgb8, TiffForm::rgb16, TiffForm::palette8, TiffForm::bilevel, TiffForm::rgba8}) {
    const Bytes want = tiffShown(form);
    for (const auto& c : kTiffCompressions) {
      if (c.predictor && form == TiffForm::bilevel) {
        continue; // differencing takes samples of 8 bits and more
      }
      for (const bool tiled : {false, true}) {
        SCOPED_TRACE(std::string(nameOf(form)) + ", " + c.name + (tiled ? ", tiles" : ", strips"));
        const Bytes tiff = writeTiff({form, c.compression, c.predictor, tiled});
        const DecodeResult d = decode(quickTime(tiff, kTiff, kTiffW, kTiffH));
        ASSERT_EQ(d.status, pictOk);
        // A palette comes as indexed, black and white as bilevel.
        EXPECT_EQ(d.picture.kind, form == TiffForm::palette8  ? pictKindIndexed
                                  : form == TiffForm::bilevel ? pictKindBilevel
                                                              : pictKindDirect);
        EXPECT_EQ(vexlor::test::rgbOf(d.picture), want);
      }
    }
  }
}

// A file stored bottom row first, and one of tiles of several rows,
// against the rows as shown.
TEST(QuickTimeCodecs, TiffOrientationAndTileRows) {
  const Bytes want = tiffShown(TiffForm::rgb8);
  Bytes flipped;
  const std::size_t row = 3 * std::size_t{kTiffW};
  for (int y = kTiffH - 1; y >= 0; --y) {
    flipped.insert(flipped.end(), want.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)),
                   want.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y + 1)));
  }
  const struct {
    const char* name;
    TiffShape shape;
    const Bytes& shown;
  } cases[] = {
      {"bottom-left strips", {.form = TiffForm::rgb8, .orientation = ORIENTATION_BOTLEFT}, flipped},
      {"bottom-left tiles", {.form = TiffForm::rgb8, .tiled = true, .orientation = ORIENTATION_BOTLEFT}, flipped},
      {"one strip", {.form = TiffForm::rgb8, .rowsPerStrip = kTiffH}, want},
      {"tiles taller than the picture", {.form = TiffForm::rgb8, .tiled = true, .tileSide = 32}, want},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult d = decode(quickTime(writeTiff(c.shape), kTiff, kTiffW, kTiffH));
    ASSERT_EQ(d.status, pictOk);
    EXPECT_EQ(d.picture.rows, c.shown);
  }
}

// The file with its directory moved before the image data, where libtiff's
// writer puts it after: for a file of one strip or tile whose directory
// holds all its values in its entries (no arrays beside it), in this
// machine's order.
Bytes directoryFirst(const Bytes& tiff) {
  const auto u16 = [](const std::uint8_t* p) { return std::uint32_t(p[0] | p[1] << 8); };
  const auto u32 = [&u16](const std::uint8_t* p) { return u16(p) | u16(p + 2) << 16; };
  const auto put32 = [](std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  };
  EXPECT_EQ(tiff[0], 'I'); // little-endian
  const std::uint32_t at = u32(tiff.data() + 4);
  const std::size_t bytes = 2 + 12 * std::size_t{u16(tiff.data() + at)} + 4;
  EXPECT_EQ(at + bytes, tiff.size()); // the directory is last, and alone
  Bytes out(tiff.begin(), tiff.begin() + 8);
  put32(out.data() + 4, 8);
  out.insert(out.end(), tiff.begin() + at, tiff.begin() + static_cast<std::ptrdiff_t>(at + bytes));
  for (std::size_t e = 8 + 2; e < 8 + bytes - 4; e += 12) {
    EXPECT_EQ(u32(out.data() + e + 4), 1u); // one value, in the entry
    if (const std::uint32_t tag = u16(out.data() + e); tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS) {
      put32(out.data() + e + 8, u32(out.data() + e + 8) + static_cast<std::uint32_t>(bytes));
    }
  }
  out.insert(out.end(), tiff.begin() + 8, tiff.begin() + at);
  return out;
}

// A file cut short, in its image data or in its directory, a description
// whose size is not the file's, and compressions libtiff has beyond the four
// (which the DLL's libtiff lacks or might), are refused.
TEST(QuickTimeCodecs, TiffRefusals) {
  const Bytes stripLast = directoryFirst(writeTiff({.form = TiffForm::bilevel, .rowsPerStrip = kTiffH}));
  const Bytes tileLast = directoryFirst(writeTiff({.form = TiffForm::bilevel, .tiled = true, .tileSide = 32}));
  const Bytes directoryLast = writeTiff({.form = TiffForm::rgb8, .compression = COMPRESSION_LZW});
  const std::size_t stripBytes = 3 * kTiffH;
  const std::size_t tileBytes = 4 * 32;
  const struct {
    const char* name;
    const Bytes& tiff;
    std::vector<std::size_t> cuts; // bytes cut from the end
  } files[] = {
      {"one strip after the directory", stripLast, {1, stripBytes / 2, stripBytes}},
      {"one tile after the directory", tileLast, {1, tileBytes / 2, tileBytes}},
      {"LZW strips, then the directory", directoryLast, {1, 20, directoryLast.size() / 2, directoryLast.size() - 8}},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(decode(quickTime(f.tiff, kTiff, kTiffW, kTiffH)).status, pictOk);
    for (const std::size_t cut : f.cuts) {
      SCOPED_TRACE(cut);
      const Bytes shorter(f.tiff.begin(), f.tiff.end() - static_cast<std::ptrdiff_t>(cut));
      testing::internal::CaptureStderr();
      EXPECT_NE(decode(quickTime(shorter, kTiff, kTiffW, kTiffH)).status, pictOk);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // libtiff's complaints are not printed
    }
    for (const auto& [w, h] :
         {std::pair{kTiffW + 1, kTiffH}, {kTiffW - 1, kTiffH}, {kTiffW, kTiffH + 1}, {kTiffW, kTiffH - 1}}) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
      EXPECT_NE(decode(quickTime(f.tiff, kTiff, w, h)).status, pictOk);
    }
  }
  // A codec libtiff has but the pictures never held, and one the plug-in's
  // libtiff is built without (a JPEG TIFF's tag over an uncompressed one's
  // strips: no writer here makes one).
  const Bytes fax = writeTiff({.form = TiffForm::bilevel, .compression = COMPRESSION_CCITTFAX4});
  const Bytes jpeg = withCompressionTag(writeTiff({.form = TiffForm::rgb8, .rowsPerStrip = 16}), COMPRESSION_JPEG);
  for (const Bytes* tiff : {&fax, &jpeg}) {
    SCOPED_TRACE(tiff == &fax ? "CCITT group 4" : "JPEG");
    ASSERT_FALSE(tiff->empty());
    EXPECT_NE(decode(quickTime(*tiff, kTiff, kTiffW, kTiffH)).status, pictOk);
  }
}

// Each allocation of a run failing in turn, libpng's and libtiff's
// included.
TEST(QuickTimeCodecs, EachFailingAllocationFailsTheRun) {
  {
    SCOPED_TRACE("tiff");
    const Bytes tiff = writeTiff({.form = TiffForm::rgba8, .compression = COMPRESSION_ADOBE_DEFLATE, .tiled = true});
    vexlor::test::expectEachFailingAllocationFailsTheRun(quickTime(tiff, kTiff, kTiffW, kTiffH), 0);
  }
  {
    SCOPED_TRACE("png");
    Bytes pixels(16 * 9 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<std::uint8_t>(i * 7);
    }
    vexlor::test::expectEachFailingAllocationFailsTheRun(quickTime(encodePng(16, 9, PNG_FORMAT_RGBA, pixels), kPng, 16, 9), 0);
  }
}

// ImageMagick, as a peer, reads the same pixels from the same TIFF files.
TEST(QuickTimeCodecs, ImageMagickReadsTheSameTiffPixels) {
  const std::filesystem::path convert = "/usr/bin/convert";
  if (!std::filesystem::exists(convert)) {
    GTEST_SKIP() << "no ImageMagick";
  }
  const std::filesystem::path dir = pictconv::testfiles::freshTestDir("quicktime_tiff");
  const TiffShape shapes[] = {
      {.form = TiffForm::rgb8, .compression = COMPRESSION_LZW, .tiled = true},
      {.form = TiffForm::palette8, .compression = COMPRESSION_PACKBITS},
      {.form = TiffForm::bilevel, .compression = COMPRESSION_ADOBE_DEFLATE, .tiled = true},
      {.form = TiffForm::rgb16, .compression = COMPRESSION_ADOBE_DEFLATE, .predictor = true},
  };
  for (const TiffShape& shape : shapes) {
    SCOPED_TRACE(nameOf(shape.form));
    const Bytes tiff = writeTiff(shape);
    const std::filesystem::path file = dir / "case.tif";
    const std::filesystem::path ppm = dir / "case.ppm";
    pictconv::testfiles::spit(file, tiff.data(), tiff.size());
    const std::string command = convert.string() + " " + file.string() + " -depth 8 ppm:" + ppm.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::istringstream theirs(pictconv::testfiles::slurp(ppm));
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    theirs >> magic >> width >> height >> maximum;
    theirs.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(width, kTiffW);
    ASSERT_EQ(height, kTiffH);
    ASSERT_EQ(maximum, 255);
    const Bytes pixels{std::istreambuf_iterator<char>(theirs), std::istreambuf_iterator<char>()};
    const DecodeResult ours = decode(quickTime(tiff, kTiff, kTiffW, kTiffH));
    ASSERT_EQ(ours.status, pictOk);
    EXPECT_EQ(pixels, vexlor::test::rgbOf(ours.picture));
  }
  pictconv::testfiles::removeUnlessFailed(dir);
}

} // namespace

namespace {

// A QuickTime record's mask region clips it, in the picture's coordinates:
// the left column of a 2 x 2 raw record is drawn, the right one left white;
// a mask of the whole frame changes nothing; a mask cut short is damage.
TEST(QuickTimeCodecs, TheMaskRegionClipsTheRecord) {
  const Bytes rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  const auto masked = [&](const Bytes& mask) {
    vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams(rgb, 2, 2);
    q.codec = kRaw;
    q.mask = mask;
    return decode(vexlor::test::buildQuickTimePict(q).bytes);
  };
  const auto rect = [](int top, int left, int bottom, int right) {
    return Bytes{0, 10, 0, static_cast<std::uint8_t>(top), 0, static_cast<std::uint8_t>(left), 0,
                 static_cast<std::uint8_t>(bottom), 0, static_cast<std::uint8_t>(right)};
  };
  const DecodeResult left = masked(rect(0, 0, 2, 1));
  ASSERT_EQ(left.status, pictOk);
  EXPECT_EQ(vexlor::test::rgbOf(left.picture), (Bytes{10, 20, 30, 255, 255, 255, 70, 80, 90, 255, 255, 255}));
  const DecodeResult whole = masked(rect(0, 0, 2, 2));
  ASSERT_EQ(whole.status, pictOk);
  EXPECT_EQ(vexlor::test::rgbOf(whole.picture), rgb);
  Bytes cut = rect(0, 0, 2, 2);
  cut[1] = 14; // four bytes of lines it does not hold
  cut.insert(cut.end(), {0, 0, 0, 0});
  EXPECT_NE(masked(cut).status, pictOk);
}

} // namespace
