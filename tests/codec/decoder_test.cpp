// The decoding run: what the open reports, the band loop's reads, carries,
// bands and modes, and that no stream or callback makes it touch memory
// outside the buffers it was lent.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/harness.h"
#include "support/pictures.h"

namespace vexlor::test {
namespace {

std::vector<std::uint8_t> written(const Picture& p) {
  const EncodeResult r = encode(p);
  EXPECT_EQ(r.status, pictOk);
  return r.stream;
}

void putBE16(std::vector<std::uint8_t>& s, std::size_t at, std::uint32_t v) {
  s.at(at) = static_cast<std::uint8_t>(v >> 8);
  s.at(at + 1) = static_cast<std::uint8_t>(v);
}

void putBE32(std::vector<std::uint8_t>& s, std::size_t at, std::uint32_t v) {
  putBE16(s, at, v >> 16);
  putBE16(s, at + 2, v & 0xFFFF);
}

std::vector<std::uint8_t> rowOf(const Picture& p, std::uint32_t i) {
  const std::uint32_t n = pictureRowLength(p.kind, p.width);
  return {p.rows.begin() + std::ptrdiff_t{n} * i, p.rows.begin() + std::ptrdiff_t{n} * (i + 1)};
}

std::vector<std::uint8_t> slot(DecodeRun& run, std::uint32_t i, std::uint32_t n) {
  return {run.row(i), run.row(i) + n};
}

// Rows whose bytes never repeat three times: every row packs to a literal.
Picture incompressible(std::uint16_t width, std::uint16_t height) {
  Picture p = makePicture(pictKindIndexed, width, height, 0);
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    p.rows[i] = static_cast<std::uint8_t>(i % width + 3 * (i / width));
  }
  return p;
}

TEST(DecoderOpen, ReportsThePictureAndSizes) {
  struct Case {
    std::uint16_t kind, width;
    std::uint32_t skip, rowBytes, work, scratch;
  };
  // Work: a worst-case packed row with its count, at least 4096.
  const Case cases[] = {
      {pictKindBilevel, 100, 594, 13, 4096, 0},
      {pictKindIndexed, 100, 2686, 100, 4096, 0},
      {pictKindDirect, 100, 634, 300, 4096, 300},
      {pictKindIndexed, 5000, 2686, 5000, 5042, 0},
  };
  for (const Case& c : cases) {
    Picture p = makePicture(c.kind, c.width, 3, 1);
    p.hRes = 300;
    p.vRes = 96;
    DecodeRun run(written(p));
    ASSERT_EQ(run.status(), pictOk) << c.kind;
    const PictDecodeBlock& b = run.block;
    EXPECT_EQ(b.state->skipBytes, c.skip);
    EXPECT_EQ(run.rowLength, c.rowBytes);
    EXPECT_EQ(run.reportedWork, c.work);
    // One scratch for each job a band may be split into.
    EXPECT_EQ(b.stateBytes, sizeof(PictPrivateState) + jobSlots() * c.scratch);
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.height, 3);
    EXPECT_EQ(b.hRes, 300);
    EXPECT_EQ(b.vRes, 96);
    EXPECT_EQ(b.kind, c.kind);
  }
}

TEST(DecoderOpen, LineBytesIsOneRowAndDirectLeavesThePalette) {
  PictDecodeBlock b{};
  MemoryStream in(written(makePicture(pictKindDirect, 100, 2, 4)));
  in.attach(b);
  ASSERT_EQ(pictDecInit(&b), pictOk);
  Buffer work(b.workBytes), state(b.stateBytes), palette(b.paletteBytes, 0xAB);
  b.workBuf = work.data();
  b.state = reinterpret_cast<PictPrivateState*>(state.data());
  b.palette = palette.data();
  ASSERT_EQ(pictDecOpen(&b), pictOk);
  EXPECT_EQ(b.lineBytes, 300u);
  EXPECT_EQ(in.requests(), (std::vector<std::uint32_t>{4096}));
  for (std::size_t i = 0; i < 768; ++i) {
    ASSERT_EQ(palette.data()[i], 0xAB) << i;
  }
}

