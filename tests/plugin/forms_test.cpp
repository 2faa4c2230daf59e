// The forms other writers use, read through the plug-in's exports into a
// memory block and into a file: pictures made by the test picture builder
// from source pixels of its own (never by our writer), delivered as the
// three kinds the host knows, pixel for pixel.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hostile/plugin_host.h"
#include "support/pictures.h"

namespace {

using vexlor::host::Bytes;
using vexlor::host::ReadOptions;
using vexlor::host::ReadResult;
using vexlor::host::Target;
using vexlor::test::buildPict;
using vexlor::test::Content;
using vexlor::test::makePlanes;
using vexlor::test::makeRows;
using vexlor::test::makeSourcePixels;
using vexlor::test::otherParams;
using vexlor::test::pictParams;
using vexlor::test::PictForm;
using vexlor::test::PictOp;
using vexlor::test::PictParams;
using vexlor::test::storeRows;

bool otherIndexed(PictForm f) { return f == PictForm::indexed2 || f == PictForm::indexed4; }
bool otherDirect(PictForm f) {
  return f == PictForm::direct16 || f == PictForm::direct32a || f == PictForm::xrgb || f == PictForm::rgb;
}

// A fixture with its own source pixels, and the rows the host must get for
// them (top first): indices, or blue-green-red triplets.
struct Fixture {
  PictParams params;
  std::vector<Bytes> hostRows;
};

Fixture fixture(PictParams s, std::uint32_t seed) {
  Fixture f;
  const auto w = static_cast<std::size_t>(s.width);
  s.planes = makePlanes(seed);
  if (otherIndexed(s.form) || otherDirect(s.form)) {
    const Bytes px = makeSourcePixels(s, Content::natural, seed);
    s.rows = storeRows(s, px);
    f.hostRows = vexlor::test::hostRowsOf(s, px);
  } else {
    // The writer's own three forms, under the record opcodes they do not
    // write: rows as stored, direct colour planes as triplets.
    s.rows = makeRows(s, Content::natural, seed);
    const std::size_t rowBytes = vexlor::test::paramsRowBytes(s);
    for (std::int32_t y = 0; y < s.height; ++y) {
      const std::uint8_t* row = s.rows.data() + rowBytes * static_cast<std::size_t>(y);
      Bytes out;
      if (s.form == PictForm::direct) {
        for (std::size_t x = 0; x < w; ++x) {
          out.insert(out.end(), {row[2 * w + x], row[w + x], row[x]});
        }
      } else {
        out.assign(row, row + (s.form == PictForm::indexed ? w : (w + 7) / 8));
      }
      f.hostRows.push_back(out);
    }
  }
  f.params = s;
  return f;
}

struct FormCase {
  std::string name;
  PictParams params;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

PictParams other(PictForm form, int width, int height) { return otherParams(form, width, height); }

template <typename Edit> PictParams edited(PictParams s, Edit edit) {
  edit(s);
  return s;
}

std::vector<FormCase> cases() {
  using F = PictForm;
  const auto packBitsRect = [](PictParams& s) { s.opcode = pict::kOpPackBitsRect; };
  const auto region = [](PictParams& s) { s.region = true; };
  std::vector<FormCase> c = {
      // 2- and 4-bit indices: rows under 8 bytes are stored unpacked (also
      // under PackBitsRect), longer ones packed, above 250 bytes with word
      // counts.
      {"index2_5_wide_BitsRect", other(F::indexed2, 5, 3)},
      {"index2_24_wide_PackBitsRect_unpacked", edited(other(F::indexed2, 24, 3), packBitsRect)},
      {"index2_28_wide_8_byte_rows_packed", other(F::indexed2, 28, 3)},
      {"index2_40_wide_packed", other(F::indexed2, 40, 4)},
      {"index2_1100_wide_word_counts", other(F::indexed2, 1100, 2)},
      {"index4_3_wide", other(F::indexed4, 3, 2)},
      {"index4_12_wide_PackBitsRect_unpacked", edited(other(F::indexed4, 12, 3), packBitsRect)},
      {"index4_14_wide_7_byte_rows_unpacked", edited(other(F::indexed4, 14, 3), [](PictParams& s) {
         s.rowBytes = 7;
         s.opcode = pict::kOpPackBitsRect;
       })},
      {"index4_16_wide_packed", other(F::indexed4, 16, 3)},
      {"index4_600_wide_word_counts", other(F::indexed4, 600, 2)},
      {"index4_with_256_entry_table", edited(other(F::indexed4, 33, 2), [](PictParams& s) { s.ctEntries = 256; })},
      // 16-bit x-R5-G5-B5: packType 3 (and 0, its default), packType 1,
      // and rows under 8 bytes unpacked.
      {"rgb555_1_wide_unpacked", other(F::direct16, 1, 3)},
      {"rgb555_3_wide_unpacked", other(F::direct16, 3, 3)},
      {"rgb555_4_wide_packed", other(F::direct16, 4, 3)},
      {"rgb555_77_wide_packType3", other(F::direct16, 77, 4)},
      {"rgb555_200_wide_word_counts", other(F::direct16, 200, 3)},
      {"rgb555_30_wide_packType0", edited(other(F::direct16, 30, 3), [](PictParams& s) { s.packType = 0; })},
      {"rgb555_50_wide_packType1", edited(other(F::direct16, 50, 3), [](PictParams& s) { s.packType = 1; })},
      // 32-bit with an alpha plane, byte and word counts.
      {"argb_2_wide", other(F::direct32a, 2, 3)},
      {"argb_50_wide", other(F::direct32a, 50, 3)},
      {"argb_70_wide_word_counts", other(F::direct32a, 70, 3)},
      {"argb_300_wide", other(F::direct32a, 300, 2)},
      {"argb_packType0", edited(other(F::direct32a, 40, 2), [](PictParams& s) { s.packType = 0; })},
      // Rows not packed: 4-byte and 3-byte pixels.
      {"xrgb_1_wide_packType1", other(F::xrgb, 1, 3)},
      {"xrgb_33_wide_packType1", other(F::xrgb, 33, 3)},
      {"xrgb_100_wide_packType1", other(F::xrgb, 100, 2)},
      {"rgb_1_wide_packType2", other(F::rgb, 1, 3)},
      {"rgb_33_wide_packType2", other(F::rgb, 33, 3)},
      {"rgb_100_wide_packType2", other(F::rgb, 100, 2)},
      // The region records: the mask region is stepped over.
      {"PackBitsRgn_indexed", edited(pictParams(pictKindIndexed, 40, 3), region)},
      {"BitsRgn_indexed", edited(pictParams(pictKindIndexed, 6, 3), region)},
      {"PackBitsRgn_bitmap", edited(pictParams(pictKindBilevel, 100, 3), region)},
      {"PackBitsRgn_index4", edited(other(F::indexed4, 40, 3), region)},
      {"DirectBitsRgn", edited(pictParams(pictKindDirect, 20, 3), region)},
      {"DirectBitsRgn_argb", edited(other(F::direct32a, 20, 3), region)},
      {"DirectBitsRgn_rgb555", edited(other(F::direct16, 20, 3), region)},
  };
  // A picture behind the state opcodes and comments a Mac program writes
  // ahead of its pixels, without a Clip region: the PixMap's bounds give its
  // size.
  const auto macPrelude = [](PictParams& s) {
    s.ops = {PictOp::defHilite, PictOp::shortComment, PictOp::raw, PictOp::longComment};
    s.longCommentBytes = 7;
    s.rawOps = {0x00, 0x03, 0x00, 0x15, 0x00, 0x0D, 0x00, 0x0C, 0x00, 0x04, 0x01, 0x00, 0x00, 0x05,
                0x00, 0x01, 0x00, 0x07, 0x00, 0x01, 0x00, 0x01, 0x00, 0x08, 0x00, 0x08, 0x00, 0x09,
                0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0x00, 0x1A, 0, 0, 0, 0, 0, 0,
                0x00, 0x1B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0C, 0, 0, 0, 0};
  };
  c.push_back({"indexed_behind_state_opcodes_no_clip", edited(pictParams(pictKindIndexed, 37, 3), macPrelude)});
  c.push_back({"direct_behind_state_opcodes_no_clip", edited(pictParams(pictKindDirect, 37, 3), macPrelude)});
  c.push_back({"index4_behind_state_opcodes_no_clip", edited(other(F::indexed4, 37, 3), macPrelude)});
  return c;
}

class OtherForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(OtherForms, ReadIntoMemoryAndFileExactly) {
  const Fixture f = fixture(GetParam().params, 17);
  const PictParams& s = f.params;
  const Bytes file = buildPict(s).bytes;
  const bool indexed = otherIndexed(s.form) || s.form == PictForm::indexed;
  const bool bilevel = s.form == PictForm::bitmap;
  for (const Target target : {Target::memory, Target::file}) {
    SCOPED_TRACE(target == Target::memory ? "memory" : "file");
    ReadOptions options;
    options.target = target;
    const ReadResult r = vexlor::host::readPicture(file, options);
    ASSERT_EQ(r.header, 1);
    EXPECT_TRUE(r.clean) << r.leftovers;
    EXPECT_EQ(r.h.imageWidth, s.width);
    EXPECT_EQ(r.h.imageHeight, s.height);
    EXPECT_EQ(r.h.bitsPerPixel, bilevel ? 1 : indexed ? 8 : 24);
    if (indexed) {
      // The table's colours, entry for entry.
      const std::size_t n = s.ctEntries;
      ASSERT_GE(r.headerPalette.size(), 3 * n);
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
          EXPECT_EQ(r.headerPalette[3 * i + k], s.planes[256 * k + i]) << "entry " << i;
        }
      }
    }
    ASSERT_EQ(r.image, 1);
    const std::size_t stride = static_cast<std::uint16_t>(r.h.rowStride);
    ASSERT_GE(r.bitmap.size(), stride * f.hostRows.size());
    const std::size_t height = f.hostRows.size();
    for (std::size_t y = 0; y < height; ++y) {
      const auto at = static_cast<std::ptrdiff_t>(stride * (height - 1 - y));
      const Bytes& want = f.hostRows[y];
      EXPECT_EQ(Bytes(r.bitmap.begin() + at, r.bitmap.begin() + at + static_cast<std::ptrdiff_t>(want.size())), want)
          << "row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OtherForms, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return param.param.name; });

} // namespace
