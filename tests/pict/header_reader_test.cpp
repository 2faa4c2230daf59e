#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "pict/header_reader.h"
#include "support/pictures.h"

namespace {

using vexlor::test::BuiltPict;
using vexlor::test::buildPict;
using vexlor::test::PictForm;
using vexlor::test::PictOp;
using vexlor::test::PictParams;
using vexlor::test::pictParams;
using vexlor::test::poke16;

constexpr std::uint8_t kUntouched = 0x77;
constexpr std::uint32_t dpi(std::uint32_t d) { return d << 16; }

struct Parsed {
  PictStatus status = 0;
  PictImageInfo info{};
  std::uint32_t headerBytes = 0;
  std::array<std::uint8_t, 768> planes{};
};

// Parses the first n bytes of a stream from a heap block of exactly n bytes,
// and into planes of exactly 256 bytes each, so that the sanitizer sees any
// byte read past the stream or written past a plane.
Parsed parse(const std::vector<std::uint8_t>& bytes, std::size_t n = SIZE_MAX) {
  n = std::min(n, bytes.size());
  const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[n == 0 ? 1 : n]);
  std::memcpy(data.get(), bytes.data(), n);
  std::unique_ptr<std::uint8_t[]> planes[3];
  Parsed p;
  for (auto& plane : planes) {
    plane.reset(new std::uint8_t[256]);
    std::memset(plane.get(), kUntouched, 256);
  }
  p.info.redPlane = planes[0].get();
  p.info.greenPlane = planes[1].get();
  p.info.bluePlane = planes[2].get();
  p.status = pictParseHeader(data.get(), static_cast<std::uint32_t>(n), &p.info, &p.headerBytes);
  for (std::size_t k = 0; k < 3; ++k) {
    std::memcpy(p.planes.data() + 256 * k, planes[k].get(), 256);
  }
  p.info.redPlane = p.info.greenPlane = p.info.bluePlane = nullptr;
  return p;
}

std::array<std::uint8_t, 768> greyRamp() {
  std::array<std::uint8_t, 768> a{};
  for (std::size_t i = 0; i < 768; ++i) {
    a[i] = static_cast<std::uint8_t>(255 - i % 256);
  }
  return a;
}