TEST(DecoderOpen, ShortStreamIsReadOnce) {
  // 8 x 4 bilevel: 594 header bytes, four one-byte rows, the end: 600 bytes.
  const Picture p = makePicture(pictKindBilevel, 8, 4, 2);
  const std::vector<std::uint8_t> s = written(p);
  ASSERT_EQ(s.size(), 600u);
  DecodeRun run(s);
  ASSERT_EQ(run.status(), pictOk);
  EXPECT_EQ(run.openReads, (std::vector<std::int32_t>{600}));
  EXPECT_EQ(decode(s).picture.rows, p.rows);
}

TEST(DecoderOpen, PaletteForms) {
  const Picture p = makePicture(pictKindIndexed, 20, 2, 8);
  const std::vector<std::uint8_t> s = written(p);
  const std::uint8_t* rgb = p.palette.data();
  for (const std::uint16_t flags : {0, 1, 2, 3}) {
    DecodeRun run(s, {.flags = flags});
    ASSERT_EQ(run.status(), pictOk);
    const std::vector<std::uint8_t>& pal = run.paletteAfterOpen;
    for (const std::size_t i : {0, 1, 77, 255}) {
      const std::uint8_t r = rgb[3 * i], g = rgb[3 * i + 1], bl = rgb[3 * i + 2];
      switch (flags) {
      case 0:
        EXPECT_EQ((std::vector<std::uint8_t>{pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]}),
                  (std::vector<std::uint8_t>{r, g, bl}));
        break;
      case 2:
        EXPECT_EQ((std::vector<std::uint8_t>{pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]}),
                  (std::vector<std::uint8_t>{bl, g, r}));
        break;
      case 1:
        EXPECT_EQ((std::vector<std::uint8_t>{pal[i], pal[256 + i], pal[512 + i]}),
                  (std::vector<std::uint8_t>{r, g, bl}));
        break;
      default:
        EXPECT_EQ((std::vector<std::uint8_t>{pal[i], pal[256 + i], pal[512 + i]}),
                  (std::vector<std::uint8_t>{bl, g, r}));
      }
    }
  }
}

TEST(DecoderOpen, BilevelPaletteIsWhiteThenBlack) {
  const std::vector<std::uint8_t> s = written(makePicture(pictKindBilevel, 100, 2, 3));
  const std::vector<std::uint8_t> triplets = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
  const std::vector<std::uint8_t> planes = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
  for (const std::uint16_t flags : {0, 1}) {
    DecodeRun run(s, {.flags = flags});
    ASSERT_EQ(run.status(), pictOk);
    const std::vector<std::uint8_t> head(run.paletteAfterOpen.begin(),
                                         run.paletteAfterOpen.begin() + 6);
    EXPECT_EQ(head, flags == 0 ? triplets : planes);
    EXPECT_EQ(run.paletteAfterOpen[6], 255 - 6) << "the grey ramp stays behind them";
  }
}

TEST(DecoderOpen, ResolutionIsTheIntegerPart) {
  std::vector<std::uint8_t> s = written(makePicture(pictKindIndexed, 20, 2, 8));
  for (const std::size_t at : {532u, 584u}) {
    putBE32(s, at, 0x00488000);     // 72.5 dpi
    putBE32(s, at + 4, 0x012CFFFF); // 300.99 dpi
  }
  DecodeRun run(s);
  ASSERT_EQ(run.status(), pictOk);
  EXPECT_EQ(run.block.hRes, 72);
  EXPECT_EQ(run.block.vRes, 300);
}

TEST(DecoderOpen, RejectedOrEmptyStreamsFailWithStreamStatus) {
  std::vector<std::uint8_t> s = written(makePicture(pictKindIndexed, 20, 2, 8));
  putBE16(s, 598, 16); // cmpSize 16: the reader refuses with its own code
  EXPECT_EQ(DecodeRun(s).status(), pictErrStream);
  EXPECT_EQ(DecodeRun({}).status(), pictErrStream);
  EXPECT_EQ(DecodeRun(std::vector<std::uint8_t>(4096, 0)).status(), pictErrStream);
}

