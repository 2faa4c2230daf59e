// Hostile files through the plug-in's read exports, and hostile Mac
// containers through the container reader whose PICT resources then go to
// the plug-in with a preamble in front, as pictconv hands them over. Each file is made in
// code and must give a defined failure (0 from the export) or a correct
// picture; either way nothing of the plug-in's may stay allocated or locked,
// no palette may be left behind, and the global memory it holds at once must
// stay within a small multiple of the rows the header describes, whatever
// sizes it claims. Reads past a buffer are the sanitizer build's to catch:
// every host block is exactly as large as the header says it must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/alloc_meter.h"
#include "hostile/plugin_host.h"
#include "pict/header_reader.h"
#include "support/jpeg_pictures.h"
#include "support/mac_containers.h"
#include "support/pictures.h"
#include "tools/pictconv/container.h"

namespace {

using vexlor::host::Bytes;
using vexlor::host::ReadOptions;
using vexlor::host::ReadResult;
using vexlor::host::Target;
using vexlor::test::BuiltPict;
using vexlor::test::buildPict;
using vexlor::test::Content;
using vexlor::test::makeRows;
using vexlor::test::pictParams;
using vexlor::test::PictForm;
using vexlor::test::PictOp;
using vexlor::test::PictParams;
using vexlor::test::poke16;

// The row length the header claims, by our own reader (0 when it refuses
// the header): what the allocation bound is measured against.
std::uint32_t claimedRowBytes(const Bytes& file) {
  std::uint8_t planes[768];
  PictImageInfo info{};
  info.redPlane = planes;
  info.greenPlane = planes + 256;
  info.bluePlane = planes + 512;
  std::uint32_t headerBytes = 0;
  const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(file.size(), pict::kHeaderReadBytes));
  return pictParseHeader(file.data(), n, &info, &headerBytes) == pictOk ? info.rowBytes : 0;
}

// `mayRefuseTarget`: the image call may turn the host's target down before it
// starts (rows that would not fit it), which leaves the read run open.
void expectSafe(const ReadResult& r, const Bytes& file, bool mayRefuseTarget = false) {
  EXPECT_TRUE(r.clean) << r.leftovers;
  if (!mayRefuseTarget) {
    EXPECT_FALSE(r.runLeftOpen) << "an image transfer that started kept its buffers";
  }
  EXPECT_LE(r.peakBytes, vexlor::meter::readBound(claimedRowBytes(file)))
      << "the plug-in held more memory than the rows need";
  if (r.header == 1) {
    // The meter sees the plug-in's blocks: a read run holds a work buffer of
    // at least 32768 bytes.
    EXPECT_GE(r.peakBytes, 32768u);
  }
}

// The host's view of the stream rows of `params` (one per row, top first):
// bilevel and indexed rows as stored, direct colour blue-green-red triplets.
std::vector<Bytes> hostRows(const PictParams& params, const Bytes& streamRows, std::uint32_t rowBytes) {
  std::vector<Bytes> out;
  const auto w = static_cast<std::size_t>(params.width);
  for (std::int32_t n = 0; n < params.height; ++n) {
    const std::uint8_t* row = streamRows.data() + std::size_t{rowBytes} * static_cast<std::size_t>(n);
    if (params.form == PictForm::direct) {
      Bytes bgr(3 * w);
      for (std::size_t x = 0; x < w; ++x) {
        bgr[3 * x] = row[2 * w + x];
        bgr[3 * x + 1] = row[w + x];
        bgr[3 * x + 2] = row[x];
      }
      out.push_back(bgr);
    } else {
      const std::size_t pixels = params.form == PictForm::indexed ? w : (w + 7) / 8;
      out.emplace_back(row, row + pixels);
    }
  }
  return out;
}

// The picture's rows, bottom-up in the bitmap at the header's stride.
void expectRows(const ReadResult& r, const std::vector<Bytes>& rows, std::size_t offset = 0) {
  ASSERT_EQ(r.image, 1);
  const std::size_t stride = static_cast<std::uint16_t>(r.h.rowStride);
  const std::size_t height = rows.size();
  ASSERT_GE(r.bitmap.size(), offset + stride * height);
  for (std::size_t n = 0; n < height; ++n) {
    const auto at = static_cast<std::ptrdiff_t>(offset + stride * (height - 1 - n));
    EXPECT_EQ(Bytes(r.bitmap.begin() + at, r.bitmap.begin() + at + static_cast<std::ptrdiff_t>(rows[n].size())),
              rows[n])
        << "row " << n;
  }
}