TEST(PictBigEndian, ReadsAndWritesMostSignificantFirst) {
  const std::uint8_t in[4] = {0x12, 0x34, 0xAB, 0xCD};
  EXPECT_EQ(pictReadBE16(in), 0x1234);
  EXPECT_EQ(pictReadBE16(in + 2), 0xABCD);
  EXPECT_EQ(pictReadBE32(in), 0x1234ABCDu);
  std::uint8_t out[6] = {};
  pictWriteBE16(0xFFFF1234u, out); // only the low 16 bits are stored
  pictWriteBE32(0x89ABCDEFu, out + 2);
  const std::uint8_t want[6] = {0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(0, std::memcmp(out, want, 6));
}

// Every accepted form, built independently of the writer, read back to the
// values the format gives for it.
struct FormCase {
  const char* name;
  PictParams params;
  std::uint8_t kind;
  std::uint32_t rowBytes;
  std::uint8_t packed;
  std::uint8_t cmpSize, cmpCount;
  std::uint32_t hRes, vRes;
  std::uint32_t headerBytes;
};

PictParams with(PictParams s, void (*edit)(PictParams&)) {
  edit(s);
  return s;
}

TEST(PictHeaderReader, ReadsEveryAcceptedForm) {
  const std::vector<std::uint8_t> planes = vexlor::test::makePlanes(9);
  const FormCase cases[] = {
      {"bilevel packed", pictParams(1, 100, 50), 1, 13, 1, 1, 1, dpi(72), dpi(72), 594},
      {"bilevel unpacked", pictParams(1, 56, 3), 1, 7, 0, 1, 1, dpi(72), dpi(72), 594},
      {"bilevel 1000 at 300", with(pictParams(1, 1000, 2), [](PictParams& s) { s.hRes = s.vRes = 300u << 16; }),
       1, 125, 1, 1, 1, dpi(300), dpi(300), 594},
      {"indexed 600x300 at 300",
       with(pictParams(2, 600, 300), [](PictParams& s) { s.hRes = 300u << 16; s.vRes = 150u << 16; }),
       2, 600, 1, 8, 1, dpi(300), dpi(150), 2686},
      {"indexed unpacked", pictParams(2, 7, 2), 2, 7, 0, 8, 1, dpi(72), dpi(72), 2686},
      {"direct 70 wide", pictParams(3, 70, 5), 3, 210, 1, 8, 3, dpi(72), dpi(72), 634},
      {"direct 1 wide", pictParams(3, 1, 1), 3, 3, 1, 8, 3, dpi(72), dpi(72), 634},
      {"1-bit PixMap", with(pictParams(1, 20, 4), [](PictParams& s) { s.form = PictForm::pixmap1; s.hRes = 0x00960000; }),
       1, 3, 0, 1, 1, dpi(150), dpi(72), 564 + 90},
      {"1-bit PixMap packed",
       with(pictParams(1, 100, 4), [](PictParams& s) { s.form = PictForm::pixmap1; }), 1, 13, 1, 1, 1,
       dpi(72), dpi(72), 564 + 90},
      // Version 1 has no resolution of its own: 72 dpi whatever its picFrame says.
      {"version 1 unpacked",
       with(pictParams(1, 16, 3), [](PictParams& s) { s.form = PictForm::v1; s.hRes = s.vRes = 300u << 16; }),
       1, 2, 0, 1, 1, dpi(72), dpi(72), 524 + 11 + 1 + 28},
      {"version 1 opcode 0x98",
       with(pictParams(1, 16, 3), [](PictParams& s) { s.form = PictForm::v1; s.opcode = 0x98; }), 1, 2, 1,
       1, 1, dpi(72), dpi(72), 564},
  };
  for (FormCase c : cases) {
    SCOPED_TRACE(c.name);
    c.params.planes = planes;
    const BuiltPict b = buildPict(c.params);
    const Parsed p = parse(b.bytes);
    ASSERT_EQ(p.status, pictOk);
    EXPECT_EQ(p.headerBytes, c.headerBytes);
    EXPECT_EQ(p.headerBytes, b.at.firstRow);
    EXPECT_EQ(p.info.kind, c.kind);
    EXPECT_EQ(p.info.width, c.params.width);
    EXPECT_EQ(p.info.height, c.params.height);
    EXPECT_EQ(p.info.rowBytes, c.rowBytes);
    EXPECT_EQ(p.info.imageBytes, c.rowBytes * std::uint32_t(c.params.height));
    EXPECT_EQ(p.info.packed, c.packed);
    EXPECT_EQ(p.info.cmpSize, c.cmpSize);
    EXPECT_EQ(p.info.cmpCount, c.cmpCount);
    EXPECT_EQ(p.info.hRes, c.hRes);
    EXPECT_EQ(p.info.vRes, c.vRes);
    EXPECT_EQ(p.info.bandRowsTotal, std::uint32_t(c.params.height));
    EXPECT_EQ(p.info.bandRowsDone, 0u);
    if (c.kind == pictKindBilevel) {
      EXPECT_EQ(p.planes, greyRamp());
    } else if (c.kind == pictKindIndexed) {
      EXPECT_TRUE(std::equal(planes.begin(), planes.end(), p.planes.begin()));
    } else {
      EXPECT_TRUE(std::all_of(p.planes.begin(), p.planes.end(), [](auto v) { return v == kUntouched; }));
    }
  }
}

// State and annotation opcodes before the pixel record are stepped over by
// their lengths, in any order and number.
TEST(PictHeaderReader, OpcodesBeforeThePixelsAreSteppedOver) {
  struct Case {
    const char* name;
    PictForm form;
    std::vector<PictOp> ops;
    std::uint16_t longBytes;
    PictStatus status;
    std::uint32_t headerBytes;
  };
  using O = PictOp;
  const std::uint32_t bare = 594 - 12; // the bilevel header without its Clip
  const Case cases[] = {
      {"none", PictForm::bitmap, {}, 6, pictOk, bare},
      {"all in order", PictForm::bitmap, {O::shortComment, O::longComment, O::defHilite, O::clip}, 6, pictOk,
       bare + 4 + 12 + 2 + 12},
      {"comments and clip", PictForm::bitmap, {O::shortComment, O::longComment, O::clip}, 6, pictOk,
       bare + 4 + 12 + 12},
      {"odd long comment has no pad", PictForm::bitmap, {O::longComment}, 5, pictOk, bare + 11},
      {"empty long comment", PictForm::bitmap, {O::longComment}, 0, pictOk, bare + 6},
      {"defhilite alone", PictForm::bitmap, {O::defHilite}, 6, pictOk, bare + 2},
      {"clip before defhilite", PictForm::bitmap, {O::clip, O::defHilite}, 6, pictOk, bare + 12 + 2},
      {"long before short", PictForm::bitmap, {O::longComment, O::shortComment}, 6, pictOk, bare + 12 + 4},
      {"two short comments", PictForm::bitmap, {O::shortComment, O::shortComment}, 6, pictOk, bare + 8},
      {"two clips", PictForm::bitmap, {O::clip, O::clip}, 6, pictOk, bare + 24},
      {"indexed with comments", PictForm::indexed, {O::shortComment, O::longComment, O::defHilite, O::clip}, 6,
       pictOk, 2686 + 4 + 12 + 2},
      {"version 1 comments and clip", PictForm::v1, {O::shortComment, O::longComment, O::clip}, 6, pictOk,
       524 + 3 + 11 + 11 + 1 + 28},
      {"version 1 bare", PictForm::v1, {}, 6, pictOk, 524 + 1 + 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictParams s = pictParams(1, 100, 50);
    s.form = c.form;
    s.ops = c.ops;
    s.longCommentBytes = c.longBytes;
    const Parsed p = parse(buildPict(s).bytes);
    EXPECT_EQ(p.status, c.status);
    if (c.status == pictOk) {
      EXPECT_EQ(p.headerBytes, c.headerBytes);
      EXPECT_EQ(p.info.width, 100);
      EXPECT_EQ(p.info.height, 50);
    }
  }
}

// A run of opcodes as Mac programs write them ahead of the pixels, every
// length form of the table, each with the header length it must give; and
// what is still refused, with the status that says why.
TEST(PictHeaderReader, OpcodeTableLengthsAndRefusals) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> ops;
    PictStatus status;
    bool walks = false;
  };
  const Case cases[] = {
      {"text font, size, face and mode",
       {0x00, 0x03, 0x00, 0x15, 0x00, 0x0D, 0x00, 0x0C, 0x00, 0x04, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01}, pictOk},
      {"pen size, mode and pattern",
       {0x00, 0x07, 0, 1, 0, 1, 0x00, 0x08, 0x00, 0x08, 0x00, 0x09, 1, 2, 3, 4, 5, 6, 7, 8}, pictOk},
      {"colours, origin, hilite",
       {0x00, 0x0E, 0, 0, 0, 33, 0x00, 0x0F, 0, 0, 0, 30, 0x00, 0x1A, 1, 2, 3, 4, 5, 6, 0x00, 0x1B, 1, 2, 3, 4, 5,
        6, 0x00, 0x0C, 0, 0, 0, 0, 0x00, 0x1C, 0x00, 0x1D, 0, 0, 0, 0, 0, 0, 0x00, 0x1E, 0x00, 0x00},
       pictOk},
      {"font name, word length", {0x00, 0x2C, 0x00, 0x05, 0, 3, 3, 'a', 'b', 0x00, 0x00, 0x11, 0x02, 0xFF},
       pictOk},
      {"odd word length padded", {0x00, 0x2C, 0x00, 0x03, 1, 2, 3, 0x00, 0x00, 0x1E}, pictOk},
      {"reserved 0x00D0, long length", {0x00, 0xD0, 0, 0, 0, 2, 9, 9}, pictOk},
      {"reserved 0x8100, long length", {0x81, 0x00, 0, 0, 0, 0}, pictOk},
      {"reserved 0x0200, four bytes", {0x02, 0x00, 1, 2, 3, 4}, pictOk},
      {"reserved 0x00B5, 0x8005: none", {0x00, 0xB5, 0x80, 0x05}, pictOk},
      {"a second HeaderOp", {0x0C, 0x00, 0xFF, 0xFE, 0, 0, 0, 0x48, 0, 0, 0, 0x48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       pictOk},
      // Lines, shapes and text are drawn on a canvas: the whole stream says
      // what the picture is.
      {"line", {0x00, 0x20, 0, 0, 0, 0, 0, 5, 0, 5}, pictOk, true},
      {"short line from", {0x00, 0x23, 1, 1}, pictOk, true},
      {"text", {0x00, 0x28, 0, 10, 0, 10, 1, 'x'}, pictOk, true},
      {"paint rect", {0x00, 0x31, 0, 0, 0, 0, 0, 5, 0, 5}, pictOk, true},
      {"frame same oval", {0x00, 0x58}, pictOk, true},
      {"paint region", {0x00, 0x81, 0x00, 0x0A, 0, 0, 0, 0, 0, 5, 0, 5}, pictOk, true},
      // Pixel patterns, stepped over by the length their data gives: an RGB
      // colour (type 2), or an 8 x 8 1-bit PixMap with a two-entry table
      // and its 8 unpacked rows (type 1).
      {"pen pixel pattern, RGB", {0x00, 0x13, 0x00, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF, 0, 0, 0, 0}, pictOk},
      {"fill pixel pattern, 1-bit PixMap",
       {0x00, 0x14, 0x00, 0x01, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55,
        0x80, 0x01, 0, 0, 0, 0, 0, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x48, 0, 0, 0, 0x48, 0, 0,
        0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 0, 0, 0, 0,
        0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
       pictOk},
      {"pixel pattern of no known type", {0x00, 0x12, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 0}, pictErrHdrDamaged},
      {"compressed QuickTime cut short", {0x82, 0x00, 0, 0, 0, 4, 0, 0, 0, 0}, pictErrHdrDamaged},
      {"uncompressed QuickTime", {0x82, 0x01, 0, 0, 0, 4, 0, 0, 0, 0}, pictErrQuickTime},
      {"end before any pixels", {0x00, 0xFF}, pictErrPixelOp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
      PictParams s = pictParams(kind, 30, 4);
      const std::uint32_t plain = static_cast<std::uint32_t>(buildPict(s).at.firstRow);
      s.ops = {PictOp::shortComment, PictOp::raw, PictOp::clip};
      s.rawOps = c.ops;
      const Parsed p = parse(buildPict(s).bytes);
      EXPECT_EQ(p.status, c.status) << int(kind);
      EXPECT_EQ(p.info.walk, c.walks ? 1 : 0) << int(kind);
      if (c.status == pictOk) {
        if (!c.walks) {
          EXPECT_EQ(p.headerBytes, plain + 4 + c.ops.size()) << int(kind);
        }
        EXPECT_EQ(p.info.width, 30);
        EXPECT_EQ(p.info.height, 4);
      }
    }
  }
}

// The format's own rejections, and the fields the reader takes from where
// the format says.
TEST(PictHeaderReader, FieldsAndRejections) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    void (*setUp)(PictParams&);
    void (*damage)(BuiltPict&);
    PictStatus status;
    void (*check)(const Parsed&);
  };
  const auto none = [](PictParams&) {};
  const auto intact = [](BuiltPict&) {};
  const auto nothing = [](const Parsed&) {};
  const Case cases[] = {
      {"version word 0x02FE", 2, none, [](BuiltPict& b) { poke16(b.bytes, 524, 0x02FE); }, pictErrHdrVersion,
       nothing},
      {"bytes 0x11 0x00", 1, none, [](BuiltPict& b) { poke16(b.bytes, 522, 0x1100); }, pictErrHdrFormat, nothing},
      {"no VersionOp", 1, none, [](BuiltPict& b) { poke16(b.bytes, 522, 0x0000); }, pictErrHdrFormat, nothing},
      {"DefHilite instead of HeaderOp", 3, none, [](BuiltPict& b) { poke16(b.bytes, 526, 0x001E); },
       pictErrHdrFormat, nothing},
      {"drawing where the pixels begin", 1, [](PictParams& s) { s.opcode = 0x0031; }, intact, pictOk,
       [](const Parsed& p) { EXPECT_EQ(p.info.walk, 1); }},
      // Version 1 reads a BitMap record alone: another opcode where it stands
      // would give a size made of the bytes behind it. A drawing is composed
      // on the picFrame.
      {"version 1 drawing where the bitmap stands", 1, [](PictParams& s) { s.form = PictForm::v1; s.opcode = 0x42; },
       intact, pictOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.info.walk, 1);
         EXPECT_EQ(p.info.width, 70); // the picFrame
         EXPECT_EQ(p.info.height, 3);
         EXPECT_EQ(p.info.hRes, 72u << 16);
       }},
      {"version 1 unknown opcode where the bitmap stands", 1,
       [](PictParams& s) { s.form = PictForm::v1; s.opcode = 0xC0; }, intact, pictErrPixelOp, nothing},
      {"no pixel record before the end", 1, [](PictParams& s) { s.opcode = 0x00FF; }, intact, pictErrPixelOp,
       nothing},
      // RGBFgCol's six bytes take the region's size and bounding box; the
      // rest reads as TxFont. With no Clip before it, the PixMap's bounds
      // give the size.
      {"colour opcode first", 2, none, [](BuiltPict& b) { poke16(b.bytes, b.at.clip, 0x001A); }, pictOk,
       [](const Parsed& p) { EXPECT_EQ(p.info.width, 70); EXPECT_EQ(p.info.height, 3); }},
      {"indexed without clip takes its bounds", 2, [](PictParams& s) { s.ops = {}; }, intact, pictOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.info.width, 70);
         EXPECT_EQ(p.info.height, 3);
         EXPECT_EQ(p.headerBytes, 2686u - 12u);
       }},
      {"indexed with clip further back takes its bounds", 2,
       [](PictParams& s) { s.ops = {PictOp::clip, PictOp::defHilite}; },
       [](BuiltPict& b) { poke16(b.bytes, b.at.clip + 10, 7); }, pictOk,
       [](const Parsed& p) { EXPECT_EQ(p.info.width, 70); }},
      {"indexed cmpSize 4", 2, [](PictParams& s) { s.cmpSize = 4; }, intact, pictErrCmpSize, nothing},
      {"direct cmpSize 5", 3, [](PictParams& s) { s.cmpSize = 5; }, intact, pictErrCmpSize, nothing},
      // A PixMap of several components under PackBitsRect is no kind we read.
      {"PackBitsRect with cmpCount 3", 2, [](PictParams& s) { s.cmpCount = 3; }, intact, pictErrPixelOp, nothing},
      {"direct rowBytes 0x8118", 3, [](PictParams& s) { s.rowBytesField = 0x8118; }, intact, pictOk,
       [](const Parsed& p) { EXPECT_EQ(p.info.rowBytes, 210u); }},
      {"direct rowBytes 0x8119 divides first", 3, [](PictParams& s) { s.rowBytesField = 0x8119; }, intact, pictOk,
       [](const Parsed& p) { EXPECT_EQ(p.info.rowBytes, 210u); }},
      {"direct rowBytes without PixMap bit", 3, [](PictParams& s) { s.rowBytesField = 0x0118; }, intact, pictOk,
       [](const Parsed& p) { EXPECT_EQ(p.info.rowBytes, 210u); }},
      // DirectBitsRect never carries a colour table, and its planes are
      // counted by cmpCount: a count that is neither 3 nor 4 splits every
      // row wrongly, so it is refused rather than read as three planes.
      {"direct cmpCount 1", 3, [](PictParams& s) { s.cmpCount = 1; }, intact, pictErrPixelForm, nothing},
      {"colour word 0xABCD gives 0xAB", 2, none,
       [](BuiltPict& b) {
         poke16(b.bytes, b.at.ctEntries + 2, 0xABCD);
         poke16(b.bytes, b.at.ctEntries + 8 * 255 + 6, 0x01FF);
       },
       pictOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.planes[0], 0xAB);
         EXPECT_EQ(p.planes[767], 0x01);
       }},
      {"ctSize 15", 2, [](PictParams& s) { s.ctEntries = 16; }, intact, pictOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.headerBytes, 2686u - 2048u + 8u + 15u * 8u);
         for (std::size_t k = 0; k < 3; ++k) {
           for (std::size_t i = 0; i < 256; ++i) {
             EXPECT_EQ(p.planes[256 * k + i], i < 16 ? i : kUntouched) << k << " " << i;
           }
         }
       }},
      {"empty colour table", 2, [](PictParams& s) { s.ctEntries = 0; }, intact, pictOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.headerBytes, 2686u - 2048u);
         EXPECT_EQ(p.planes[0], kUntouched);
       }},
      // Later bands: the first band's rows come from bounds, or from dstRect
      // in the 1-bit PixMap and version 1 records.
      {"indexed first band", 2, [](PictParams& s) { s.bandRows = {2, 1}; }, intact, pictOk,
       [](const Parsed& p) { EXPECT_EQ(p.info.bandRowsTotal, 2u); EXPECT_EQ(p.info.height, 3); }},
      {"direct first band", 3, [](PictParams& s) { s.bandRows = {1, 2}; }, intact, pictOk,
       [](const Parsed& p) { EXPECT_EQ(p.info.bandRowsTotal, 1u); EXPECT_EQ(p.info.height, 3); }},
      // A band: bounds, srcRect and dstRect its two rows; the later bands
      // are the whole stream's to tell.
      {"bitmap band from bounds", 1, none,
       [](BuiltPict& b) {
         for (const std::size_t rect : {b.at.bounds, b.at.dstRect - 8, b.at.dstRect}) {
           poke16(b.bytes, rect + 4, 2);
         }
       },
       pictOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.info.bandRowsTotal, 2u);
         EXPECT_EQ(p.info.height, 3);
         EXPECT_EQ(p.info.walk, 1);
       }},
      // A dstRect other than the bounds places the record: the picture is
      // composed, which only the whole stream can tell.
      {"1-bit PixMap drawn into fewer rows", 1, [](PictParams& s) { s.form = PictForm::pixmap1; },
       [](BuiltPict& b) { poke16(b.bytes, b.at.dstRect + 4, 1); }, pictOk,
       [](const Parsed& p) { EXPECT_EQ(p.info.walk, 1); EXPECT_EQ(p.info.height, 3); }},
      {"version 1 band from dstRect", 1, [](PictParams& s) { s.form = PictForm::v1; },
       [](BuiltPict& b) { poke16(b.bytes, b.at.dstRect + 4, 1); }, pictOk,
       [](const Parsed& p) { EXPECT_EQ(p.info.walk, 1); EXPECT_EQ(p.info.height, 3); }},
      // Version 1 is placed on its frame as version 2 is: a BitMap of other
      // bounds, or under a Clip narrower than the frame, is composed there.
      {"version 1 bounds other than the frame", 1, [](PictParams& s) { s.form = PictForm::v1; },
       [](BuiltPict& b) { poke16(b.bytes, 514 + 4, 5); }, pictOk,
       [](const Parsed& p) { EXPECT_EQ(p.info.walk, 1); EXPECT_EQ(p.info.height, 5); EXPECT_EQ(p.info.width, 70); }},
      {"version 1 under a narrower clip", 1,
       [](PictParams& s) { s.form = PictForm::v1; s.ops = {PictOp::shortComment, PictOp::clip}; },
       [](BuiltPict& b) { poke16(b.bytes, b.at.clip + 1 + 8, 30); }, pictOk,
       [](const Parsed& p) { EXPECT_EQ(p.info.walk, 1); EXPECT_EQ(p.info.width, 70); }},
      // The frame is the picture's size; a Clip smaller than it clips the
      // record, which is then composed.
      {"indexed under a smaller clip", 2, none,
       [](BuiltPict& b) { poke16(b.bytes, b.at.clip + 10, 7); poke16(b.bytes, b.at.clip + 8, 2); }, pictOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.info.walk, 1);
         EXPECT_EQ(p.info.width, 70);
         EXPECT_EQ(p.info.height, 3);
       }},
      // Only the extended header (version word -2) gives the frame and the
      // resolution; any other version word means the picFrame at 72 dpi.
      {"original header: the picFrame", 3, [](PictParams& s) { s.hRes = s.vRes = 144u << 16; },
       [](BuiltPict& b) {
         poke16(b.bytes, b.at.headerOp + 2, 0xFFFF);
         poke16(b.bytes, 514 + 4, 3);
         poke16(b.bytes, 514 + 6, 70);
         poke16(b.bytes, b.at.headerOp + 2 + 12 + 6, 0xFF00); // a Fixed box, not a frame
       },
       pictOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.info.walk, 0);
         EXPECT_EQ(p.info.width, 70);
         EXPECT_EQ(p.info.height, 3);
         EXPECT_EQ(p.info.hRes, 72u << 16);
       }},
      {"original header, version word 0", 2, none,
       [](BuiltPict& b) {
         poke16(b.bytes, b.at.headerOp + 2, 0x0000);
         poke16(b.bytes, 514 + 6, 70);
       },
       pictOk, [](const Parsed& p) { EXPECT_EQ(p.info.width, 70); EXPECT_EQ(p.info.hRes, 72u << 16); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictParams s = pictParams(c.kind, 70, 3);
    c.setUp(s);
    BuiltPict b = buildPict(s);
    c.damage(b);
    const Parsed p = parse(b.bytes);
    EXPECT_EQ(p.status, c.status);
    if (p.status == pictOk) {
      c.check(p);
    }
  }
}