TEST(DecoderBand, SkipsTheHeaderInPieces) {
  const std::vector<std::uint8_t> s = written(makePicture(pictKindIndexed, 100, 40, 5));
  {
    DecodeRun run(s, {.workBytes = 32768});
    ASSERT_EQ(run.band(), pictOk);
    EXPECT_EQ(run.stream.requests(), (std::vector<std::uint32_t>{2686, 32768}));
  }
  {
    DecodeRun run(s, {.workBytes = 1000});
    ASSERT_EQ(run.band(), pictOk);
    EXPECT_EQ(run.stream.requests(), (std::vector<std::uint32_t>{1000, 1000, 686, 1000}));
  }
  {
    DecodeRun run(s, {.workBytes = 1000});
    run.stream.setChunks({500});
    EXPECT_EQ(run.band(), pictErrStream) << "a piece that comes back short";
  }
}

TEST(DecoderBand, BandsOfTheLineBufferThenTheEnd) {
  const Picture p = makePicture(pictKindIndexed, 30, 10, 6);
  DecodeRun run(written(p), {.lineRows = 4});
  std::vector<std::uint16_t> bands;
  while (run.band() == pictOk) {
    bands.push_back(run.block.bandRows);
  }
  EXPECT_EQ(bands, (std::vector<std::uint16_t>{4, 4, 2}));
  EXPECT_EQ(run.block.bandRows, 0);
  const std::size_t reads = run.stream.requests().size();
  EXPECT_EQ(run.band(), pictErrStream);
  EXPECT_EQ(run.stream.requests().size(), reads) << "no read after the last row";
}

TEST(DecoderBand, RowStraddlingTwoReadsIsCarried) {
  // Rows of 100 bytes pack to 101 with a count byte: 102 each.
  const Picture p = incompressible(100, 5);
  const std::vector<std::uint8_t> s = written(p);
  DecodeRun run(s);
  run.stream.setChunks({2686, 2 * 102 + 50}, false);
  ASSERT_EQ(run.band(), pictOk);
  EXPECT_EQ(run.block.bandRows, 2);
  ASSERT_EQ(run.block.state->carryBytes, 50u);
  EXPECT_EQ(std::memcmp(run.work.data(), s.data() + 2686 + 204, 50), 0);
  ASSERT_EQ(run.band(), pictOk);
  EXPECT_EQ(run.block.bandRows, 3);
  EXPECT_EQ(slot(run, 0, 100), rowOf(p, 2));
}

TEST(DecoderBand, ReadOfNothingWhileBytesAreCarried) {
  const Picture p = incompressible(100, 5);
  DecodeRun run(written(p), {.lineRows = 1});
  run.stream.setChunks({2686, 1000, 0}, false);
  ASSERT_EQ(run.band(), pictOk);
  ASSERT_EQ(run.band(), pictOk);
  EXPECT_EQ(run.stream.results().back(), 0);
  EXPECT_EQ(slot(run, 0, 100), rowOf(p, 1));
}

TEST(DecoderBand, ShortReadsAndRowByRowDecodeWholePictures) {
  struct Case {
    std::uint16_t kind, width;
    DecodeOptions options;
  };
  // Each read brings at least one whole row, as the band calls require.
  const Case cases[] = {
      {pictKindIndexed, 300, {.lineRows = 1, .chunks = {3 * 306, 0}}},
      {pictKindDirect, 50, {.lineRows = 3, .chunks = {160, 400, 155}}},
      {pictKindBilevel, 100, {.lineRows = 4, .rowBytes = 16}},
      {pictKindDirect, 33, {.flags = pictFlagRowsBgr, .lineRows = 5, .rowBytes = 100}},
      {pictKindIndexed, 6, {.lineRows = 3, .rowBytes = 8}}, // unpacked rows
  };
  for (const Case& c : cases) {
    const Picture p = makePicture(c.kind, c.width, 23, c.width);
    const EncodeResult e = encode(p, {.flags = c.options.flags});
    ASSERT_EQ(e.status, pictOk);
    const DecodeResult d = decode(e.stream, c.options);
    EXPECT_EQ(d.status, pictOk) << c.kind << " " << c.width;
    EXPECT_EQ(d.picture.rows, p.rows) << c.kind << " " << c.width;
  }
}

