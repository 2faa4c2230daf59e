// QuickTime JPEG pictures through the exports: streams from libjpeg's own
// encoder in CompressedQuickTime records must come out as libjpeg decodes
// them, into memory and into files; damaged streams and lying lengths must
// be refused.
#include "iface_support.h"
#include "support/jpeg_pictures.h"

namespace iface {
namespace {

using vexlor::test::BuiltQuickTime;
using vexlor::test::JpegColour;
using vexlor::test::JpegShape;
using vexlor::test::QuickTimeParams;

struct Read {
  std::int32_t header = 0;
  std::int32_t image = 0;
  FioImageHeader record{};
  std::vector<Rgb> palette;
  Bytes rows; // top row first, each the picture's row without padding
};

// Reads a whole picture through the exports, into memory or a file.
Read readPicture(const Bytes& file, bool toFile) {
  Read r;
  TempFile pict(file);
  r.header = api().readHeader(pict.handle(), &r.record, 1);
  if (r.header == 0) {
    return r;
  }
  if (r.record.bitsPerPixel == 8) {
    r.palette = paletteColours(r.record.hPalette);
    DeleteObject(r.record.hPalette);
  }
  const std::size_t stride = static_cast<std::uint16_t>(r.record.rowStride);
  const std::size_t height = static_cast<std::uint16_t>(r.record.imageHeight);
  const std::size_t rowBytes =
      static_cast<std::size_t>(r.record.imageWidth) * (r.record.bitsPerPixel == 8 ? 1 : 3);
  Bytes dib;
  if (toFile) {
    TempFile out;
    FioImageTarget t = fileTarget(out);
    r.image = api().readImg(pict.handle(), &t);
    _llseek(out.handle(), 0, 0);
    dib = readAt(out.handle(), static_cast<UINT>(stride * height));
  } else {
    HostBlock block(stride * height);
    FioImageTarget t = memoryTarget(block);
    r.image = api().readImg(pict.handle(), &t);
    dib = block.get();
  }
  if (r.image == 1 && dib.size() == stride * height) {
    for (std::size_t y = height; y-- > 0;) {
      r.rows.insert(r.rows.end(), dib.begin() + static_cast<std::ptrdiff_t>(y * stride),
                    dib.begin() + static_cast<std::ptrdiff_t>(y * stride + rowBytes));
    }
  }
  return r;
}

struct JpegCase {
  const char* name;
  JpegShape shape;
};

JpegShape shape(int w, int h, JpegColour colour, bool subsampled = true, bool progressive = false,
              int restartRows = 0) {
  JpegShape s;
  s.width = w;
  s.height = h;
  s.colour = colour;
  s.subsampled = subsampled;
  s.progressive = progressive;
  s.restartRows = restartRows;
  s.seed = static_cast<std::uint32_t>(w * 31 + h);
  return s;
}

const JpegCase kCases[] = {
    {"baseline 4:2:0", shape(64, 48, JpegColour::ycbcr)},
    {"baseline 4:4:4", shape(45, 30, JpegColour::ycbcr, false)},
    {"progressive 4:2:0", shape(70, 41, JpegColour::ycbcr, true, true)},
    {"greyscale", shape(33, 20, JpegColour::grey)},
    {"progressive greyscale", shape(20, 19, JpegColour::grey, true, true)},
    {"restart markers", shape(80, 64, JpegColour::ycbcr, true, false, 1)},
    {"RGB", shape(24, 17, JpegColour::rgb, false)},
    {"CMYK (Adobe)", shape(26, 18, JpegColour::cmyk, false)},
    {"one pixel", shape(1, 1, JpegColour::ycbcr)},
    // 3 x 3000 bytes a row: bands of ten rows, the last one short.
    {"wide, several bands", shape(3000, 25, JpegColour::ycbcr)},
};

class JpegReadTest : public PluginTest {};

std::vector<Rgb> greyRamp() {
  std::vector<Rgb> ramp;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    ramp.push_back(Rgb{v, v, v});
  }
  return ramp;
}

TEST_F(JpegReadTest, PixelsAreLibjpegsDecodeIntoMemoryAndFiles) {
  for (const JpegCase& c : kCases) {
    const Bytes jpeg = vexlor::test::encodeJpeg(c.shape);
    const Bytes expected = vexlor::test::referenceRows(jpeg, true);
    const bool grey = c.shape.colour == JpegColour::grey;
    for (bool stateOps : {false, true}) {
      for (bool placeholder : {true, false}) {
        QuickTimeParams q = vexlor::test::quickTimeParams(jpeg, c.shape.width, c.shape.height);
        q.stateOps = stateOps;
        q.placeholder = placeholder;
        const Bytes file = vexlor::test::buildQuickTimePict(q).bytes;
        for (bool toFile : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.name << (stateOps ? ", state opcodes" : "")
                                          << (placeholder ? ", placeholder" : "")
                                          << (toFile ? ", into a file" : ", into memory"));
          const Read r = readPicture(file, toFile);
          ASSERT_EQ(r.header, 1);
          EXPECT_EQ(r.record.imageWidth, c.shape.width);
          EXPECT_EQ(r.record.imageHeight, c.shape.height);
          EXPECT_EQ(r.record.bitsPerPixel, grey ? 8 : 24);
          EXPECT_EQ(r.record.imageType, grey ? 3 : 1);
          EXPECT_EQ(r.record.xDpi, 72);
          if (grey) {
            EXPECT_EQ(r.palette, greyRamp());
          }
          ASSERT_EQ(r.image, 1);
          EXPECT_TRUE(r.rows == expected) << "pixels differ from libjpeg's decode";
        }
      }
    }
  }
}

