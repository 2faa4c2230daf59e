// The encoding run: sizes, the picture description, the palette planes, the
// band loop's header, steps, conversions and polarity, and the end.
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/harness.h"
#include "pict/framing.h"

namespace vexlor::test {
namespace {

// A block with the buffers init asked for, before the open.
struct EncodeBlock {
  explicit EncodeBlock(std::uint16_t kind, std::uint16_t width, std::uint16_t height,
                       std::uint16_t flags = 0) {
    b.kind = kind;
    b.width = width;
    b.height = height;
    b.hRes = 72;
    b.vRes = 72;
    b.flags = flags;
    b.rowBytes = pictureRowLength(kind, width);
    out.attach(b);
    status = pictEncInit(&b);
    work = Buffer(b.workBytes);
    line = Buffer(b.lineBytes);
    state = Buffer(b.stateBytes);
    palette = Buffer(b.paletteBytes);
    b.workBuf = work.data();
    b.lineBuf = line.data();
    b.state = reinterpret_cast<PictPrivateState*>(state.data());
    b.palette = palette.data();
  }
  PictImageInfo& info() { return b.state->info; }

  MemoryStream out;
  PictEncodeBlock b{};
  PictStatus status;
  Buffer work, line, state, palette;
};

// The rows as the picture stores them, unpacked by the framing.
std::vector<std::uint8_t> storedRows(const std::vector<std::uint8_t>& stream,
                                     std::uint32_t headerBytes, std::uint32_t rowBytes,
                                     std::uint32_t height, bool packed) {
  PictImageInfo info{};
  info.rowBytes = rowBytes;
  info.height = static_cast<std::int32_t>(height);
  info.bandRowsTotal = height;
  info.packed = packed ? 1 : 0;
  info.cmpSize = 8;
  std::vector<std::uint8_t> rows(std::size_t{rowBytes} * height);
  PictRowJob job{};
  job.src = stream.data() + headerBytes;
  job.srcBytes = static_cast<std::uint32_t>(stream.size() - headerBytes);
  job.dst = rows.data();
  job.dstBytes = static_cast<std::uint32_t>(rows.size());
  EXPECT_EQ(pictUnpackRows(&job, &info), pictOk);
  EXPECT_EQ(job.rows, height);
  return rows;
}

TEST(EncoderInit, ReportsSizes) {
  struct Case {
    std::uint32_t rowBytes;
    std::uint16_t kind;
    std::uint32_t workBytes;
    std::uint32_t scratch;
  };
  // Above 4096 the work buffer holds a worst-case packed row and its count:
  // r + ceil-ish(r / 127) + 2, beyond the work minimum r + ceil(r / 128).
  const Case cases[] = {
      {13, pictKindBilevel, 4096, 0},   {300, pictKindDirect, 4096, 300},
      {4061, pictKindIndexed, 4096, 0}, {4064, pictKindIndexed, 4098, 0},
      {4065, pictKindIndexed, 4100, 0}, {8000, pictKindDirect, 8065, 8000},
  };
  for (const Case& c : cases) {
    PictEncodeBlock b{};
    std::uint8_t marker = 0;
    b.lineBuf = &marker;
    b.rowBytes = c.rowBytes;
    b.kind = c.kind;
    ASSERT_EQ(pictEncInit(&b), pictOk) << c.rowBytes;
    EXPECT_EQ(b.workBytes, c.workBytes) << c.rowBytes;
    EXPECT_EQ(b.lineBytes, c.rowBytes);
    EXPECT_EQ(b.stateBytes, sizeof(PictPrivateState) + c.scratch);
    EXPECT_EQ(b.paletteBytes, 768u);
    EXPECT_EQ(b.lineBuf, &marker) << "addresses are not touched";
    EXPECT_EQ(b.width, 0) << "a zero width is accepted";
  }
}

TEST(EncoderOpen, DescribesThePicture) {
  EncodeBlock bilevel(pictKindBilevel, 100, 50);
  bilevel.b.hRes = 300;
  ASSERT_EQ(pictEncOpen(&bilevel.b), pictOk);
  EXPECT_EQ(bilevel.b.state->pending, 1);
  EXPECT_EQ(bilevel.info().rowBytes, 13u);
  EXPECT_EQ(bilevel.info().imageBytes, 650u);
  EXPECT_EQ(bilevel.info().width, 100);
  EXPECT_EQ(bilevel.info().height, 50);
  EXPECT_EQ(bilevel.info().hRes, 0x012C0000u);
  EXPECT_EQ(bilevel.info().vRes, 0x00480000u);
  EXPECT_EQ(bilevel.info().cmpSize, 1);
  EXPECT_EQ(bilevel.info().cmpCount, 1);
  EXPECT_EQ(bilevel.info().kind, pictKindBilevel);

  EncodeBlock direct(pictKindDirect, 70, 2);
  ASSERT_EQ(pictEncOpen(&direct.b), pictOk);
  EXPECT_EQ(direct.info().rowBytes, 210u);
  EXPECT_EQ(direct.info().cmpSize, 8);
  EXPECT_EQ(direct.info().cmpCount, 3);
}

TEST(EncoderOpen, TakesThePaletteAsPlanes) {
  // Entry i: 10 + i, 20 + i, 30 + i as given.
  for (const std::uint16_t flags : {0, 1, 2, 3}) {
    EncodeBlock e(pictKindIndexed, 4, 1, flags);
    for (std::size_t i = 0; i < 768; ++i) {
      e.palette.data()[i] = static_cast<std::uint8_t>((flags & 1) != 0 ? i : 10 * (i % 3 + 1) + i / 3);
    }
    const std::vector<std::uint8_t> given(e.palette.data(), e.palette.data() + 768);
    ASSERT_EQ(pictEncOpen(&e.b), pictOk);
    std::uint8_t* const pal = e.palette.data();
    if ((flags & 1) != 0) {
      EXPECT_EQ(std::memcmp(pal, given.data(), 768), 0) << "planar palettes stay as given";
    } else {
      EXPECT_EQ(pal[0], 10);
      EXPECT_EQ(pal[1], 11);
      EXPECT_EQ(pal[256], 20);
      EXPECT_EQ(pal[257], 21);
      EXPECT_EQ(pal[512], 30);
      EXPECT_EQ(pal[767], static_cast<std::uint8_t>(30 + 255));
    }
    const bool bgr = (flags & 2) != 0;
    EXPECT_EQ(e.info().redPlane, pal + (bgr ? 512 : 0)) << flags;
    EXPECT_EQ(e.info().greenPlane, pal + 256);
    EXPECT_EQ(e.info().bluePlane, pal + (bgr ? 0 : 512));
  }
}

TEST(EncoderOpen, RefusesAShortPaletteAfterDescribing) {
  for (const std::uint16_t kind : {pictKindBilevel, pictKindDirect}) {
    EncodeBlock e(kind, 100, 50);
    e.b.paletteBytes = 767;
    EXPECT_EQ(pictEncOpen(&e.b), pictErrPalette);
    EXPECT_EQ(e.b.state->pending, 1);
    EXPECT_EQ(e.info().height, 50);
  }
}

// Mend: sizes the fields cannot hold are refused, not written cut.
TEST(EncoderOpen, RefusesPicturesTheFormatCannotHold) {
  struct Case {
    std::uint16_t kind, width, height;
    PictStatus expected;
  };
  const Case cases[] = {
      {pictKindDirect, 8191, 1, pictOk},     {pictKindDirect, 8192, 1, pictErrParam},
      {pictKindIndexed, 32767, 1, pictOk},   {pictKindIndexed, 32768, 1, pictErrParam},
      {pictKindBilevel, 32767, 1, pictOk},   {pictKindBilevel, 32768, 1, pictErrParam},
      {pictKindIndexed, 8, 32767, pictOk},   {pictKindIndexed, 8, 32768, pictErrParam},
      {pictKindBilevel, 8, 65535, pictErrParam},
  };
  for (const Case& c : cases) {
    EncodeBlock e(c.kind, c.width, c.height);
    ASSERT_EQ(e.status, pictOk);
    EXPECT_EQ(pictEncOpen(&e.b), c.expected) << c.kind << " " << c.width << "x" << c.height;
    if (c.expected != pictOk) {
      EXPECT_EQ(e.b.state->pending, 0) << "refused before anything is set";
    }
  }
}

TEST(EncoderBand, HeaderFirstThenRowsThenEnd) {
  struct Case {
    std::uint16_t kind, width;
    std::uint32_t header;
  };
  for (const Case& c : {Case{pictKindBilevel, 100, 594}, Case{pictKindIndexed, 100, 2686},
                        Case{pictKindDirect, 100, 634}}) {
    const Picture p = makePicture(c.kind, c.width, 6, 7, true);
    const EncodeResult r = encode(p, {.flags = 0, .bandRows = 2});
    ASSERT_EQ(r.status, pictOk);
    // Header, one write per band of two flat rows, the end.
    ASSERT_EQ(r.writes.size(), 5u);
    EXPECT_EQ(r.writes[0], c.header);
    EXPECT_EQ(std::accumulate(r.writes.begin(), r.writes.end(), std::size_t{0}), r.stream.size());
    EXPECT_EQ(r.stream[r.stream.size() - 1], 0xFF);
  }
}

TEST(EncoderBand, EmptyBandWritesOnlyTheHeader) {
  EncodeBlock e(pictKindIndexed, 20, 1);
  ASSERT_EQ(pictEncOpen(&e.b), pictOk);
  e.b.bandRows = 0;
  ASSERT_EQ(pictEncBand(&e.b), pictOk);
  ASSERT_EQ(pictEncBand(&e.b), pictOk);
  EXPECT_EQ(e.out.requests(), (std::vector<std::uint32_t>{2686}));
}

TEST(EncoderBand, DirectRowsBecomeRedGreenBluePlanes) {
  // Two pixels: (1, 2, 3) and (4, 5, 6) in red, green, blue.
  struct Case {
    std::uint16_t flags;
    std::vector<std::uint8_t> given;
  };
  const std::vector<std::uint8_t> planes = {1, 4, 2, 5, 3, 6};
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5, 6}},
      {pictFlagRowsBgr, {3, 2, 1, 6, 5, 4}},
      {pictFlagRowsPlanar, {1, 4, 2, 5, 3, 6}},
      {pictFlagRowsPlanar | pictFlagRowsBgr, {3, 6, 2, 5, 1, 4}},
  };
  for (const Case& c : cases) {
    Picture p = makePicture(pictKindDirect, 2, 1, 0);
    p.rows = c.given;
    const EncodeResult r = encode(p, {.flags = c.flags});
    ASSERT_EQ(r.status, pictOk);
    EXPECT_EQ(storedRows(r.stream, 634, 6, 1, true), planes) << c.flags;
  }
}