TEST(DecoderBand, RowByRowSlotsKeepTheirTail) {
  const Picture p = makePicture(pictKindBilevel, 100, 10, 3);
  DecodeRun run(written(p), {.lineRows = 4, .rowBytes = 16});
  std::memset(run.line.data(), 0xEE, run.line.size());
  std::uint32_t row = 0;
  for (const std::uint16_t expected : {4, 4, 2}) {
    ASSERT_EQ(run.band(), pictOk);
    ASSERT_EQ(run.block.bandRows, expected);
    for (std::uint32_t i = 0; i < expected; ++i, ++row) {
      EXPECT_EQ(slot(run, i, 13), rowOf(p, row));
      EXPECT_EQ(slot(run, i, 16)[13], 0xEE);
      EXPECT_EQ(slot(run, i, 16)[15], 0xEE);
    }
  }
}

TEST(DecoderBand, RowByRowRefusals) {
  const std::vector<std::uint8_t> s = written(makePicture(pictKindBilevel, 100, 10, 3));
  {
    DecodeRun run(s, {.lineRows = 1, .rowBytes = 16});
    run.block.lineBytes = 15; // not one slot
    EXPECT_EQ(run.band(), pictErrStream);
  }
  {
    DecodeRun run(s, {.lineRows = 2, .rowBytes = 26}); // two rows fit a slot
    EXPECT_EQ(run.band(), pictErrStream);
  }
}

TEST(DecoderBand, DirectRowForms) {
  Picture p = makePicture(pictKindDirect, 2, 1, 0);
  p.rows = {1, 2, 3, 4, 5, 6};
  const std::vector<std::uint8_t> s = written(p);
  struct Case {
    std::uint16_t flags;
    std::vector<std::uint8_t> rows;
  };
  for (const Case& c : {Case{0, {1, 2, 3, 4, 5, 6}}, Case{pictFlagRowsBgr, {3, 2, 1, 6, 5, 4}},
                        Case{pictFlagRowsPlanar, {1, 4, 2, 5, 3, 6}},
                        Case{pictFlagRowsPlanar | pictFlagRowsBgr, {3, 6, 2, 5, 1, 4}}}) {
    EXPECT_EQ(decode(s, {.flags = c.flags}).picture.rows, c.rows) << c.flags;
  }
}