// The stream up to its first row, then `rows` as given, then the end.
Bytes withRawRows(const BuiltPict& p, const Bytes& rows) {
  Bytes out(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(p.at.firstRow));
  out.insert(out.end(), rows.begin(), rows.end());
  if ((out.size() - 512) % 2 != 0) {
    out.push_back(0);
  }
  out.insert(out.end(), {0x00, 0xFF});
  return out;
}

void pokeRect(Bytes& bytes, std::size_t at, int top, int left, int bottom, int right) {
  poke16(bytes, at, static_cast<std::uint16_t>(top));
  poke16(bytes, at + 2, static_cast<std::uint16_t>(left));
  poke16(bytes, at + 4, static_cast<std::uint16_t>(bottom));
  poke16(bytes, at + 6, static_cast<std::uint16_t>(right));
}

// ------------------------------------------------------------ the table

enum class Expect {
  refused,    // fioReadHeader and fioReadPalette answer 0
  noPicture,  // the header may be read, the pixels are not: the image call answers 0
  picture,    // the pixels arrive as `rows` say
};

struct Hostile {
  const char* name;
  std::function<Bytes()> file;
  Expect expect;
  std::function<std::vector<Bytes>()> rows = {}; // Expect::picture
  bool mayRefuseTarget = false; // rows the header claims need more than the bitmap it asks for
};

// A header claiming 65535 x 65535 pixels and 32767-byte rows, with one row
// of data: the first row decoded lands at the far end of a 2 GiB bitmap.
Bytes huge(PictForm form) {
  PictParams s = pictParams(form == PictForm::indexed ? pictKindIndexed : pictKindBilevel, 16, 1);
  s.form = form;
  s.rowBytes = 32767;
  BuiltPict p = buildPict(s);
  // The HeaderOp's frame gives a BitMap its size; the clip rectangle, which
  // stands right before the opcode, gives a PixMap its size.
  pokeRect(p.bytes, p.at.headerOp + 2 + 12, -32768, -32768, 32767, 32767);
  pokeRect(p.bytes, p.at.clip + 4, -32768, -32768, 32767, 32767);
  return p.bytes;
}

BuiltPict indexedPicture(std::int32_t width, std::int32_t height) {
  PictParams s = pictParams(pictKindIndexed, width, height);
  return buildPict(s);
}

// Packed rows of a 20-pixel indexed picture whose packets overrun the row
// or fall short of it.
const Bytes kOverrunRows = {
    2,  0x80, 0x41,                                     // a run of 129 in a row of 20
    21, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,            // a literal of 128 with 20 bytes behind it
    11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    20, 0xFE, 7, 0xFE, 8, 0xFE, 9, 0xFE, 10, 0xFE, 11,  // runs of 3: 30 bytes
    0xFE, 12, 0xFE, 13, 0xFE, 14, 0xFE, 15, 0xFE, 16,
    2,  0x00, 0x55,                                     // one byte: the rest of the row is zero
};

std::vector<Bytes> overrunExpected() {
  Bytes run(20, 0x41);
  Bytes literal;
  for (std::uint8_t i = 1; i <= 20; ++i) {
    literal.push_back(i);
  }
  Bytes runs;
  for (std::uint8_t v = 7; runs.size() < 20; ++v) {
    runs.insert(runs.end(), 3, v);
  }
  runs.resize(20);
  Bytes shortRow(20, 0);
  shortRow[0] = 0x55;
  return {run, literal, runs, shortRow};
}

// A direct-colour picture of 6 x 5 in bands of 2 and 3 rows.
PictParams bandedDirect(std::vector<std::int32_t> bands) {
  PictParams s = pictParams(pictKindDirect, 6, 5);
  s.rows = makeRows(s, Content::noise, 11);
  s.bandRows = std::move(bands);
  return s;
}

// A picture of one of the forms other writers use, from source pixels.
struct OtherPicture {
  PictParams params;
  std::vector<Bytes> rows; // what the host must get
};

OtherPicture otherPicture(PictForm form, std::int32_t width, std::int32_t height,
                          void (*edit)(PictParams&) = [](PictParams&) {}) {
  OtherPicture o{vexlor::test::otherParams(form, width, height), {}};
  edit(o.params);
  const Bytes px = vexlor::test::makeSourcePixels(o.params, Content::noise, 29);
  o.params.rows = vexlor::test::storeRows(o.params, px);
  o.rows = vexlor::test::hostRowsOf(o.params, px);
  return o;
}

// One stored row of 32766 bytes behind a single 16-bit pixel: the stored
// row, not the delivered one, sizes the work.
void longStoredRow(PictParams& s) {
  s.rowBytes = 32766;
  s.rowBytesField = 0x8000 | 32766;
}

