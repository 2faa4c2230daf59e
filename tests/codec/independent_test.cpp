// The decoder against pictures the codec did not write: the test builder's
// streams, laid out from the format field by field and packed by its own
// reference packer (which also writes runs of two), in every form the reader
// takes, with optional opcodes, short colour tables and several bands.
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/harness.h"
#include "support/pictures.h"

namespace vexlor::test {
namespace {

struct Case {
  const char* what;
  PictForm form;
  std::int32_t width, height;
  Content content;
  std::vector<PictOp> ops = {PictOp::clip};
  std::vector<std::int32_t> bands = {};
  bool bandPad = false;
  std::uint16_t ctEntries = 256;
  DecodeOptions options = {};
  std::optional<std::uint16_t> opcode = {};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

std::uint8_t kindOf(PictForm f) {
  switch (f) {
  case PictForm::indexed:
    return pictKindIndexed;
  case PictForm::direct:
    return pictKindDirect;
  default:
    return pictKindBilevel;
  }
}

std::vector<Case> cases() {
  using enum PictForm;
  using enum PictOp;
  return {
      {"bitmap unpacked", bitmap, 61, 9, Content::shapes},
      {"bitmap packed", bitmap, 300, 12, Content::natural},
      {"bitmap with every optional opcode", bitmap, 100, 5, Content::noise,
       {shortComment, longComment, defHilite, clip}},
      {"1-bit pixmap", pixmap1, 90, 7, Content::shapes},
      {"1-bit pixmap in bands", pixmap1, 90, 10, Content::natural, {clip}, {6, 4}, true},
      {"version 1 bitmap", v1, 40, 6, Content::noise, {shortComment, clip}},
      {"indexed unpacked", indexed, 7, 5, Content::noise},
      // Rows of 8 bytes under BitsRect, as some writers store them: the
      // opcode, not the row length, says they are unpacked.
      {"indexed 8-byte rows unpacked", indexed, 8, 5, Content::noise, {clip}, {}, false, 256, {},
       pict::kOpBitsRect},
      {"indexed packed", indexed, 251, 9, Content::shapes},
      {"indexed, 16-entry table", indexed, 40, 4, Content::natural, {clip}, {}, false, 16},
      {"indexed in three bands", indexed, 120, 12, Content::natural, {clip}, {5, 4, 3}},
      {"indexed in bands, row by row", indexed, 30, 8, Content::shapes, {clip}, {3, 5}, true, 256,
       {.lineRows = 3, .rowBytes = 32}},
      {"direct", direct, 70, 6, Content::natural},
      {"direct in bands, short reads", direct, 84, 9, Content::noise, {defHilite, clip}, {2, 7},
       false, 256, {.lineRows = 1, .chunks = {600, 0}}},
  };
}

class Independent : public testing::TestWithParam<Case> {};

TEST_P(Independent, DecodesTheBuiltPicture) {
  const Case& c = GetParam();
  PictParams shape = pictParams(kindOf(c.form), c.width, c.height);
  shape.form = c.form;
  shape.ops = c.ops;
  shape.bandRows = c.bands;
  shape.bandPad = c.bandPad;
  shape.ctEntries = c.ctEntries;
  shape.opcode = c.opcode;
  shape.planes = makePlanes(static_cast<std::uint32_t>(c.width));
  shape.rows = makeRows(shape, c.content, static_cast<std::uint32_t>(c.height));
  if (c.form != PictForm::v1) {
    shape.hRes = 0x012C8000; // 300.5 dpi
  }
  const BuiltPict built = buildPict(shape);

  // Direct rows come as decoded, three planes, to compare with the stream's.
  DecodeOptions options = c.options;
  options.flags = pictFlagPalettePlanar | pictFlagRowsPlanar;
  const DecodeResult d = decode(built.bytes, options);
  ASSERT_EQ(d.status, pictOk);
  EXPECT_EQ(d.picture.kind, kindOf(c.form));
  EXPECT_EQ(d.picture.width, c.width);
  EXPECT_EQ(d.picture.height, c.height);
  EXPECT_EQ(d.picture.hRes, c.form == PictForm::v1 ? 72 : 300);
  EXPECT_EQ(d.skipBytes, built.at.firstRow);
  EXPECT_EQ(d.picture.rows, shape.rows);
  if (!c.bands.empty()) {
    EXPECT_GE(d.bands.size(), c.bands.size());
  }
  if (c.form == PictForm::indexed) {
    for (std::size_t i = 0; i < c.ctEntries; ++i) {
      for (std::size_t plane = 0; plane < 3; ++plane) {
        ASSERT_EQ(d.picture.palette[3 * i + plane], shape.planes[256 * plane + i])
            << "entry " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codec, Independent, testing::ValuesIn(cases()));

// Pictures stored unpacked have no packer choice in them: what the encoder
// writes is the builder's picture byte for byte, header, rows and end.
TEST(Independent, EncoderWritesTheBuiltUnpackedPicture) {
  struct Sample {
    std::uint8_t kind;
    std::uint16_t width, height, dpi;
  };
  for (const Sample& s : {Sample{pictKindBilevel, 56, 5, 72}, Sample{pictKindBilevel, 3, 4, 300},
                          Sample{pictKindIndexed, 7, 3, 150}, Sample{pictKindIndexed, 1, 1, 72}}) {
    PictParams shape = pictParams(s.kind, s.width, s.height);
    shape.hRes = shape.vRes = std::uint32_t{s.dpi} << 16;
    shape.planes = makePlanes(s.width);
    shape.rows = makeRows(shape, Content::noise, s.height);
    const BuiltPict built = buildPict(shape);

    Picture p = makePicture(s.kind, s.width, s.height, 0);
    p.hRes = p.vRes = s.dpi;
    p.rows = shape.rows;
    if (s.kind == pictKindIndexed) {
      for (std::size_t i = 0; i < 256; ++i) {
        for (std::size_t plane = 0; plane < 3; ++plane) {
          p.palette[3 * i + plane] = shape.planes[256 * plane + i];
        }
      }
    }
    const EncodeResult e = encode(p);
    ASSERT_EQ(e.status, pictOk);
    EXPECT_EQ(e.stream, built.bytes) << int{s.kind} << " " << s.width;
  }
}

} // namespace
} // namespace vexlor::test