// Every header cut short, at every length, is refused and read no further
// than it was given; given whole, with nothing after it, it is read.
TEST(PictHeaderReaderMends, ReadsNothingPastTheBytesGiven) {
  std::vector<PictParams> pictures = {pictParams(1, 100, 2), pictParams(2, 9, 2), pictParams(3, 5, 2)};
  pictures.push_back(pictParams(1, 20, 2));
  pictures.back().form = PictForm::pixmap1;
  pictures.push_back(pictParams(1, 20, 2));
  pictures.back().form = PictForm::v1;
  pictures.back().ops = {PictOp::shortComment, PictOp::longComment, PictOp::clip};
  pictures.push_back(pictParams(1, 100, 2));
  pictures.back().ops = {PictOp::shortComment, PictOp::longComment, PictOp::defHilite, PictOp::clip};
  for (const PictParams& s : pictures) {
    const BuiltPict b = buildPict(s);
    const std::size_t header = b.at.firstRow;
    for (std::size_t n = 0; n < header; ++n) {
      const Parsed p = parse(b.bytes, n);
      ASSERT_EQ(p.status, pictErrHdrDamaged) << "form " << int(s.form) << " cut at " << n;
    }
    const Parsed whole = parse(b.bytes, header);
    EXPECT_EQ(whole.status, pictOk);
    EXPECT_EQ(whole.headerBytes, header);
  }
}