// Opcodes ahead of the pixel record, between the HeaderOp and the Clip.
Bytes withPrelude(const Bytes& prelude) {
  PictParams s = pictParams(pictKindDirect, 6, 2);
  s.ops = {PictOp::raw, PictOp::clip};
  s.rawOps = prelude;
  return buildPict(s).bytes;
}

const std::vector<Hostile>& table() {
  static const std::vector<Hostile> cases = {
      {"zero_bytes", [] { return Bytes{}; }, Expect::refused},
      {"preamble_only", [] { return Bytes(512, 0); }, Expect::refused},
      {"bitmap_65535x65535_rows_32767_one_row_of_data", [] { return huge(PictForm::bitmap); },
       Expect::noPicture, {}, true},
      {"indexed_65535x65535_rows_32767_one_row_of_data", [] { return huge(PictForm::indexed); },
       Expect::noPicture, {}, true},
      {"direct_65535_wide", [] {
         BuiltPict p = buildPict(pictParams(pictKindDirect, 8, 2));
         pokeRect(p.bytes, p.at.headerOp + 2 + 12, 0, -32768, 2, 32767);
         return p.bytes;
       }, Expect::refused},
      {"direct_row_shorter_than_width", [] {
         PictParams s = pictParams(pictKindDirect, 100, 2);
         s.rowBytesField = 0x8000 | 200; // 50 pixels of four bytes
         return buildPict(s).bytes;
       }, Expect::refused},
      {"colour_table_of_300_entries", [] {
         PictParams s = pictParams(pictKindIndexed, 4, 2);
         s.ctEntries = 300;
         return buildPict(s).bytes;
       }, Expect::refused},
      {"colour_table_size_negative", [] {
         BuiltPict p = indexedPicture(4, 2);
         poke16(p.bytes, p.at.ctSize, 0x8000);
         return p.bytes;
       }, Expect::refused},
      {"header_ends_inside_long_comment", [] {
         PictParams s = pictParams(pictKindIndexed, 4, 2);
         s.ops = {PictOp::longComment, PictOp::clip};
         s.longCommentBytes = 5000; // past the 4096 bytes the header is read from: the walk reads on
         return buildPict(s).bytes;
       }, Expect::picture, [] { return hostRows(pictParams(pictKindIndexed, 4, 2), Bytes(8, 0), 4); }},
      {"file_ends_inside_long_comment", [] {
         PictParams s = pictParams(pictKindBilevel, 16, 2);
         s.ops = {PictOp::longComment, PictOp::clip};
         s.longCommentBytes = 200;
         BuiltPict p = buildPict(s);
         p.bytes.resize(p.at.clip - 100);
         return p.bytes;
       }, Expect::refused},
      {"long_comment_size_negative", [] {
         PictParams s = pictParams(pictKindBilevel, 16, 2);
         s.ops = {PictOp::longComment, PictOp::clip};
         BuiltPict p = buildPict(s);
         poke16(p.bytes, p.at.clip - 6 - 2, 0xFFF0); // steps back over the header
         return p.bytes;
       }, Expect::refused},
      {"region_of_65535_bytes", [] {
         BuiltPict p = buildPict(pictParams(pictKindBilevel, 16, 2));
         poke16(p.bytes, p.at.clip + 2, 0xFFFF);
         return p.bytes;
       }, Expect::refused},
      {"region_of_32767_bytes", [] {
         BuiltPict p = buildPict(pictParams(pictKindBilevel, 16, 2));
         poke16(p.bytes, p.at.clip + 2, 0x7FFF);
         return p.bytes;
       }, Expect::refused},
      {"packbits_runs_overrun_the_row", [] { return withRawRows(indexedPicture(20, 4), kOverrunRows); },
       Expect::picture, overrunExpected},
      {"word_count_0x8000", [] {
         Bytes rows = {0x80, 0x00};
         rows.insert(rows.end(), 300, 0x11);
         return withRawRows(indexedPicture(300, 2), rows);
       }, Expect::noPicture},
      {"word_count_0xffff", [] {
         Bytes rows = {0xFF, 0xFF};
         rows.insert(rows.end(), 600, 0x22);
         return withRawRows(indexedPicture(300, 2), rows);
       }, Expect::noPicture},
      {"row_count_past_the_file", [] {
         Bytes rows = {0x7F, 0xFF, 0x00, 0x01};
         return withRawRows(indexedPicture(300, 2), rows);
       }, Expect::noPicture},
      {"second_band_claims_more_rows_than_the_picture", [] {
         BuiltPict p = buildPict(bandedDirect({2, 3}));
         poke16(p.bytes, p.at.bands[1] + 8 + 4, 2 + 100); // bounds bottom
         return p.bytes;
       }, Expect::picture, [] {
         const PictParams s = bandedDirect({2, 3});
         return hostRows(s, s.rows, 18);
       }},
      {"first_band_claims_more_rows_than_the_picture", [] {
         BuiltPict p = buildPict(bandedDirect({5}));
         poke16(p.bytes, p.at.bounds + 4, 100);
         return p.bytes;
       }, Expect::picture, [] {
         const PictParams s = bandedDirect({5});
         return hostRows(s, s.rows, 18);
       }},
      {"band_record_cut_short", [] {
         BuiltPict p = buildPict(bandedDirect({2, 3}));
         p.bytes.resize(p.at.bands[1] + 30);
         return p.bytes;
       }, Expect::noPicture},
      {"rgb555_stored_row_of_32766_bytes_one_pixel",
       [] { return buildPict(otherPicture(PictForm::direct16, 1, 2, longStoredRow).params).bytes; },
       Expect::picture, [] { return otherPicture(PictForm::direct16, 1, 2, longStoredRow).rows; }},
      {"index4_rows_shorter_than_the_width", [] {
         PictParams s = vexlor::test::otherParams(PictForm::indexed4, 40, 2);
         s.rowBytesField = 0x8000 | 19;
         return buildPict(s).bytes;
       }, Expect::refused},
      {"argb_rows_cut_short", [] {
         BuiltPict p = buildPict(otherPicture(PictForm::direct32a, 30, 3).params);
         p.bytes.resize(p.at.firstRow + 50);
         return p.bytes;
       }, Expect::noPicture},
      {"xrgb_unpacked_rows_cut_short", [] {
         BuiltPict p = buildPict(otherPicture(PictForm::xrgb, 30, 3).params);
         p.bytes.resize(p.at.firstRow + 100);
         return p.bytes;
       }, Expect::noPicture},
      {"rgb555_word_runs_overrun_the_row", [] {
         // A run of 129 words in a row of 8, and a run of 2 that leaves the
         // rest of its row to the zero fill.
         BuiltPict p = buildPict(vexlor::test::otherParams(PictForm::direct16, 8, 2));
         return withRawRows(p, {3, 0x80, 0x12, 0x34, 3, 0xFF, 0x56, 0x78});
       }, Expect::picture, [] {
         const auto pixel = [](std::uint32_t v) {
           const auto widen = [](std::uint32_t c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); };
           return Bytes{widen(v & 0x1F), widen((v >> 5) & 0x1F), widen((v >> 10) & 0x1F)};
         };
         std::vector<Bytes> rows(2);
         for (int x = 0; x < 8; ++x) {
           const Bytes a = pixel(0x1234);
           rows[0].insert(rows[0].end(), a.begin(), a.end());
           const Bytes b = pixel(x < 2 ? 0x5678 : 0);
           rows[1].insert(rows[1].end(), b.begin(), b.end());
         }
         return rows;
       }},
      {"mask_region_of_32767_bytes", [] {
         PictParams s = pictParams(pictKindIndexed, 20, 2);
         s.region = true;
         BuiltPict p = buildPict(s);
         poke16(p.bytes, p.at.firstRow - 10, 0x7FFF);
         return p.bytes;
       }, Expect::refused},
      {"region_record_in_two_bands", [] {
         PictParams s = pictParams(pictKindDirect, 6, 5);
         s.region = true;
         s.bandRows = {2, 3};
         return buildPict(s).bytes;
       }, Expect::picture, [] { return hostRows(pictParams(pictKindDirect, 6, 5), Bytes(5 * 18, 0), 18); }},
      {"opcode_long_length_0xffffffff", [] { return withPrelude({0x00, 0xD0, 0xFF, 0xFF, 0xFF, 0xFF}); },
       Expect::refused},
      {"opcode_word_length_past_the_header", [] { return withPrelude({0x00, 0x2C, 0x7F, 0xFF}); }, Expect::refused},
      // FrameSameRect before any rect draws nothing; text below the frame
      // neither.
      {"same_rect_before_any_rect", [] { return withPrelude({0x00, 0x38}); }, Expect::picture,
       [] { return hostRows(pictParams(pictKindDirect, 6, 2), Bytes(2 * 18, 0), 18); }},
      {"text_below_the_frame_ahead_of_the_pixels", [] { return withPrelude({0x00, 0x28, 0, 10, 0, 10, 1, 'x'}); },
       Expect::picture, [] { return hostRows(pictParams(pictKindDirect, 6, 2), Bytes(2 * 18, 0), 18); }},
      {"quicktime_record_ahead_of_a_placeholder",
       [] { return withPrelude({0x82, 0x00, 0x00, 0x00, 0x00, 0x04, 0, 0, 0, 0}); }, Expect::refused},
      // A progressive frame of 10920 x 8000 (4:2:0) over a few hundred bytes
      // of stream: 197 MiB of coefficient buffers it could never fill.
      {"progressive_jpeg_frame_far_beyond_its_stream", [] {
         vexlor::test::JpegShape shape;
         shape.progressive = true;
         vexlor::test::JpegBytes jpeg = vexlor::test::encodeJpeg(shape);
         const std::size_t at = vexlor::test::jpegFrameSizeOffset(jpeg);
         poke16(jpeg, at, 8000);
         poke16(jpeg, at + 2, 10920);
         return vexlor::test::buildQuickTimePict(vexlor::test::quickTimeParams(jpeg, 10920, 8000)).bytes;
       }, Expect::refused},
      {"four_thousand_nops_ahead_of_the_pixels", [] { return withPrelude(Bytes(8000, 0)); }, Expect::picture,
       [] { return hostRows(pictParams(pictKindDirect, 6, 2), Bytes(2 * 18, 0), 18); }},
      {"pixel_opcode_past_the_file", [] {
         BuiltPict p = buildPict(pictParams(pictKindIndexed, 4, 2));
         p.bytes.resize(p.at.pixelOp + 1);
         return p.bytes;
       }, Expect::refused},
  };
  return cases;
}