TEST(EncoderBand, BilevelSetBitIsTheDarkerEntry) {
  struct Case {
    std::uint8_t entry0, entry1;
    bool inverted;
  };
  for (const Case& c : {Case{0x00, 0xFF, true}, Case{0xFF, 0x00, false}, Case{0x80, 0x80, false},
                        Case{0x10, 0x11, true}}) {
    // 56 pixels: rows of 7 bytes are stored as they are.
    Picture p = makePicture(pictKindBilevel, 56, 3, 5);
    std::fill(p.palette.begin(), p.palette.begin() + 3, c.entry0);
    std::fill(p.palette.begin() + 3, p.palette.begin() + 6, c.entry1);
    const EncodeResult r = encode(p, {.bandRows = 2});
    ASSERT_EQ(r.status, pictOk);
    std::vector<std::uint8_t> expected = p.rows;
    if (c.inverted) {
      for (auto& byte : expected) {
        byte = static_cast<std::uint8_t>(~byte);
      }
    }
    EXPECT_EQ(storedRows(r.stream, 594, 7, 3, false), expected) << int{c.entry0};
  }
}

// Rows without three equal bytes in a row: each packs to one literal.
Picture incompressible(std::uint16_t width, std::uint16_t height) {
  Picture p = makePicture(pictKindIndexed, width, height, 0);
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    p.rows[i] = static_cast<std::uint8_t>(i % width + i / width);
  }
  return p;
}