// Rows 0-5 in a first band, 6-9 in a second whose record the reader steps
// over: the picture as written, with its bounds, srcRect and dstRect cut
// and a record put in.
std::vector<std::uint8_t> twoBands(const Picture& p, bool pad, std::size_t* recordEnd = nullptr) {
  std::vector<std::uint8_t> s = written(p);
  const std::uint32_t rowBytes = pictureRowLength(p.kind, p.width);
  const std::size_t header = p.kind == pictKindBilevel  ? 594
                             : p.kind == pictKindIndexed ? 2686
                                                         : 634;
  const std::size_t bounds = p.kind == pictKindDirect ? 8 : 4; // from the opcode
  // srcRect from the opcode; dstRect follows it.
  const std::size_t src = p.kind == pictKindBilevel ? 12 : p.kind == pictKindIndexed ? 2104 : 52;
  for (const std::size_t rect : {bounds, src, src + 8}) {
    putBE16(s, 564 + rect + 4, 6);
  }
  std::size_t at = header;
  for (int i = 0; i < 6; ++i) {
    at += rowBytes > 250 ? 2u + (std::size_t{s[at]} << 8 | s[at + 1]) : 1u + s[at];
  }
  std::vector<std::uint8_t> record;
  std::size_t recordSrc = src;
  if (p.kind == pictKindBilevel) {
    // A later band of a bilevel picture is a 1-bit PixMap with two colours:
    // pixelSize, cmpCount and cmpSize 1, ctSize 1, white then black.
    record.assign(90, 0);
    putBE16(record, 0, 0x0098);
    putBE16(record, 2, 0x8000 | rowBytes);
    for (const std::size_t field : {30u, 32u, 34u, 54u}) {
      putBE16(record, field, 1);
    }
    for (const std::size_t colour : {58u, 60u, 62u}) {
      putBE16(record, colour, 0xFFFF);
    }
    recordSrc = 72;
  } else {
    record.assign(s.begin() + 564, s.begin() + static_cast<std::ptrdiff_t>(header));
  }
  for (const std::size_t rect : {bounds, recordSrc, recordSrc + 8}) {
    putBE16(record, rect, 6);
    putBE16(record, rect + 4, 10);
    putBE16(record, rect + 6, p.width);
  }
  if (pad) {
    record.insert(record.begin(), 0x00);
  }
  s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), record.begin(), record.end());
  if (recordEnd != nullptr) {
    *recordEnd = at + record.size();
  }
  return s;
}

TEST(DecoderBand, PictureInTwoBands) {
  struct Case {
    std::uint16_t kind, width;
    bool pad;
  };
  for (const Case& c : {Case{pictKindBilevel, 100, false}, Case{pictKindIndexed, 300, true},
                        Case{pictKindDirect, 40, false}, Case{pictKindDirect, 40, true}}) {
    const Picture p = makePicture(c.kind, c.width, 10, 11);
    const std::vector<std::uint8_t> s = twoBands(p, c.pad);
    const DecodeResult d = decode(s, {.lineRows = 8});
    EXPECT_EQ(d.status, pictOk) << c.kind;
    EXPECT_EQ(d.bands, (std::vector<std::uint16_t>{6, 4})) << c.kind;
    EXPECT_EQ(d.picture.rows, p.rows) << c.kind;
    // Row by row, the call that ends at the first band's last row leaves the
    // record for the next.
    const DecodeResult r = decode(s, {.lineRows = 4, .rowBytes = pictureRowLength(c.kind, c.width) + 1});
    EXPECT_EQ(r.picture.rows, p.rows) << c.kind;
  }
}

// Mend: the open reported room for a worst-case row only, and a band call
// that met a later band's record (2122 bytes for an indexed PixMap) ahead of
// such a row could hold the two together only in a larger work buffer: the
// picture failed with status 5 at exactly the reported size.
TEST(DecoderBand, PictureInTwoBandsAtTheReportedWorkSize) {
  for (const bool pad : {false, true}) {
    const Picture p = incompressible(2152, 10);
    const std::vector<std::uint8_t> s = twoBands(p, pad);
    DecodeRun run(s);
    ASSERT_EQ(run.status(), pictOk);
    // At least the row with its word count, the record and its pad byte
    // (the walk that finds the bands asks for more).
    EXPECT_GE(run.reportedWork, 2152u + 17 + 2 + 2122 + 1);
    const DecodeResult d = decode(s);
    EXPECT_EQ(d.status, pictOk) << pad;
    EXPECT_EQ(d.picture.rows, p.rows) << pad;
  }
}

// Mend: a band never holds rows past the picture's last. The bytes after it
// (the end opcode, or more in an unpacked picture) would otherwise be framed
// as further rows, and the call after the last row would not be refused.
TEST(DecoderBand, NoRowsPastThePicture) {
  struct Case {
    std::uint16_t kind, width;
    DecodeOptions options;
  };
  const Case cases[] = {
      {pictKindBilevel, 8, {}},                          // rows of one stored byte
      {pictKindIndexed, 2, {.lineRows = 4, .rowBytes = 3}}, // unpacked, row by row
      {pictKindBilevel, 100, {.lineRows = 4, .rowBytes = 16}},
  };
  for (const Case& c : cases) {
    const Picture p = makePicture(c.kind, c.width, 3, 1);
    DecodeRun run(written(p), c.options);
    ASSERT_EQ(run.band(), pictOk);
    EXPECT_EQ(run.block.bandRows, 3) << c.kind << " " << c.width;
    EXPECT_EQ(run.band(), pictErrStream);
  }
}