// What a read of a hostile file must come to; rows() is asked for only when
// a picture is expected.
template <typename Rows>
void expectOutcome(const ReadResult& r, Expect expect, const Rows& rows) {
  switch (expect) {
  case Expect::refused:
    EXPECT_EQ(r.header, 0);
    EXPECT_EQ(r.palette, HPALETTE{0});
    break;
  case Expect::noPicture:
    EXPECT_NE(r.image, 1) << "a picture was delivered";
    break;
  case Expect::picture:
    ASSERT_EQ(r.header, 1);
    expectRows(r, rows());
    break;
  }
}

class HostileFiles : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileFiles, DefinedOutcomeNothingLeftBoundedMemory) {
  const Hostile& c = table()[GetParam()];
  const Bytes file = c.file();
  const ReadResult r = vexlor::host::readPicture(file);
  expectSafe(r, file, c.mayRefuseTarget);
  expectOutcome(r, c.expect, c.rows);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFiles, ::testing::Range<std::size_t>(0, table().size()),
                         [](const auto& param) { return std::string(table()[param.param].name); });

// ------------------------------------------------------------ truncation

struct Truncated {
  const char* name;
  PictParams params;
  bool other = false; // a form other writers use: rows from source pixels
};

std::vector<Truncated> truncatedPictures() {
  std::vector<Truncated> out;
  PictParams bilevel = pictParams(pictKindBilevel, 80, 3);
  bilevel.rows = makeRows(bilevel, Content::shapes, 1);
  PictParams indexed = pictParams(pictKindIndexed, 12, 3);
  indexed.rows = makeRows(indexed, Content::noise, 2);
  indexed.planes = vexlor::test::makePlanes(3);
  PictParams direct = pictParams(pictKindDirect, 6, 3);
  direct.rows = makeRows(direct, Content::natural, 4);
  PictParams v1 = pictParams(pictKindBilevel, 24, 3);
  v1.form = PictForm::v1;
  v1.rows = makeRows(v1, Content::noise, 5);
  out.push_back({"bilevel", bilevel});
  out.push_back({"indexed", indexed});
  out.push_back({"direct", direct});
  out.push_back({"version1", v1});
  out.push_back({"index4", vexlor::test::otherParams(PictForm::indexed4, 9, 3), true});
  out.push_back({"rgb555", vexlor::test::otherParams(PictForm::direct16, 9, 3), true});
  out.push_back({"argb", vexlor::test::otherParams(PictForm::direct32a, 9, 3), true});
  out.push_back({"rgb_packType2_region", vexlor::test::otherParams(PictForm::rgb, 9, 3), true});
  out.back().params.region = true;
  return out;
}

