/*
 * Checks pictBuildHeader and pictBuildEnd from several sides. Each header case goes from a Picture
 * through Info, which derives the writer's input, to write(), which hands back the bytes produced
 * and the status. Those bytes are then compared with an independently built picture, with fixed
 * values at fixed offsets, or with what pictParseHeader reads back from them. Output blocks and
 * result fields are filled beforehand with 0xEE, so a value left unwritten stands out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "pict/header_reader.h"
#include "pict/header_writer.h"
#include "support/pictures.h"

namespace {

using vexlor::test::buildPict;
using vexlor::test::PictParams;
using vexlor::test::pictParams;

// In the case tables kind 1 is bilevel, 2 is indexed with one byte per pixel, and 3 is direct with
// three.
struct Picture {
  std::uint8_t kind;
  std::int32_t width, height;
  std::uint32_t hRes, vRes; // 16.16
};

// The PictImageInfo the encoder opening sets up for a picture.
struct Info {
  std::vector<std::uint8_t> planes;
  PictImageInfo info{};

  // info points into this object's own planes vector, so a copied Info would still point at the
  // planes of its source. A test may overwrite elements of planes before calling write() and the
  // writer sees the change, but planes must not be resized.
  Info(const Picture& p, std::uint32_t seed) : planes(vexlor::test::makePlanes(seed)) {
    const auto w = static_cast<std::uint32_t>(p.width);
    info.kind = p.kind;
    info.width = p.width;
    info.height = p.height;
    // Bilevel rows round up to whole bytes: 100 pixels give (100 + 7) / 8 = 13.
    info.rowBytes = p.kind == pictKindBilevel ? (w + 7) / 8 : p.kind == pictKindDirect ? 3 * w : w;
    // Unsigned 32-bit arithmetic is needed here: a direct picture of 32767 by 32767 takes 98301 *
    // 32767 = 3221028867 bytes, more than a signed 32-bit value holds.
    info.imageBytes = info.rowBytes * static_cast<std::uint32_t>(p.height);
    info.hRes = p.hRes;
    info.vRes = p.vRes;
    info.cmpSize = p.kind == pictKindBilevel ? 1 : 8;
    info.cmpCount = p.kind == pictKindDirect ? 3 : 1;
    // packed and byteCount are results of the writer. These starting values let a test tell a
    // stored result from an untouched one.
    info.packed = 0xEE;
    info.byteCount = 0xEEEEEEEE;
    info.redPlane = planes.data();
    info.greenPlane = planes.data() + 256;
    info.bluePlane = planes.data() + 512;
  }
};

// The header written into a heap block of exactly 4096 bytes, so that the
// sanitizer sees a write past it; the header alone is returned.
struct Written {
  PictStatus status;
  std::uint32_t headerBytes;
  std::vector<std::uint8_t> bytes;
};

// The block is exactly room bytes long. info is taken by reference because the writer stores
// packed and byteCount in it, which the tests read afterwards.
Written write(PictImageInfo& info, std::uint32_t room = 4096) {
  const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[room]);
  std::memset(out.get(), 0xEE, room);
  Written w{};
  w.status = pictBuildHeader(out.get(), room, &info, &w.headerBytes);
  // On failure the whole block is returned instead of a header, so that a test can check that the
  // 0xEE fill survived.
  const std::uint32_t n = w.status == pictOk ? w.headerBytes : room;
  w.bytes.assign(out.get(), out.get() + n);
  return w;
}

std::uint32_t be16(const std::vector<std::uint8_t>& b, std::size_t at) { return pictReadBE16(&b.at(at)); }
// Checking the last of the four bytes with at() makes a field that runs past the header throw
// instead of reading beyond the vector; the pointer is then stepped back to the first byte.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return pictReadBE32(&b.at(at + 3) - 3);
}

// The whole part goes in the upper 16 bits, so dpi(72) is 0x00480000. Resolutions with a fraction
// are written out as hex in the tables, such as 0x00488000 for 72.5.
constexpr std::uint32_t dpi(std::uint32_t d) { return d << 16; }

// The writer's header against the independent builder's, byte for byte.
TEST(PictHeaderWriter, MatchesTheBuilderByteForByte) {
  const Picture cases[] = {
      {1, 100, 50, dpi(72), dpi(72)},   {1, 64, 3, dpi(72), dpi(72)},    {1, 65, 3, dpi(150), dpi(300)},
      {1, 1000, 7, dpi(300), dpi(300)}, {2, 600, 300, dpi(300), dpi(300)}, {2, 8, 1, dpi(72), dpi(96)},
      {2, 251, 2, 0x00488000, dpi(72)}, {3, 70, 5, dpi(72), dpi(72)},    {3, 84, 9, dpi(200), dpi(100)},
      {3, 1, 1, dpi(72), dpi(72)},
  };
  for (const Picture& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " width " << c.width);
    Info in(c, 3);
    const Written w = write(in.info);
    ASSERT_EQ(w.status, pictOk);
    PictParams s = pictParams(c.kind, c.width, c.height);
    s.hRes = c.hRes;
    s.vRes = c.vRes;
    s.planes = in.planes;
    const auto b = buildPict(s);
    // This must stop the test on a mismatch, because std::equal below takes its length from
    // w.bytes alone. The builder's bytes are a whole picture, of which only the part before the
    // first row is compared.
    ASSERT_EQ(w.headerBytes, b.at.firstRow);
    EXPECT_TRUE(std::equal(w.bytes.begin(), w.bytes.end(), b.bytes.begin()));
    // The 512 bytes in front of the picture are not counted: a 594-byte header leaves a count of
    // 82.
    EXPECT_EQ(in.info.byteCount, w.headerBytes - 512);
  }
}

// The values the format's tables give, at their offsets, for one picture of
// each kind.
TEST(PictHeaderWriter, FieldsAtTheirOffsets) {
  struct Field {
    std::size_t at;
    int bytes;
    std::uint32_t value;
  };
  struct Case {
    Picture picture;
    std::uint32_t headerBytes;
    std::uint8_t packed;
    std::vector<Field> fields;
  };
  // These values are the same for all three kinds. Fields that depend on the size, resolution or
  // kind are listed with each case.
  const std::vector<Field> common = {
      {512, 2, 0},      {514, 2, 0},      {516, 2, 0},   {522, 2, 0x0011}, {524, 2, 0x02FF},
      {526, 2, 0x0C00}, {528, 2, 0xFFFE}, {530, 2, 0},   {540, 4, 0},      {548, 4, 0},
      {552, 2, 0x0001}, {554, 2, 10},     {556, 4, 0},
  };
  // The picFrame is in units of 1/72 inch: 600 pixels at 300 dpi give 600 * 72 / 300 = 144. For
  // bilevel its right edge comes from the whole row bytes, so 100 pixels become 13 * 8 = 104,
  // while the bounds at 546 keep 100. Pixel map row bytes carry the high bit, 0x8000 + 600 =
  // 0x8258, and direct rows count four bytes per pixel there, 0x8000 + 4 * 70 = 0x8118, although
  // info.rowBytes is 210.
  const Case cases[] = {
      {{1, 100, 50, dpi(72), dpi(72)}, 594, 1,
       {{518, 2, 50}, {520, 2, 104}, {532, 4, 0x00480000}, {536, 4, 0x00480000}, {544, 2, 50}, {546, 2, 100},
        {560, 2, 50}, {562, 2, 100}, {564, 2, 0x0098}, {566, 2, 13}, {568, 4, 0}, {572, 2, 50}, {574, 2, 100},
        {580, 2, 50}, {582, 2, 100}, {588, 2, 50}, {590, 2, 100}, {592, 2, 0}}},
      {{1, 56, 2, dpi(72), dpi(72)}, 594, 0, {{520, 2, 56}, {564, 2, 0x0090}, {566, 2, 7}}},
      // Eight-byte rows are packed: other readers take rows of 8 bytes or more as packed.
      {{1, 64, 2, dpi(72), dpi(72)}, 594, 1, {{520, 2, 64}, {564, 2, 0x0098}, {566, 2, 8}}},
      {{1, 1000, 3, dpi(300), dpi(300)}, 594, 1, {{520, 2, 240}, {566, 2, 125}}},
      {{2, 600, 300, dpi(300), dpi(300)}, 2686, 1,
       {{518, 2, 72},      {520, 2, 144},  {532, 4, 0x012C0000}, {536, 4, 0x012C0000}, {564, 2, 0x0098},
        {566, 2, 0x8258},  {568, 4, 0},    {572, 2, 300},        {574, 2, 600},        {576, 2, 0},
        {578, 2, 0},       {580, 4, 0},    {584, 4, 0x012C0000}, {588, 4, 0x012C0000}, {592, 2, 0},
        {594, 2, 8},       {596, 2, 1},    {598, 2, 8},          {600, 4, 0},          {604, 4, 0},
        {608, 4, 0},       {612, 4, 40},   {616, 2, 0},          {618, 2, 255},        {620, 2, 0},
        {620 + 8 * 255, 2, 255}, {2668, 4, 0}, {2672, 2, 300},   {2674, 2, 600},       {2676, 4, 0},
        {2680, 2, 300},    {2682, 2, 600}, {2684, 2, 0}}},
      {{2, 7, 1, dpi(72), dpi(72)}, 2686, 0, {{564, 2, 0x0090}, {566, 2, 0x8007}}},
      {{2, 8, 1, dpi(72), dpi(72)}, 2686, 1, {{564, 2, 0x0098}, {566, 2, 0x8008}}},
      {{3, 70, 5, dpi(72), dpi(72)}, 634, 1,
       {{518, 2, 5},   {520, 2, 70},  {564, 2, 0x009A}, {566, 4, 0xFF},       {570, 2, 0x8118},
        {572, 4, 0},   {576, 2, 5},   {578, 2, 70},     {580, 2, 0},          {582, 2, 4},
        {584, 4, 0},   {588, 4, 0x00480000}, {592, 4, 0x00480000}, {596, 2, 16}, {598, 2, 32},
        {600, 2, 3},   {602, 2, 8},   {604, 4, 0},      {608, 4, 0},          {612, 4, 0},
        {616, 4, 0},   {620, 2, 5},   {622, 2, 70},     {624, 4, 0},          {628, 2, 5},
        {630, 2, 70},  {632, 2, 0x0040}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.picture.kind) << " width " << c.picture.width);
    Info in(c.picture, 5);
    // Set after Info is built and before the write, so that one known value sits in the first
    // colour entry and another in the last.
    in.planes[0] = 0x12; // red of entry 0
    in.planes[256 + 255] = 0xAB; // green of entry 255
    const Written w = write(in.info);
    ASSERT_EQ(w.status, pictOk);
    ASSERT_EQ(w.headerBytes, c.headerBytes);
    EXPECT_EQ(in.info.packed, c.packed);
    EXPECT_EQ(in.info.byteCount, c.headerBytes - 512);
    EXPECT_TRUE(std::all_of(w.bytes.begin(), w.bytes.begin() + 512, [](auto v) { return v == 0; }));
    std::vector<Field> fields = common;
    fields.insert(fields.end(), c.fields.begin(), c.fields.end());
    for (const Field& f : fields) {
      EXPECT_EQ(f.bytes == 2 ? be16(w.bytes, f.at) : be32(w.bytes, f.at), f.value) << "offset " << f.at;
    }
    // Colour entries start at 620 and take 8 bytes: an index word, then red, green and blue words.
    // Each 8-bit component fills both halves of its word, so 0x12 becomes 0x1212. Green of entry
    // 255 is at 620 + 8 * 255 + 4 = 2664.
    if (c.picture.kind == pictKindIndexed) {
      EXPECT_EQ(be16(w.bytes, 622), 0x1212u);
      EXPECT_EQ(be16(w.bytes, 620 + 8 * 255 + 4), 0xABABu);
    }
  }
}

// The limit is fixed and does not depend on the header's real size, which is only 634 bytes for
// this picture. A refusal must leave both the output and byteCount as they were. The loop then
// shows that exactly 4096 bytes are enough for each kind, even at the largest sides.
TEST(PictHeaderWriter, RefusesLessThan4096BytesOfRoom) {
  Info in({3, 70, 5, dpi(72), dpi(72)}, 1);
  const Written small = write(in.info, 4095);
  EXPECT_EQ(small.status, pictErrSmallBuffer);
  EXPECT_TRUE(std::all_of(small.bytes.begin(), small.bytes.end(), [](auto v) { return v == 0xEE; }));
  EXPECT_EQ(in.info.byteCount, 0xEEEEEEEEu);
  for (std::uint8_t kind = 1; kind <= 3; ++kind) {
    Info k({kind, 32767, 32767, dpi(72), dpi(72)}, 1);
    EXPECT_EQ(write(k.info, 4096).status, pictOk);
  }
}

// Other writers store 0 dpi; it is written as 72, in the picFrame and in
// every resolution field, instead of dividing by zero.
TEST(PictHeaderWriterMends, ZeroDpiIsWrittenAs72) {
  struct Case {
    std::uint8_t kind;
    std::uint32_t hRes, vRes;
    std::uint32_t frameBottom, frameRight, hWritten, vWritten;
  };
  // Each axis is replaced on its own. In the second case 0x00008000 is half a dpi, whose whole
  // part is 0, so it becomes 72, while 144 is kept and halves the bottom edge to 20. At 36 dpi 60
  // pixels span 120 units. The bilevel right edge is 64 because 60 pixels take 8 bytes.
  const Case cases[] = {
      {2, 0, 0, 40, 60, dpi(72), dpi(72)},
      {2, 0x00008000, dpi(144), 20, 60, dpi(72), dpi(144)}, // a fraction alone is still 0 dpi
      {3, dpi(36), 0, 40, 120, dpi(36), dpi(72)},
      {1, 0, 0, 40, 64, dpi(72), dpi(72)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " hRes " << c.hRes << " vRes " << c.vRes);
    Info in({c.kind, 60, 40, c.hRes, c.vRes}, 1);
    const Written w = write(in.info);
    ASSERT_EQ(w.status, pictOk);
    EXPECT_EQ(be16(w.bytes, 518), c.frameBottom);
    EXPECT_EQ(be16(w.bytes, 520), c.frameRight);
    EXPECT_EQ(be32(w.bytes, 532), c.hWritten);
    EXPECT_EQ(be32(w.bytes, 536), c.vWritten);
    // Bilevel headers carry the resolution only at 532 and 536. The direct pixel map lies 4 bytes
    // further on than the indexed one, after the extra long word at 566.
    if (c.kind != pictKindBilevel) {
      const std::size_t pixMapRes = c.kind == pictKindDirect ? 588 : 584;
      EXPECT_EQ(be32(w.bytes, pixMapRes), c.hWritten);
      EXPECT_EQ(be32(w.bytes, pixMapRes + 4), c.vWritten);
    }
  }
}

// Readers refuse an empty picFrame, and its edges are signed words: a tiny
// picture at a high resolution keeps edges of 1, a huge one at 1 dpi 32767.
TEST(PictHeaderWriterMends, FrameEdgesStayBetween1And32767) {
  struct Case {
    std::uint8_t kind;
    std::int32_t width, height;
    std::uint32_t res;
    std::uint32_t frameBottom, frameRight;
  };
  // Edges are truncated before they are limited: 12 pixels at 300 dpi are 2.88 and give 2, while 3
  // pixels are 0.72, which would give 0 and is raised to 1. At 1 dpi 30000 pixels would be 2160000
  // and are held at 0x7FFF. The last case lies within the limits and stays as it is.
  const Case cases[] = {
      {2, 12, 3, dpi(300), 1, 2},
      {3, 1, 1, dpi(600), 1, 1},
      {1, 8, 1, dpi(2400), 1, 1},
      {2, 30000, 20000, dpi(1), 0x7FFF, 0x7FFF},
      {2, 300, 100, dpi(72), 100, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " " << c.width << " x " << c.height);
    Info in({c.kind, c.width, c.height, c.res, c.res}, 1);
    const Written w = write(in.info);
    ASSERT_EQ(w.status, pictOk);
    EXPECT_EQ(be16(w.bytes, 518), c.frameBottom);
    EXPECT_EQ(be16(w.bytes, 520), c.frameRight);
  }
}

// An odd byteCount gets one zero byte before the end opcode 0x00FF, so that the opcode starts on
// an even offset. The largest 32-bit count is included since it is odd and adding to it would
// wrap. The bytes behind the reported length must keep their 0xEE, and byteCount itself must not
// change.
TEST(PictHeaderWriter, EndPadsToAnEvenLength) {
  for (const std::uint32_t count : {82u, 83u, 2174u, 2175u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    PictImageInfo info{};
    info.byteCount = count;
    std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    std::uint32_t endBytes = 0;
    EXPECT_EQ(pictBuildEnd(&info, &endBytes, out), pictOk);
    const bool odd = (count & 1) != 0;
    const std::vector<std::uint8_t> want = odd ? std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0xEE}
                                               : std::vector<std::uint8_t>{0x00, 0xFF, 0xEE, 0xEE};
    EXPECT_EQ(endBytes, odd ? 3u : 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), want);
    EXPECT_EQ(info.byteCount, count);
  }
}

// Whatever the writer emits, the reader takes back to the picture it was
// built from, from a block that ends where the header does.
TEST(PictHeaderWriter, ReaderTakesBackEveryField) {
  // 8191 is the widest direct picture whose stored row bytes, 4 * 8191 = 32764, stay clear of the
  // 0x8000 flag bit. The resolution 0x012C8000 is 300.5 dpi and shows that a fraction survives
  // when the whole part is not 0.
  const Picture cases[] = {
      {1, 1, 1, dpi(72), dpi(72)},       {1, 64, 2, dpi(300), dpi(150)}, {1, 65, 2, dpi(72), dpi(72)},
      {1, 2000, 3, dpi(600), dpi(600)},  {1, 32767, 1, dpi(72), dpi(72)}, {2, 1, 1, dpi(72), dpi(72)},
      {2, 8, 4, dpi(96), dpi(96)},       {2, 9, 4, dpi(72), dpi(72)},    {2, 250, 2, 0, 0},
      {2, 251, 2, 0x012C8000, dpi(72)},  {2, 32767, 2, dpi(72), dpi(72)}, {3, 1, 1, dpi(72), dpi(72)},
      {3, 70, 3, dpi(150), dpi(300)},    {3, 84, 3, 0, dpi(72)},         {3, 8191, 32767, dpi(72), dpi(72)},
  };
  for (const Picture& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " width " << c.width);
    Info in(c, 11);
    const Written w = write(in.info);
    ASSERT_EQ(w.status, pictOk);
    const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[w.headerBytes]);
    std::memcpy(data.get(), w.bytes.data(), w.headerBytes);
    // The fill differs from the written colours, so the comparison at the end holds only if the
    // reader really stored the table. The three plane pointers have to be set before the parse,
    // since the reader stores the colours through them.
    std::vector<std::uint8_t> planes(768, 0x55);
    PictImageInfo back{};
    back.redPlane = planes.data();
    back.greenPlane = planes.data() + 256;
    back.bluePlane = planes.data() + 512;
    std::uint32_t headerBytes = 0;
    ASSERT_EQ(pictParseHeader(data.get(), w.headerBytes, &back, &headerBytes), pictOk);
    EXPECT_EQ(headerBytes, w.headerBytes);
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_EQ(back.width, c.width);
    EXPECT_EQ(back.height, c.height);
    // For direct pictures the reader has to return three bytes per pixel, although the header
    // stores four: at width 70 the header says 280 and 210 is expected back.
    EXPECT_EQ(back.rowBytes, in.info.rowBytes);
    EXPECT_EQ(back.imageBytes, in.info.imageBytes);
    EXPECT_EQ(back.cmpSize, in.info.cmpSize);
    EXPECT_EQ(back.cmpCount, in.info.cmpCount);
    EXPECT_EQ(back.packed, in.info.packed);
    EXPECT_EQ(back.bandRowsTotal, std::uint32_t(c.height));
    EXPECT_EQ(back.bandRowsDone, 0u);
    // What was written was the resolution, or 72 dpi for 0 dpi.
    EXPECT_EQ(back.hRes, (c.hRes >> 16) == 0 ? dpi(72) : c.hRes);
    EXPECT_EQ(back.vRes, (c.vRes >> 16) == 0 ? dpi(72) : c.vRes);
    if (c.kind == pictKindIndexed) {
      EXPECT_EQ(planes, in.planes);
    }
  }
}

} // namespace