// Row by row, a read that ends just behind the second band's record: the
// call steps over the record and finds no row after it. The record is used
// up all the same; kept, it would be taken for rows by the next call.
TEST(DecoderBand, RowByRowReadEndingBehindABandRecord) {
  const Picture p = makePicture(pictKindDirect, 40, 10, 12);
  std::size_t recordEnd = 0;
  const std::vector<std::uint8_t> s = twoBands(p, false, &recordEnd);
  DecodeRun run(s, {.lineRows = 8, .rowBytes = 121});
  run.stream.setChunks({static_cast<std::uint32_t>(recordEnd - 634)}, false, 634);
  std::vector<std::uint8_t> rows;
  std::vector<std::uint16_t> bands;
  while (rows.size() < p.rows.size() && run.band() == pictOk) {
    bands.push_back(run.block.bandRows);
    for (std::uint32_t i = 0; i < run.block.bandRows; ++i) {
      rows.insert(rows.end(), run.row(i), run.row(i) + 120);
    }
  }
  EXPECT_EQ(bands, (std::vector<std::uint16_t>{6, 4}));
  EXPECT_EQ(rows, p.rows);
}

TEST(DecoderBand, TruncatedInsideARow) {
  const Picture p = incompressible(100, 5);
  std::vector<std::uint8_t> s = written(p);
  s.resize(2686 + 3 * 102 + 40);
  const DecodeResult d = decode(s);
  EXPECT_EQ(d.status, pictErrStream);
  EXPECT_EQ(d.bands, (std::vector<std::uint16_t>{3}));
  EXPECT_EQ(d.picture.rows, std::vector<std::uint8_t>(p.rows.begin(), p.rows.begin() + 300));
}

// Mend: a callback that reports more than it was asked for, or a negative
// count, would have the decoder take bytes from past the work buffer.
TEST(DecoderMend, CallbackCountsOutsideTheRequestFail) {
  const std::vector<std::uint8_t> s = written(makePicture(pictKindIndexed, 100, 5, 1));
  for (const std::int32_t lie : {-1, 4097, 0x7FFFFFFF}) {
    PictDecodeBlock b{};
    MemoryStream in(s);
    in.attach(b);
    ASSERT_EQ(pictDecInit(&b), pictOk);
    Buffer work(b.workBytes), state(b.stateBytes), palette(b.paletteBytes);
    b.workBuf = work.data();
    b.state = reinterpret_cast<PictPrivateState*>(state.data());
    b.palette = palette.data();
    in.setResult(lie);
    EXPECT_EQ(pictDecOpen(&b), pictErrStream) << lie;
  }
  for (const std::int32_t lie : {-1, 32769, 0x7FFFFFFF}) {
    DecodeRun run(s, {.workBytes = 32768});
    ASSERT_EQ(run.band(), pictOk);
    run.stream.setResult(lie);
    EXPECT_EQ(run.band(), pictErrStream) << lie;
  }
}

// Mend: a caller that shrinks the work buffer below the bytes carried in it
// gets a failure, not a read into memory behind the buffer.
TEST(DecoderMend, CarryBeyondTheWorkBufferFails) {
  const Picture p = incompressible(100, 8);
  DecodeRun run(written(p), {.lineRows = 1, .workBytes = 4096});
  ASSERT_EQ(run.band(), pictOk);
  ASSERT_GT(run.block.state->carryBytes, 200u);
  Buffer small(200);
  std::memcpy(small.data(), run.work.data(), 200);
  run.block.workBuf = small.data();
  run.block.workBytes = 200;
  EXPECT_EQ(run.band(), pictErrStream);
}