class TruncatedFiles : public ::testing::TestWithParam<std::size_t> {};

// Every prefix of a sound picture fails cleanly, or, when only bytes past
// the last row are missing, is the whole picture.
TEST_P(TruncatedFiles, EveryLengthFailsCleanlyOrIsThePicture) {
  Truncated t = truncatedPictures()[GetParam()];
  std::vector<Bytes> rows;
  if (t.other) {
    const Bytes px = vexlor::test::makeSourcePixels(t.params, Content::noise, 6);
    t.params.rows = vexlor::test::storeRows(t.params, px);
    rows = vexlor::test::hostRowsOf(t.params, px);
  } else {
    rows = hostRows(t.params, t.params.rows, vexlor::test::paramsRowBytes(t.params));
  }
  const BuiltPict p = buildPict(t.params);
  // The whole file is read correctly, or the failures below prove nothing.
  {
    const ReadResult whole = vexlor::host::readPicture(p.bytes);
    expectSafe(whole, p.bytes);
    expectRows(whole, rows);
  }
  int pictures = 0;
  for (std::size_t n = 0; n < p.bytes.size(); ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(p.bytes.size()));
    const Bytes cut(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const ReadResult r = vexlor::host::readPicture(cut);
    expectSafe(r, cut);
    if (n < p.at.firstRow) {
      EXPECT_NE(r.image, 1);
    }
    if (r.image == 1) {
      ++pictures;
      expectRows(r, rows);
    }
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  // Only a cut among the end bytes can leave every row in place.
  EXPECT_LE(static_cast<std::size_t>(pictures), p.bytes.size() - p.at.end);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TruncatedFiles, ::testing::Range<std::size_t>(0, truncatedPictures().size()),
                         [](const auto& param) { return std::string(truncatedPictures()[param.param].name); });

// A direct picture one pixel wide holds its rows as 32-bit pixels without
// counts, as QuickDraw stores them: cut anywhere, it too fails cleanly or,
// cut among its end bytes, is the whole picture.
TEST(TruncatedFiles, OnePixelDirectRowsFailCleanlyOrAreThePicture) {
  PictParams s = pictParams(pictKindDirect, 1, 4);
  s.rows = makeRows(s, Content::noise, 6);
  const BuiltPict built = buildPict(s);
  Bytes pixels;
  for (std::size_t at = 0; at + 3 <= s.rows.size(); at += 3) {
    pixels.insert(pixels.end(), {0x00, s.rows[at], s.rows[at + 1], s.rows[at + 2]});
  }
  const Bytes file = withRawRows(built, pixels);
  const std::vector<Bytes> rows = hostRows(s, s.rows, 3);
  const ReadResult whole = vexlor::host::readPicture(file);
  expectSafe(whole, file);
  expectRows(whole, rows);
  int pictures = 0;
  for (std::size_t n = 0; n < file.size(); ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(file.size()));
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    const ReadResult r = vexlor::host::readPicture(cut);
    expectSafe(r, cut);
    if (r.image == 1) {
      ++pictures;
      expectRows(r, rows);
    }
  }
  EXPECT_LE(pictures, 2);
}