TEST(EncoderBand, StepsThatPackInTwoCalls) {
  // 32768 / 101 = 324 rows per step; 321 rows of 102 bytes fill the work
  // buffer's room, the other 3 go in a second packing call.
  const Picture p = incompressible(100, 324);
  const EncodeResult r = encode(p, {.workBytes = 32768});
  ASSERT_EQ(r.status, pictOk);
  ASSERT_EQ(r.writes.size(), 4u);
  EXPECT_EQ(r.writes[1], 321u * 102);
  EXPECT_EQ(r.writes[2], 3u * 102);
  EXPECT_EQ(decode(r.stream).picture.rows, p.rows);
}

TEST(EncoderBand, StepSizes) {
  // Flat rows of 300 bytes pack to 8 bytes with their count.
  struct Case {
    std::uint32_t workBytes, rowGap, bandRows;
    std::vector<std::uint32_t> rowWrites;
  };
  const Case cases[] = {
      // 4096 / 303 = 13 rows per step, and a shorter last one.
      {4096, 0, 30, {13 * 8, 13 * 8, 4 * 8}},
      {32768, 4, 30, {8, 8, 8}}, // rows further apart: one per step
      {32768, 0, 30, {30 * 8}},
  };
  for (const Case& c : cases) {
    const Picture p = makePicture(pictKindIndexed, 300, 30, 9, true);
    const EncodeResult r =
        encode(p, {.bandRows = c.bandRows, .workBytes = c.workBytes, .rowGap = c.rowGap});
    ASSERT_EQ(r.status, pictOk);
    std::vector<std::uint32_t> rowWrites(r.writes.begin() + 1, r.writes.end() - 1);
    rowWrites.resize(c.rowWrites.size());
    EXPECT_EQ(rowWrites, c.rowWrites) << c.workBytes << " " << c.rowGap;
    EXPECT_EQ(decode(r.stream).picture.rows, p.rows);
  }
}

