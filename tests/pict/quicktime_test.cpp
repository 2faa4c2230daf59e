// The header reader on CompressedQuickTime records: a JPEG record is a
// picture of the frame's size whose header ends at the JPEG stream; other
// codecs, UncompressedQuickTime and records whose lengths contradict one
// another or the bytes at hand are refused, each with its status.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "pict/header_reader.h"
#include "support/jpeg_pictures.h"

namespace {

using vexlor::test::QuickTimeParams;

struct Parsed {
  PictStatus status = 0;
  PictImageInfo info{};
  std::uint32_t headerBytes = 0;
};

// From a heap block of exactly n bytes, so that the sanitizer sees any byte
// read past them.
Parsed parse(const std::vector<std::uint8_t>& bytes, std::size_t n) {
  n = std::min(n, bytes.size());
  const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[n]);
  std::memcpy(data.get(), bytes.data(), n);
  std::uint8_t planes[768];
  Parsed p;
  p.info.redPlane = planes;
  p.info.greenPlane = planes + 256;
  p.info.bluePlane = planes + 512;
  p.status = pictParseHeader(data.get(), static_cast<std::uint32_t>(n), &p.info, &p.headerBytes);
  return p;
}

// The reader needs no JPEG to find one: these bytes stand for the stream.
QuickTimeParams record() {
  return vexlor::test::quickTimeParams(std::vector<std::uint8_t>(300, 0xAB), 40, 30);
}

TEST(PictQuickTime, AJpegRecordIsAPictureEndingWhereItsStreamBegins) {
  struct Case {
    const char* name;
    void (*apply)(QuickTimeParams&);
  };
  const Case cases[] = {
      {"as ImageMagick writes it", [](QuickTimeParams&) {}},
      {"state opcodes before it", [](QuickTimeParams& q) { q.stateOps = true; }},
      {"no placeholder after it", [](QuickTimeParams& q) { q.placeholder = false; }},
      {"matte, mask, longer description",
       [](QuickTimeParams& q) {
         q.matteBytes = 52;
         q.maskBytes = 10;
         q.idExtraBytes = 14;
       }},
      {"record longer than its parts", [](QuickTimeParams& q) { q.lengthDelta = 20; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuickTimeParams q = record();
    c.apply(q);
    const vexlor::test::BuiltQuickTime built = vexlor::test::buildQuickTimePict(q);
    // The record up to its description is enough; the stream may lie beyond.
    const Parsed p = parse(built.bytes, built.data);
    ASSERT_EQ(p.status, pictOk);
    EXPECT_EQ(p.info.kind, pictKindQuickTimeJpeg);
    EXPECT_EQ(p.info.width, 40);
    EXPECT_EQ(p.info.height, 30);
    EXPECT_EQ(p.info.hRes, 0x00480000u);
    EXPECT_EQ(p.headerBytes, built.data);
    EXPECT_EQ(p.info.compressedBytes, 300u);
  }
}

TEST(PictQuickTime, OtherFormsAndContradictionsAreRefused) {
  struct Case {
    const char* name;
    void (*apply)(QuickTimeParams&);
    PictStatus status;
  };
  const Case cases[] = {
      {"UncompressedQuickTime", [](QuickTimeParams& q) { q.opcode = 0x8201; }, pictErrQuickTime},
      {"empty frame", [](QuickTimeParams& q) { q.width = 0; q.descWidth = 0; }, pictErrHdrDamaged},
      {"data past the record", [](QuickTimeParams& q) { q.dataSizeDelta = 1; }, pictErrHdrDamaged},
      {"record shorter than its data", [](QuickTimeParams& q) { q.lengthDelta = -1; }, pictErrHdrDamaged},
      {"no data", [](QuickTimeParams& q) { q.dataSizeDelta = -300; }, pictErrHdrDamaged},
      {"mask past the record", [](QuickTimeParams& q) { q.maskBytes = 4; q.lengthDelta = -304; }, pictErrHdrDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuickTimeParams q = record();
    c.apply(q);
    const std::vector<std::uint8_t> bytes = vexlor::test::buildQuickTimePict(q).bytes;
    EXPECT_EQ(parse(bytes, bytes.size()).status, c.status);
  }
}

// A JPEG of another size than the frame, or placed elsewhere by its matrix,
// is drawn where the matrix puts it: only the whole stream tells the
// picture, and the header reader asks for the walk. So does any other
// codec, read or not: the walk asks the codec registry.
TEST(PictQuickTime, APlacedJpegAsksForTheWholeStream) {
  struct Case {
    const char* name;
    void (*apply)(QuickTimeParams&);
  };
  const Case cases[] = {
      {"description wider than the frame", [](QuickTimeParams& q) { q.descWidth = 41; }},
      {"description shorter than the frame", [](QuickTimeParams& q) { q.descHeight = 29; }},
      {"codec raw", [](QuickTimeParams& q) { q.codec = 0x72617720; }},
      {"codec dvc", [](QuickTimeParams& q) { q.codec = 0x64766320; }},
      {"codec SVQ1", [](QuickTimeParams& q) { q.codec = 0x53565131; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuickTimeParams q = record();
    c.apply(q);
    const vexlor::test::BuiltQuickTime built = vexlor::test::buildQuickTimePict(q);
    const Parsed p = parse(built.bytes, built.bytes.size());
    ASSERT_EQ(p.status, pictOk);
    EXPECT_EQ(p.info.walk, 1);
    EXPECT_EQ(p.headerBytes, built.record);
  }
}

// Sizes from the stream that would wrap 32-bit sums, and records cut short
// by the bytes at hand at every offset.
TEST(PictQuickTime, HugeSizesAndShortInputsAreRefusedWithoutReadingPastThem) {
  const vexlor::test::BuiltQuickTime built = vexlor::test::buildQuickTimePict(record());
  for (const std::size_t field : {built.record + 44, built.record + 70, built.description + 44}) {
    SCOPED_TRACE(field);
    std::vector<std::uint8_t> bytes = built.bytes;
    bytes[field] = bytes[field + 1] = bytes[field + 2] = bytes[field + 3] = 0xFF;
    EXPECT_EQ(parse(bytes, bytes.size()).status, pictErrHdrDamaged);
  }
  std::vector<std::uint8_t> longRecord = built.bytes;
  longRecord[built.record + 2] = longRecord[built.record + 3] = 0xFF; // data length near 4 GiB
  longRecord[built.description + 44] = 0x7F;                          // and a dataSize to match
  EXPECT_EQ(parse(longRecord, longRecord.size()).status, pictOk);
  for (std::size_t n = built.record; n < built.data; ++n) {
    EXPECT_EQ(parse(built.bytes, n).status, pictErrHdrDamaged) << "cut at " << n;
  }
}

} // namespace