// ------------------------------------------------------------ the host's bitmap

// A stored row far longer than the pixels need: the bitmap the header asks
// the host for is sized from the width, and the rows must stay inside it.
TEST(HostileBitmap, StoredRowLongerThanThePixelsStaysInsideTheTarget) {
  PictParams s = pictParams(pictKindBilevel, 8, 6);
  s.rowBytes = 200;
  s.rows = makeRows(s, Content::noise, 9);
  const Bytes file = buildPict(s).bytes;
  for (const Target target : {Target::memory, Target::file}) {
    ReadOptions options;
    options.target = target;
    const ReadResult r = vexlor::host::readPicture(file, options);
    expectSafe(r, file, true);
    ASSERT_EQ(r.header, 1);
    EXPECT_EQ(r.h.rowStride, 4);
    if (target == Target::memory) {
      EXPECT_EQ(r.bitmap.size(), 4u * 6u);
    }
    if (r.image == 1) {
      // Rows rowStride apart, each beginning with its pixels.
      expectRows(r, hostRows(s, s.rows, 200));
    }
  }
}

// An offset argument whose low 16 bits are negative would place rows before
// the target's first byte.
TEST(HostileBitmap, NegativeDibOffsetStaysInsideTheTarget) {
  PictParams s = pictParams(pictKindIndexed, 10, 3);
  s.rows = makeRows(s, Content::noise, 12);
  const Bytes file = buildPict(s).bytes;
  for (const std::int32_t offset : {0x8000, 0xFFFF, 0x12348000}) {
    ReadOptions options;
    options.dibOffset = offset;
    const ReadResult r = vexlor::host::readPicture(file, options);
    expectSafe(r, file, true);
    ASSERT_EQ(r.header, 1);
    EXPECT_NE(r.image, 1);
    EXPECT_EQ(r.bitmap, Bytes(r.bitmap.size(), 0xA5)) << "the refused transfer wrote into the target";
  }
}