TEST_F(JpegReadTest, PaletteCallGivesTheGreyRampOfAGreyscaleJpeg) {
  const Bytes jpeg = vexlor::test::encodeJpeg(shape(12, 10, JpegColour::grey));
  TempFile pict(vexlor::test::buildQuickTimePict(vexlor::test::quickTimeParams(jpeg, 12, 10)).bytes);
  const HPALETTE palette = api().readPalette(pict.handle());
  const std::vector<Rgb> colours = paletteColours(palette);
  DeleteObject(palette);
  ASSERT_EQ(colours.size(), 256u);
  EXPECT_EQ(colours[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(colours[200], (Rgb{200, 200, 200}));
}

// A stop from the waiting callback ends a JPEG read as it ends any other.
TEST_F(JpegReadTest, StopAtRowEightKeepsRowsZeroToSevenAndPostsEscape) {
  const JpegShape s = shape(40, 20, JpegColour::ycbcr);
  const Bytes jpeg = vexlor::test::encodeJpeg(s);
  const Bytes expected = vexlor::test::referenceRows(jpeg, true);
  TempFile pict(vexlor::test::buildQuickTimePict(vexlor::test::quickTimeParams(jpeg, 40, 20)).bytes);
  FioImageHeader h{};
  ASSERT_EQ(api().readHeader(pict.handle(), &h, 0), 1);
  api().setWaitingCallback(recordingCallback);
  waitLog().stopAt = 8;
  TempFile out;
  FioImageTarget t = fileTarget(out);
  EXPECT_EQ(api().readImg(pict.handle(), &t), 0);
  EXPECT_EQ(drainChars(), std::vector<WPARAM>{0x1B});
  const std::size_t stride = 120;
  for (std::size_t row = 0; row < 8; ++row) {
    _llseek(out.handle(), static_cast<LONG>((19 - row) * stride), 0);
    const Bytes got = readAt(out.handle(), 120);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<std::ptrdiff_t>(row * 120)))
        << "row " << row;
  }
  // Rows 8 to 19 go to the file's first 12 rows, which were never written.
  _llseek(out.handle(), 0, 0);
  const Bytes unwritten = readAt(out.handle(), 12 * stride);
  EXPECT_EQ(unwritten, Bytes(12 * stride, 0));
}

struct Damage {
  const char* name;
  void (*apply)(QuickTimeParams& q);
};

// Each must be refused by the header call or the image call.
const Damage kDamage[] = {
    {"stream cut in the entropy data",
     [](QuickTimeParams& q) { q.data.resize(q.data.size() * 2 / 3); }},
    {"stream cut before its end marker", [](QuickTimeParams& q) { q.data.resize(q.data.size() - 2); }},
    {"stream cut in its header", [](QuickTimeParams& q) { q.data.resize(40); }},
    {"not a JPEG stream", [](QuickTimeParams& q) { q.data.assign(q.data.size(), 0x5A); }},
    {"garbage between entropy data and end marker",
     // More than the entropy decoder reads ahead, so that libjpeg sees them.
     [](QuickTimeParams& q) { q.data.insert(q.data.end() - 2, 16, 0x5A); }},
    {"frame height other than the picture's",
     [](QuickTimeParams& q) { q.data[vexlor::test::jpegFrameSizeOffset(q.data) + 1] ^= 0x01; }},
    {"frame height 0",
     [](QuickTimeParams& q) {
       const std::size_t at = vexlor::test::jpegFrameSizeOffset(q.data);
       q.data[at] = 0;
       q.data[at + 1] = 0;
     }},
    {"description wider than the frame", [](QuickTimeParams& q) { q.descWidth = q.width + 1; }},
    {"record shorter than its data", [](QuickTimeParams& q) { q.lengthDelta = -1; }},
    {"dataSize beyond the record", [](QuickTimeParams& q) { q.dataSizeDelta = 1; }},
    // The record and the description both claim more than the stream holds:
    // the read runs into the placeholder's bytes, which are no JPEG data.
    {"both lengths past the stream",
     [](QuickTimeParams& q) {
       q.lengthDelta = 64;
       q.dataSizeDelta = 64;
       q.data.resize(q.data.size() - 2);
     }},
    {"dataSize of 0", [](QuickTimeParams& q) { q.dataSizeDelta = -static_cast<std::int64_t>(q.data.size()); }},
    {"mask past the record", [](QuickTimeParams& q) { q.maskBytes = 8; q.lengthDelta = -8; }},
    {"codec rle", [](QuickTimeParams& q) { q.codec = 0x726C6520; }},
    {"UncompressedQuickTime", [](QuickTimeParams& q) { q.opcode = 0x8201; }},
};