// Mend: direct-colour rows are converted only where 3 x width bytes fit the
// row and the scratch, whatever the header claims or the caller gave.
TEST(DecoderMend, ConversionsStayInsideRowAndScratch) {
  const Picture p = makePicture(pictKindDirect, 40, 6, 2);
  std::vector<std::uint8_t> s = written(p);
  // A frame wider than the record: the rows are placed at its left and the
  // rest of the frame stays white, never read from past the rows.
  putBE16(s, 546, 90); // HeaderOp srcRect right
  for (const std::uint16_t flags : {std::uint16_t{0}, std::uint16_t{pictFlagRowsPlanar | pictFlagRowsBgr}}) {
    const DecodeResult d = decode(s, {.flags = flags});
    ASSERT_EQ(d.status, pictOk) << flags;
    ASSERT_EQ(d.picture.width, 90);
    for (std::size_t row = 0; row < 6; ++row) {
      const std::uint8_t* r = d.picture.rows.data() + row * 270;
      const std::uint8_t* own = p.rows.data() + row * 120;
      if (flags == 0) {
        // Red-first triplets: the record's 40, then white.
        EXPECT_EQ(std::vector<std::uint8_t>(r, r + 120), std::vector<std::uint8_t>(own, own + 120)) << row;
        EXPECT_EQ(std::vector<std::uint8_t>(r + 120, r + 270), std::vector<std::uint8_t>(150, 0xFF)) << row;
      } else {
        // Planes of 90, blue first: each the record's 40, then white.
        for (std::size_t plane = 0; plane < 3; ++plane) {
          for (std::size_t x = 0; x < 90; ++x) {
            EXPECT_EQ(r[90 * plane + x], x < 40 ? own[3 * x + 2 - plane] : 0xFF) << row << " " << plane;
          }
        }
      }
    }
  }

  DecodeRun run(written(p));
  ASSERT_EQ(run.status(), pictOk);
  Buffer fixedOnly(sizeof(PictPrivateState));
  std::memcpy(fixedOnly.data(), run.state.data(), sizeof(PictPrivateState));
  run.block.state = reinterpret_cast<PictPrivateState*>(fixedOnly.data());
  run.block.stateBytes = sizeof(PictPrivateState);
  EXPECT_EQ(run.band(), pictErrStream) << "no room for the row scratch";
}