// ------------------------------------------------------------ hostile save headers

struct SaveHeaderCase {
  const char* name;
  std::int16_t width, height, bitsPerPixel, rowStride;
};

// Header records no picture can be saved from: each is refused with 0 and
// leaves nothing allocated or locked.
const SaveHeaderCase kSaveHeaders[] = {
    {"width_0", 0, 5, 8, 4},
    {"width_negative", -3, 5, 8, 4},
    {"height_negative", 5, -1, 8, 8},
    {"height_0", 5, 0, 24, 16},
    {"stride_shorter_than_the_row", 10, 2, 8, 4},
    {"stride_negative", 10, 2, 24, -32},
    {"four_bits_per_pixel", 10, 2, 4, 8},
    // A direct-colour PixMap counts four bytes a pixel in a 15-bit field.
    {"direct_wider_than_the_pixmap_field", 9000, 1, 24, 27000},
};

class HostileSaveHeaders : public ::testing::TestWithParam<SaveHeaderCase> {};

TEST_P(HostileSaveHeaders, RefusedWithNothingLeft) {
  const SaveHeaderCase c = GetParam();
  vexlor::host::Folder folder;
  const auto before = vexlor::host::held();
  FioImageHeader h{};
  h.imageWidth = c.width;
  h.imageHeight = c.height;
  h.bitsPerPixel = c.bitsPerPixel;
  h.rowStride = c.rowStride;
  h.xDpi = 72;
  h.yDpi = 72;
  const HFILE out = _lcreat(folder.path("out.pct").c_str(), 0);
  ASSERT_NE(out, HFILE_ERROR);
  EXPECT_EQ(fioSaveHeader(out, &h, 0, 0), 0);
  _lclose(out);
  EXPECT_TRUE(vexlor::host::readFile(folder.path("out.pct")).empty()) << "a refused save wrote to the file";
  EXPECT_TRUE(vexlor::host::held() == before) << "the refused save kept buffers";
}

void PrintTo(const SaveHeaderCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Table, HostileSaveHeaders, ::testing::ValuesIn(kSaveHeaders),
                         [](const auto& param) { return std::string(param.param.name); });


// ------------------------------------------------------------ hostile containers

namespace mac = vexlor_test::mac;
using pictconv::ContainerKind;

struct HostileContainer {
  const char* name;
  ContainerKind kind;
  std::function<Bytes()> file;
  // Refused by the container reader (nothing reaches the plug-in), or read
  // with its PICT resources handed to the plug-in, each as `each` says.
  bool refused;
  Expect each = Expect::refused;
  std::function<std::vector<Bytes>()> rows = {}; // Expect::picture
};

// A picture as a resource holds it: without the preamble.
Bytes resourceOf(const Bytes& pict) { return Bytes(pict.begin() + 512, pict.end()); }

PictParams smallIndexed() {
  PictParams s = pictParams(pictKindIndexed, 5, 3);
  s.rows = makeRows(s, Content::noise, 5);
  return s;
}

Bytes forkOf(std::vector<mac::Resource> resources, mac::ForkLayout* layout = nullptr) {
  return mac::resourceFork(resources, layout);
}