// Sizes in the stream that would carry the reader past the end of the bytes
// (or before their start), colour tables bigger than the planes, and
// geometries the later steps cannot hold: all refused with one status.
TEST(PictHeaderReaderMends, DamagedHeadersAreRefused) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    void (*setUp)(PictParams&);
    void (*damage)(BuiltPict&);
  };
  const auto none = [](PictParams&) {};
  const auto intact = [](BuiltPict&) {};
  using O = PictOp;
  const Case cases[] = {
      {"long comment past the end", 1, [](PictParams& s) { s.ops = {O::longComment}; },
       [](BuiltPict& b) { poke16(b.bytes, 552 + 4, 0x7FFF); }},
      {"long comment negative", 1, [](PictParams& s) { s.ops = {O::longComment}; },
       [](BuiltPict& b) { poke16(b.bytes, 552 + 4, 0x8000); }},
      {"region past the end", 2, none, [](BuiltPict& b) { poke16(b.bytes, b.at.clip + 2, 0x7FFF); }},
      {"region negative", 2, none, [](BuiltPict& b) { poke16(b.bytes, b.at.clip + 2, 0xFFF0); }},
      // A region's size word counts itself and its bounding box: one
      // shorter is damage, as it is to every later pass over the picture.
      {"region shorter than its bounding box", 2, none, [](BuiltPict& b) { poke16(b.bytes, b.at.clip + 2, 8); }},
      {"region of size 0", 1, none, [](BuiltPict& b) { poke16(b.bytes, b.at.clip + 2, 0); }},
      {"version 1 comment past the end", 1,
       [](PictParams& s) { s.form = PictForm::v1; s.ops = {O::longComment}; },
       [](BuiltPict& b) { poke16(b.bytes, 524 + 3, 0x7FFF); }},
      {"version 1 region negative", 1, [](PictParams& s) { s.form = PictForm::v1; },
       [](BuiltPict& b) { poke16(b.bytes, b.at.clip + 1, 0x8000); }},
      // 257 entries are present: only the ctSize test keeps them out of the planes.
      {"ctSize 256", 2, [](PictParams& s) { s.ctEntries = 257; }, intact},
      {"ctSize 0x7FFF", 2, none, [](BuiltPict& b) { poke16(b.bytes, b.at.ctSize, 0x7FFF); }},
      {"ctSize -2", 2, none, [](BuiltPict& b) { poke16(b.bytes, b.at.ctSize, 0xFFFE); }},
      {"colour table past the end", 2, [](PictParams& s) { s.ctEntries = 200; },
       [](BuiltPict& b) { poke16(b.bytes, b.at.ctSize, 255); }},
      {"bitmap rowBytes 0", 1, [](PictParams& s) { s.rowBytesField = 0; }, intact},
      {"version 1 rowBytes 0", 1, [](PictParams& s) { s.form = PictForm::v1; s.rowBytesField = 0; }, intact},
      {"version 1 rowBytes negative", 1, [](PictParams& s) { s.form = PictForm::v1; s.rowBytesField = 0x8002; },
       intact},
      {"PixMap rowBytes 0", 2, [](PictParams& s) { s.rowBytesField = 0x8000; }, intact},
      {"direct rowBytes 0", 3, [](PictParams& s) { s.rowBytesField = 0x8003; }, intact},
      {"direct rows shorter than three planes", 3, [](PictParams& s) { s.rowBytesField = 0x8000 | (69 * 4); },
       intact},
      {"bitmap width 0", 1, none, [](BuiltPict& b) { poke16(b.bytes, 540 + 6, 0); }},
      {"bitmap height negative", 1, none, [](BuiltPict& b) { poke16(b.bytes, 540, 5); }},
      {"direct width negative", 3, none, [](BuiltPict& b) { poke16(b.bytes, 540 + 2, 100); }},
      {"version 1 width 0", 1, [](PictParams& s) { s.form = PictForm::v1; },
       [](BuiltPict& b) { poke16(b.bytes, 514 + 6, 0); poke16(b.bytes, b.at.bounds + 6, 0); }},
      {"1-bit PixMap height 0", 1, [](PictParams& s) { s.form = PictForm::pixmap1; },
       [](BuiltPict& b) { poke16(b.bytes, b.at.bounds + 4, 0); }},
      {"indexed without clip, empty bounds", 2, [](PictParams& s) { s.ops = {}; },
       [](BuiltPict& b) { poke16(b.bytes, b.at.bounds + 6, 0); }},
      {"opcode length past the end", 2, [](PictParams& s) { s.ops = {PictOp::raw}; s.rawOps = {0x00, 0xD0, 0xFF, 0xFF, 0xFF, 0xF0}; },
       intact},
      {"word length negative", 2, [](PictParams& s) { s.ops = {PictOp::raw}; s.rawOps = {0x00, 0x2C, 0x80, 0x00}; },
       intact},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictParams s = pictParams(c.kind, 70, 3);
    c.setUp(s);
    BuiltPict b = buildPict(s);
    c.damage(b);
    // The header alone: whatever lies past it would be rows.
    b.bytes.resize(std::min(b.bytes.size(), b.at.firstRow));
    EXPECT_EQ(parse(b.bytes).status, pictErrHdrDamaged);
  }
}

} // namespace