TEST(EncoderBand, RowsCloserThanTheRowLengthFailAfterTheHeader) {
  EncodeBlock e(pictKindIndexed, 20, 2);
  ASSERT_EQ(pictEncOpen(&e.b), pictOk);
  e.b.rowBytes = 19;
  e.b.bandRows = 1;
  EXPECT_EQ(pictEncBand(&e.b), pictErrStream);
  EXPECT_EQ(e.out.requests(), (std::vector<std::uint32_t>{2686}));
  EXPECT_EQ(e.b.state->pending, 0) << "the header is not written twice";
  e.b.rowBytes = 0;
  EXPECT_EQ(pictEncBand(&e.b), pictErrStream);
}

TEST(EncoderBand, ShortWritesFail) {
  const Picture p = makePicture(pictKindIndexed, 20, 4, 3);
  {
    EncodeBlock e(pictKindIndexed, 20, 4);
    e.out.setWriteShort(true);
    ASSERT_EQ(pictEncOpen(&e.b), pictOk);
    e.b.bandRows = 1;
    EXPECT_EQ(pictEncBand(&e.b), pictErrStream) << "the header";
    EXPECT_EQ(pictEncEnd(&e.b), pictErrStream) << "the end";
  }
  {
    EncodeBlock e(pictKindIndexed, 20, 4);
    e.out.setFailAfter(2686 + 5);
    ASSERT_EQ(pictEncOpen(&e.b), pictOk);
    e.b.bandRows = 1;
    std::memcpy(e.line.data(), p.rows.data(), 20);
    EXPECT_EQ(pictEncBand(&e.b), pictErrStream) << "a row";
  }
}

TEST(EncoderEnd, PadsToAnEvenLength) {
  // 8-pixel bilevel rows are one stored byte each: the row count sets the parity.
  for (const std::uint16_t height : {1, 2}) {
    const EncodeResult r = encode(makePicture(pictKindBilevel, 8, height, 1));
    ASSERT_EQ(r.status, pictOk);
    const std::vector<std::uint8_t> tail(r.stream.end() - 3, r.stream.end());
    if (height == 1) {
      EXPECT_EQ(r.writes.back(), 3u);
      EXPECT_EQ(tail[0], 0x00);
    } else {
      EXPECT_EQ(r.writes.back(), 2u);
    }
    EXPECT_EQ(tail[1], 0x00);
    EXPECT_EQ(tail[2], 0xFF);
    EXPECT_EQ((r.stream.size() - 512) % 2, 0u);
  }
}

// Mend: an end with no band call before it wrote an end behind nothing,
// aligned by whatever the state area held (the opening did not start the
// byte count). The open starts it, and such an end writes nothing.
TEST(EncoderEnd, NoBandBeforeItNothingWritten) {
  EncodeBlock e(pictKindIndexed, 20, 2);
  std::memset(e.state.data(), 0xCD, e.state.size());
  ASSERT_EQ(pictEncOpen(&e.b), pictOk);
  EXPECT_EQ(e.info().byteCount, 0u);
  EXPECT_EQ(pictEncEnd(&e.b), pictOk);
  EXPECT_TRUE(e.out.requests().empty());
}

// Mend: a work buffer of exactly the reported size packs every row. The work
// minimum alone (4096 for these rows) holds no worst-case row with its count.
TEST(EncoderBand, ReportedWorkSizeAlwaysPacks) {
  for (const std::uint16_t width : {4064, 5000, 32512}) {
    const Picture p = incompressible(width, 2);
    const EncodeResult r = encode(p);
    ASSERT_EQ(r.status, pictOk) << width;
    const DecodeResult d = decode(r.stream);
    EXPECT_EQ(d.status, pictOk) << width;
    EXPECT_EQ(d.picture.rows, p.rows) << width;
  }
  EXPECT_EQ(encode(incompressible(4064, 1), {.workBytes = 4096}).status, pictErrStream);
}

// Mend: a row that packs to 32768 bytes or more would get a count that reads
// back negative, and the picture could not be read again. The band call
// fails instead of reporting success; rows that compress are still written.
TEST(EncoderBand, RowsWhoseCountCannotBeReadFail) {
  EXPECT_EQ(encode(incompressible(32513, 2)).status, pictErrStream);
  EXPECT_EQ(encode(incompressible(32767, 2)).status, pictErrStream);
  const Picture flat = makePicture(pictKindIndexed, 32767, 3, 4, true);
  const EncodeResult r = encode(flat);
  ASSERT_EQ(r.status, pictOk);
  EXPECT_EQ(decode(r.stream).picture.rows, flat.rows);
}

} // namespace
} // namespace vexlor::test