const std::vector<HostileContainer>& containers() {
  static const std::vector<HostileContainer> cases = {
      {"fork_of_a_picture", ContainerKind::resourceFork,
       [] { return forkOf({{"PICT", 128, "", resourceOf(buildPict(smallIndexed()).bytes)}}); }, false,
       Expect::picture,
       [] {
         const PictParams s = smallIndexed();
         return hostRows(s, s.rows, vexlor::test::paramsRowBytes(s));
       }},
      {"fork_of_a_2_gib_bitmap_claim", ContainerKind::resourceFork,
       [] { return forkOf({{"PICT", 1, "", resourceOf(huge(PictForm::indexed))}}); }, false,
       Expect::noPicture},
      {"fork_of_empty_and_one_byte_resources", ContainerKind::resourceFork,
       [] { return forkOf({{"PICT", 1, "", {}}, {"PICT", 2, "", {0x11}}, {"PICT", 3, "x", Bytes(9, 0xFF)}}); },
       false, Expect::refused},
      {"fork_with_a_cut_picture", ContainerKind::resourceFork,
       [] {
         BuiltPict p = buildPict(pictParams(pictKindDirect, 40, 30));
         p.bytes.resize(p.at.firstRow + 25);
         return forkOf({{"PICT", 1, "", resourceOf(p.bytes)}});
       },
       false, Expect::noPicture},
      {"fork_map_past_the_end", ContainerKind::resourceFork,
       [] {
         Bytes b = forkOf({{"PICT", 1, "", resourceOf(buildPict(smallIndexed()).bytes)}});
         mac::set32(b, 12, 0xFFFFFFF0);
         return b;
       },
       true},
      {"fork_reference_list_looping_onto_the_type_list", ContainerKind::resourceFork,
       [] {
         mac::ForkLayout at;
         Bytes b = forkOf({{"PICT", 1, "", Bytes(40, 1)}}, &at);
         mac::set16(b, at.typeListAt + 2 + 6, 0);
         return b;
       },
       true},
      {"fork_65536_references_in_a_short_map", ContainerKind::resourceFork,
       [] {
         mac::ForkLayout at;
         Bytes b = forkOf({{"PICT", 1, "", Bytes(40, 1)}}, &at);
         mac::set16(b, at.typeListAt + 2 + 4, 0xFFFF);
         return b;
       },
       true},
      {"fork_resource_length_of_4_gib", ContainerKind::resourceFork,
       [] {
         Bytes b = forkOf({{"PICT", 1, "", Bytes(40, 1)}});
         mac::set32(b, 256, 0xFFFFFFFF);
         return b;
       },
       true},
      {"appledouble_fork_offset_wrapping_32_bits", ContainerKind::appleDouble,
       [] {
         Bytes b = mac::appleFile(false, {}, forkOf({{"PICT", 1, "", Bytes(40, 1)}}));
         mac::set32(b, 26 + 12 + 4, 0xFFFFFFF0);
         mac::set32(b, 26 + 12 + 8, 0x20);
         return b;
       },
       true},
      {"macbinary_forks_of_2_gib", ContainerKind::macBinary,
       [] {
         Bytes b = mac::macBinary(1, "A", {}, Bytes(300, 1));
         mac::set32(b, 83, 0x7FFFFFFF);
         mac::set32(b, 87, 0x7FFFFFFF);
         return b;
       },
       true},
      {"binhex_claiming_4_gib_forks_behind_a_short_text", ContainerKind::binHex,
       [] {
         // A valid header claiming the largest forks, then nothing.
         Bytes header = {1, 'A', 0, 'P', 'I', 'C', 'T', 't', 't', 'x', 't', 0, 0,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
         mac::put16(header, mac::crc16(header));
         const Bytes coded = mac::binHexRuns(header);
         static const char kTable[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
         std::string text = "(This file must be converted with BinHex 4.0)\n:";
         std::uint32_t bits = 0;
         int count = 0;
         for (const std::uint8_t byte : coded) {
           bits = (bits << 8) | byte;
           count += 8;
           while (count >= 6) {
             count -= 6;
             text += kTable[(bits >> count) & 63];
           }
         }
         text += ":\n";
         return Bytes(text.begin(), text.end());
       },
       true},
      {"binhex_of_long_runs_that_are_no_fork", ContainerKind::binHex,
       [] {
         // 200 KiB in runs of 255, four characters each, that hold no fork.
         Bytes fork(200 * 1024, 0x11);
         std::string text = mac::binHex("A", {}, fork);
         return Bytes(text.begin(), text.end());
       },
       true},
  };
  return cases;
}

class HostileContainers : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileContainers, RefusedInWordsOrEachPictureHasADefinedOutcome) {
  const HostileContainer& c = containers()[GetParam()];
  const Bytes file = c.file();
  pictconv::MacFile unpacked;
  std::string error;
  const bool read = pictconv::readContainer(c.kind, file, unpacked, error);
  if (c.refused) {
    EXPECT_FALSE(read);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(unpacked.picts.empty());
    return;
  }
  ASSERT_TRUE(read) << error;
  ASSERT_FALSE(unpacked.picts.empty());
  for (const pictconv::PictResource& resource : unpacked.picts) {
    SCOPED_TRACE(resource.id);
    ASSERT_LE(std::uint64_t{resource.offset} + resource.length, unpacked.resourceFork.size());
    Bytes pict(512 + std::size_t{resource.length}, 0);
    std::copy_n(unpacked.resourceFork.begin() + resource.offset, resource.length, pict.begin() + 512);
    const ReadResult r = vexlor::host::readPicture(pict);
    expectSafe(r, pict, c.each == Expect::noPicture);
    expectOutcome(r, c.each, c.rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileContainers, ::testing::Range<std::size_t>(0, containers().size()),
                         [](const auto& param) { return std::string(containers()[param.param].name); });

} // namespace