// Rows stored in another form are undone in the state area behind the row
// scratch: the open reports that room, the whole picture decodes in buffers
// of exactly the reported sizes, row by row too, and a state area without
// the stored row's room fails the band instead of writing past it.
TEST(DecoderMend, StoredRowScratchIsReportedAndChecked) {
  struct Case {
    const char* name;
    PictForm form;
    std::uint32_t stored; // the stored row's room
    std::uint32_t rowScratch;
  };
  const Case cases[] = {
      {"alpha planes", PictForm::direct32a, 4 * 30, 3 * 30},
      {"16-bit", PictForm::direct16, 2 * 30, 3 * 30},
      {"4-bit", PictForm::indexed4, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictParams s = otherParams(c.form, 30, 4);
    s.rows = storeRows(s, makeSourcePixels(s, Content::noise, 3));
    const std::vector<std::uint8_t> stream = buildPict(s).bytes;
    // Row by row: slots a little longer than the row (two rows in one are refused).
    const std::uint32_t slot = c.rowScratch != 0 ? c.rowScratch + 7 : 37;
    for (const std::uint32_t rowBytes : {0u, slot}) {
      SCOPED_TRACE(rowBytes);
      DecodeRun run(stream, {.rowBytes = rowBytes});
      ASSERT_EQ(run.status(), pictOk);
      EXPECT_EQ(run.block.stateBytes, sizeof(PictPrivateState) + jobSlots() * (c.rowScratch + c.stored));
      std::uint32_t rows = 0;
      while (rows < 4) {
        ASSERT_EQ(run.band(), pictOk);
        rows += run.block.bandRows;
      }
      EXPECT_EQ(rows, 4u);
    }
    DecodeRun run(stream);
    ASSERT_EQ(run.status(), pictOk);
    // One byte short of a single job's state: the first job's scratch is
    // what every band needs.
    run.block.stateBytes = static_cast<std::uint32_t>(sizeof(PictPrivateState) + c.rowScratch + c.stored - 1);
    EXPECT_EQ(run.band(), pictErrStream) << "no room for the stored row";
  }
}

// Damaged streams: cut at every offset, bytes overwritten, band records
// corrupted. Each run ends with a non-zero status or delivers every row; the
// sanitizer build checks that no byte outside the buffers is touched.
TEST(DecoderDamage, TruncatedAndCorruptedStreams) {
  std::vector<std::vector<std::uint8_t>> sources;
  sources.push_back(written(makePicture(pictKindBilevel, 100, 4, 1)));
  sources.push_back(written(makePicture(pictKindIndexed, 12, 3, 2)));
  sources.push_back(written(makePicture(pictKindDirect, 10, 4, 3)));
  sources.push_back(written(makePicture(pictKindIndexed, 300, 2, 4)));
  sources.push_back(twoBands(makePicture(pictKindDirect, 20, 10, 5), false));
  sources.push_back(twoBands(makePicture(pictKindIndexed, 30, 10, 6), true));
  const auto check = [](const std::vector<std::uint8_t>& s, const char* what, std::size_t at) {
    for (const DecodeOptions& o :
         {DecodeOptions{}, DecodeOptions{.lineRows = 2, .rowBytes = 1000}}) {
      const DecodeResult d = decode(s, o);
      if (d.status == pictOk) {
        EXPECT_EQ(d.picture.rows.size(), std::size_t{d.rowLength} * d.picture.height)
            << what << " at " << at;
      }
    }
  };
  for (const auto& source : sources) {
    for (std::size_t cut = 0; cut < source.size(); ++cut) {
      check(std::vector<std::uint8_t>(source.begin(), source.begin() + std::ptrdiff_t(cut)), "cut",
            cut);
    }
    for (std::size_t at = 512; at < source.size(); ++at) {
      // The colour table's entries cannot harm: only their count is read.
      if (at >= 640 && at < 2660 && source.size() > 2686) {
        continue;
      }
      for (const std::uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
        std::vector<std::uint8_t> s = source;
        s[at] = value;
        check(s, "byte", at);
      }
    }
  }
}

} // namespace
} // namespace vexlor::test

namespace vexlor::test {
namespace {

// Indexed rows under 8 bytes under PackBitsRect: QuickDraw stores them as
// they stand, ImageMagick and GraphicsMagick behind counts. Both read to
// the same indices; rows whose first bytes would pass for counts included.
TEST(DecoderBand, IndexedRowsUnder8BytesAsStoredOrCounted) {
  const std::vector<std::uint8_t> indices = {2, 1, 1, 7, 0, 0, 5, 3, 3, 3, 3, 3, 1, 2, 3, 4, 5, 6};
  for (const bool counted : {false, true}) {
    SCOPED_TRACE(counted ? "counted" : "as stored");
    PictParams s = pictParams(pictKindIndexed, 6, 3);
    s.rows = indices;
    s.opcode = counted ? pict::kOpPackBitsRect : pict::kOpBitsRect;
    BuiltPict b = buildPict(s);
    if (!counted) {
      b.bytes[b.at.bands.front()] = 0x00;
      b.bytes[b.at.bands.front() + 1] = static_cast<std::uint8_t>(pict::kOpPackBitsRect);
    }
    const DecodeResult d = decode(b.bytes);
    ASSERT_EQ(d.status, pictOk);
    ASSERT_EQ(d.picture.kind, pictKindIndexed);
    EXPECT_EQ(d.picture.rows, indices);
  }
}

} // namespace
} // namespace vexlor::test