namespace {

using vexlor::test::otherParams;

// The forms other writers use: each delivered as one of the three kinds,
// with its stored row length, packing and conversion.
TEST(PictHeaderReaderForms, ReadsTheFormsOfOtherWriters) {
  struct Case {
    const char* name;
    PictParams params;
    std::uint8_t kind, rowForm;
    std::uint32_t rowBytes, storedRowBytes;
    std::uint8_t packed;
    std::uint32_t recordBytes; // from the pixel opcode to the first row
  };
  const auto edit = [](PictParams s, auto change) {
    change(s);
    return s;
  };
  // opcode 2, rowBytes..pmReserved 46, colour table 8 + 8n, srcRect, dstRect, mode 18
  const auto indexedRecord = [](std::uint32_t n) { return 2u + 46u + 8u + 8u * n + 18u; };
  const std::uint32_t direct = 70;
  const Case cases[] = {
      {"2-bit, 40 wide", otherParams(PictForm::indexed2, 40, 3), 2, pictRowsIndex2, 40, 10, 1, indexedRecord(4)},
      {"2-bit, 28 wide: rows of 8 bytes packed", otherParams(PictForm::indexed2, 28, 3), 2, pictRowsIndex2, 28, 8, 1,
       indexedRecord(4)},
      {"4-bit, rows of 7 bytes unpacked", edit(otherParams(PictForm::indexed4, 14, 3), [](PictParams& s) {
         s.rowBytes = 7;
         s.opcode = pict::kOpPackBitsRect;
       }), 2, pictRowsIndex4, 14, 7, 0, indexedRecord(16)},
      {"2-bit, 20 wide under PackBitsRect", edit(otherParams(PictForm::indexed2, 20, 3), [](PictParams& s) {
         s.opcode = pict::kOpPackBitsRect;
       }), 2, pictRowsIndex2, 20, 6, 0, indexedRecord(4)},
      {"4-bit, 3 wide", otherParams(PictForm::indexed4, 3, 2), 2, pictRowsIndex4, 3, 2, 0, indexedRecord(16)},
      {"4-bit, 16 wide", otherParams(PictForm::indexed4, 16, 2), 2, pictRowsIndex4, 16, 8, 1, indexedRecord(16)},
      {"16-bit, 3 wide", otherParams(PictForm::direct16, 3, 2), 3, pictRowsRgb555, 9, 6, 0, direct},
      {"16-bit, 4 wide", otherParams(PictForm::direct16, 4, 2), 3, pictRowsRgb555, 12, 8, 1, direct},
      {"16-bit packType 1", edit(otherParams(PictForm::direct16, 40, 2), [](PictParams& s) { s.packType = 1; }),
       3, pictRowsRgb555, 120, 80, 0, direct},
      {"alpha planes", otherParams(PictForm::direct32a, 70, 2), 3, pictRowsArgbPlanes, 210, 280, 1, direct},
      {"packType 1", otherParams(PictForm::xrgb, 70, 2), 3, pictRowsXrgb, 210, 280, 0, direct},
      {"packType 2", otherParams(PictForm::rgb, 70, 2), 3, pictRowsRgb, 210, 210, 0, direct},
      {"32-bit three planes keep their form", pictParams(3, 70, 2), 3, pictRowsAsStored, 210, 0, 1, direct},
      {"PackBitsRgn", edit(pictParams(2, 40, 2), [](PictParams& s) { s.region = true; }), 2, pictRowsAsStored, 40,
       0, 1, indexedRecord(256) + 10},
      {"BitsRgn BitMap", edit(pictParams(1, 40, 2), [](PictParams& s) { s.region = true; }), 1, pictRowsAsStored, 5,
       0, 0, 30 + 10},
      {"DirectBitsRgn", edit(otherParams(PictForm::direct16, 8, 2), [](PictParams& s) { s.region = true; }), 3,
       pictRowsRgb555, 24, 16, 1, direct + 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BuiltPict b = buildPict(c.params);
    const Parsed p = parse(b.bytes);
    ASSERT_EQ(p.status, pictOk);
    EXPECT_EQ(p.headerBytes, b.at.firstRow);
    EXPECT_EQ(p.headerBytes - b.at.pixelOp, c.recordBytes);
    EXPECT_EQ(p.info.kind, c.kind);
    EXPECT_EQ(p.info.rowForm, c.rowForm);
    EXPECT_EQ(p.info.rowBytes, c.rowBytes);
    if (c.rowForm != pictRowsAsStored) {
      EXPECT_EQ(p.info.storedRowBytes, c.storedRowBytes);
    }
    EXPECT_EQ(p.info.packed, c.packed);
    EXPECT_EQ(p.info.width, c.params.width);
    EXPECT_EQ(p.info.height, c.params.height);
    EXPECT_EQ(p.info.imageBytes, c.rowBytes * std::uint32_t(c.params.height));
  }
}

// What the reader refuses of these forms, with the status that says why.
TEST(PictHeaderReaderForms, RefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    PictParams params;
    void (*damage)(BuiltPict&);
    PictStatus status;
  };
  const auto edit = [](PictParams s, auto change) {
    change(s);
    return s;
  };
  const auto intact = [](BuiltPict&) {};
  const Case cases[] = {
      {"16-bit packed by component", edit(otherParams(PictForm::direct16, 20, 2), [](PictParams& s) { s.packType = 4; }),
       intact, pictErrPixelForm},
      {"16-bit packType 2", edit(otherParams(PictForm::direct16, 20, 2), [](PictParams& s) { s.packType = 2; }),
       intact, pictErrPixelForm},
      {"32-bit packed by word", edit(pictParams(3, 20, 2), [](PictParams& s) { s.packType = 3; }), intact,
       pictErrPixelForm},
      {"32-bit packType 5", edit(pictParams(3, 20, 2), [](PictParams& s) { s.packType = 5; }), intact,
       pictErrPixelForm},
      {"direct 24-bit pixels", edit(pictParams(3, 20, 2), [](PictParams& s) { s.pixelSize = 24; }), intact,
       pictErrPixelForm},
      {"indexed 16-bit pixels", edit(pictParams(2, 20, 2), [](PictParams& s) { s.pixelSize = 16; s.cmpSize = 5; }),
       intact, pictErrPixelForm},
      {"indexed 3-bit pixels", edit(pictParams(2, 20, 2), [](PictParams& s) { s.pixelSize = 3; }), intact,
       pictErrPixelForm},
      {"16-bit with 8-bit components", otherParams(PictForm::direct16, 20, 2),
       [](BuiltPict& b) { poke16(b.bytes, b.at.cmpSize, 8); }, pictErrCmpSize},
      {"4-bit pixels with 8-bit indices", otherParams(PictForm::indexed4, 20, 2),
       [](BuiltPict& b) { poke16(b.bytes, b.at.cmpSize, 8); }, pictErrCmpSize},
      {"mask region of 8 bytes", edit(pictParams(2, 20, 2), [](PictParams& s) { s.region = true; }),
       [](BuiltPict& b) { poke16(b.bytes, b.at.firstRow - 10, 8); }, pictErrHdrDamaged},
      {"mask region past the end", edit(pictParams(2, 20, 2), [](PictParams& s) { s.region = true; }),
       [](BuiltPict& b) { poke16(b.bytes, b.at.firstRow - 10, 0x7000); }, pictErrHdrDamaged},
      {"4-bit rows shorter than the width", edit(otherParams(PictForm::indexed4, 20, 2), [](PictParams& s) {
         s.rowBytesField = 0x8000 | 9;
       }), intact, pictErrHdrDamaged},
      {"16-bit rows shorter than the width", edit(otherParams(PictForm::direct16, 20, 2), [](PictParams& s) {
         s.rowBytesField = 0x8000 | 38;
       }), intact, pictErrHdrDamaged},
      {"alpha rows shorter than four planes", edit(otherParams(PictForm::direct32a, 20, 2), [](PictParams& s) {
         s.rowBytesField = 0x8000 | 76;
       }), intact, pictErrHdrDamaged},
      {"packType 2 rows shorter than the width", edit(otherParams(PictForm::rgb, 20, 2), [](PictParams& s) {
         s.rowBytesField = 0x8000 | 76;
       }), intact, pictErrHdrDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltPict b = buildPict(c.params);
    c.damage(b);
    EXPECT_EQ(parse(b.bytes).status, c.status);
  }
}

// The new forms' headers cut short at every length are refused too, and read
// nothing past the bytes given.
TEST(PictHeaderReaderForms, ReadsNothingPastTheBytesGiven) {
  std::vector<PictParams> pictures = {otherParams(PictForm::indexed2, 9, 2), otherParams(PictForm::direct16, 9, 2),
                                      otherParams(PictForm::direct32a, 9, 2)};
  pictures.push_back(pictParams(3, 9, 2));
  pictures.back().region = true;
  for (const PictParams& s : pictures) {
    const BuiltPict b = buildPict(s);
    for (std::size_t n = 0; n < b.at.firstRow; ++n) {
      ASSERT_EQ(parse(b.bytes, n).status, pictErrHdrDamaged) << "form " << int(s.form) << " cut at " << n;
    }
    EXPECT_EQ(parse(b.bytes, b.at.firstRow).status, pictOk);
  }
}

} // namespace