TEST_F(JpegReadTest, DamagedStreamsAndLyingLengthsAreRefused) {
  const JpegShape s = shape(48, 32, JpegColour::ycbcr, true, false, 1);
  const Bytes jpeg = vexlor::test::encodeJpeg(s);
  for (const bool progressive : {false, true}) {
    JpegShape ps = s;
    ps.progressive = progressive;
    const Bytes stream = progressive ? vexlor::test::encodeJpeg(ps) : jpeg;
    for (const Damage& d : kDamage) {
      for (bool toFile : {false, true}) {
        SCOPED_TRACE(testing::Message() << d.name << (progressive ? ", progressive" : "")
                                        << (toFile ? ", into a file" : ", into memory"));
        QuickTimeParams q = vexlor::test::quickTimeParams(stream, s.width, s.height);
        d.apply(q);
        const Read r = readPicture(vexlor::test::buildQuickTimePict(q).bytes, toFile);
        EXPECT_TRUE(r.header == 0 || r.image == 0);
      }
    }
  }
}

// The same record with matte and mask data and a longer description: the
// data is found behind them.
TEST_F(JpegReadTest, MatteMaskAndDescriptionExtensionsAreSteppedOver) {
  const JpegShape s = shape(30, 22, JpegColour::ycbcr);
  const Bytes jpeg = vexlor::test::encodeJpeg(s);
  QuickTimeParams q = vexlor::test::quickTimeParams(jpeg, s.width, s.height);
  q.matteBytes = 40;
  q.maskBytes = 10;
  q.idExtraBytes = 12;
  const Read r = readPicture(vexlor::test::buildQuickTimePict(q).bytes, false);
  ASSERT_EQ(r.header, 1);
  ASSERT_EQ(r.image, 1);
  EXPECT_TRUE(r.rows == vexlor::test::referenceRows(jpeg, true));
}

// A stream may repeat its scans: past 500 (the figure libjpeg-turbo's tools
// use for untrusted input) it is refused, each a pass over every block;
// under it, read as libjpeg decodes it. A progressive photograph of 4000 x
// 3000 still reads: its stream fills its coefficient buffers. So do rows
// wider than any the picture's first bytes tell of.
TEST(JpegLimits, ScansAndCoefficientBuffersAreBoundedByTheStream) {
  struct Case {
    const char* name;
    JpegShape shape;
    bool reads;
  };
  JpegShape many = shape(16, 16, JpegColour::grey, false, true);
  many.approximation = 7; // 505 scans
  JpegShape fewer = many;
  fewer.approximation = 5; // 379 scans
  JpegShape photo = shape(4000, 3000, JpegColour::ycbcr, true, true);
  // Rows of 32760 bytes: with their PackBits room more than the 32 KiB
  // work buffer the picture's first bytes ask for.
  JpegShape wide = shape(10920, 4, JpegColour::ycbcr, false, false);
  const Case cases[] = {
      {"505 scans", many, false}, {"379 scans", fewer, true}, {"4000 x 3000", photo, true}, {"10920 wide", wide, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vexlor::test::JpegBytes jpeg = vexlor::test::encodeJpeg(c.shape);
    const Bytes pict =
        vexlor::test::buildQuickTimePict(vexlor::test::quickTimeParams(jpeg, c.shape.width, c.shape.height)).bytes;
    const Read r = readPicture(pict, false);
    EXPECT_EQ(r.header, 1);
    EXPECT_EQ(r.image, c.reads ? 1 : 0);
    if (c.reads) {
      EXPECT_TRUE(r.rows == vexlor::test::referenceRows(jpeg, true));
    }
  }
}

} // namespace
} // namespace iface
