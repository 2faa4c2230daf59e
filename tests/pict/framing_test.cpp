#include "pict/framing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "pixel/packbits.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kStale = 0xEE;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(to));
}

std::uint32_t size32(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

std::uint32_t countWidth(std::uint32_t rowBytes) { return rowBytes > 250 ? 2 : 1; }

PictImageInfo packedInfo(std::uint32_t rowBytes, std::uint32_t height,
                         std::uint32_t bandRows, std::uint8_t cmpSize = 8) {
  PictImageInfo info{};
  info.rowBytes = rowBytes;
  info.width = static_cast<std::int32_t>(rowBytes);
  info.height = static_cast<std::int32_t>(height);
  info.packed = 1;
  info.cmpSize = cmpSize;
  info.bandRowsTotal = bandRows;
  return info;
}

// A row's count in the stream's width, followed by its packed bytes.
Bytes counted(std::uint32_t rowBytes, const Bytes& packed) {
  Bytes out;
  if (countWidth(rowBytes) == 2) {
    out.push_back(static_cast<std::uint8_t>(packed.size() >> 8));
  }
  out.push_back(static_cast<std::uint8_t>(packed.size()));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

Bytes packed(const Bytes& row) {
  Bytes out(row.size() + (row.size() + 127) / 128);
  const std::uint8_t* in = row.data();
  std::uint8_t* o = out.data();
  packBitsEncodeRow(in, o, size32(row));
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// Rows with runs and literals, different from one row to the next.
Bytes sampleRow(std::uint32_t rowBytes, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes row(rowBytes);
  for (std::size_t i = 0; i < row.size(); ++i) {
    row[i] = (i / 5) % 2 == 0 ? static_cast<std::uint8_t>(seed) : static_cast<std::uint8_t>(rng());
  }
  return row;
}

// The result of one call, taken on exact-size copies of the input and the
// room so that the sanitizer sees any access outside them.
struct Unpacked {
  std::uint32_t consumed;
  std::uint32_t produced;
  std::uint32_t rows;
  Bytes out;
};

Unpacked unpack(const Bytes& stream, std::uint32_t dstBytes, PictImageInfo& info) {
  Bytes dst(dstBytes, kStale);
  PictRowJob job{stream.data(), dst.data(), size32(stream), dstBytes, 0xDEAD, 0xDEAD, 0xDEAD, nullptr, 0};
  EXPECT_EQ(pictUnpackRows(&job, &info), pictOk);
  EXPECT_LE(job.consumed, job.srcBytes);
  EXPECT_LE(job.produced, job.dstBytes);
  EXPECT_EQ(job.produced, job.rows * info.rowBytes);
  return {job.consumed, job.produced, job.rows, dst};
}

struct Packed {
  std::uint32_t consumed;
  std::uint32_t produced;
  std::uint32_t rows;
  Bytes out;
};

Packed pack(const Bytes& rows, std::uint32_t dstBytes, PictImageInfo& info) {
  Bytes dst(dstBytes, kStale);
  PictRowJob job{rows.data(), dst.data(), size32(rows), dstBytes, 0xDEAD, 0xDEAD, 0xDEAD, nullptr, 0};
  EXPECT_EQ(pictPackRows(&job, &info), pictOk);
  dst.resize(job.produced);
  return {job.consumed, job.produced, job.rows, dst};
}

// --- count widths ----------------------------------------------------------------

struct WidthCase {
  std::uint32_t rowBytes;
  Bytes stream; // two flat rows of 0x11 and 0x22 as packed
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.rowBytes; }

class CountWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(CountWidth, IsTheSameWritingAndReading) {
  const WidthCase& c = GetParam();
  const Bytes rows = concat({Bytes(c.rowBytes, 0x11), Bytes(c.rowBytes, 0x22)});
  PictImageInfo info = packedInfo(c.rowBytes, 2, 2);
  info.byteCount = 1000;
  const Packed p = pack(rows, 2 * (c.rowBytes + 4 + 2), info);
  EXPECT_EQ(p.out, c.stream);
  EXPECT_EQ(p.rows, 2u);
  EXPECT_EQ(p.consumed, 2 * c.rowBytes);
  EXPECT_EQ(info.byteCount, 1000 + p.produced);

  // One byte after the rows, as the end of the picture always gives.
  const Unpacked u = unpack(concat({c.stream, {0x00}}), 2 * c.rowBytes, info);
  EXPECT_EQ(u.rows, 2u);
  EXPECT_EQ(u.consumed, size32(c.stream));
  EXPECT_EQ(u.out, rows);
}

INSTANTIATE_TEST_SUITE_P(
    RowBytes, CountWidth,
    ::testing::Values(
        // 250 = 128 + 122: runs 0x81 and 0x87, counted in one byte.
        WidthCase{250, {0x04, 0x81, 0x11, 0x87, 0x11, 0x04, 0x81, 0x22, 0x87, 0x22}},
        // 251 = 128 + 123: runs 0x81 and 0x86, counted in a big-endian word.
        WidthCase{251,
                  {0x00, 0x04, 0x81, 0x11, 0x86, 0x11, 0x00, 0x04, 0x81, 0x22, 0x86, 0x22}}),
    [](const auto& tp) { return std::to_string(tp.param.rowBytes); });

TEST(PackRows, IncompressibleRowOf127TakesItsCountAnd128Bytes) {
  Bytes row(127);
  for (std::size_t i = 0; i < row.size(); ++i) {
    row[i] = static_cast<std::uint8_t>(i);
  }
  PictImageInfo info = packedInfo(127, 1, 1);
  const Packed p = pack(row, 200, info);
  EXPECT_EQ(p.produced, 129u);
  EXPECT_EQ(p.out, concat({{0x80, 0x7E}, row}));
}

// --- room and input when packing ---------------------------------------------------

struct RoomCase {
  std::uint32_t rowBytes;
  std::uint32_t rowsGiven; // in thirds of a row, to leave a partial row over
  int roomDelta;           // room relative to worst + count width for one row
  std::uint32_t rows;
};

void PrintTo(const RoomCase& c, std::ostream* os) {
  *os << c.rowBytes << " bytes, " << c.rowsGiven << "/3 rows, room " << c.roomDelta;
}

class PackRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(PackRoom, PacksOnlyRowsThatFitWorstCase) {
  const RoomCase& c = GetParam();
  const std::uint32_t worst = c.rowBytes + (c.rowBytes + 126) / 127;
  const std::uint32_t room =
      static_cast<std::uint32_t>(static_cast<int>(worst + countWidth(c.rowBytes)) + c.roomDelta);
  // Flat rows pack small: only the worst-case reservation limits the call.
  const Bytes rows(c.rowBytes * c.rowsGiven / 3, 0x33);
  PictImageInfo info = packedInfo(c.rowBytes, 4, 4);
  const Packed p = pack(rows, room, info);
  EXPECT_EQ(p.rows, c.rows);
  EXPECT_EQ(p.consumed, c.rows * c.rowBytes);
  EXPECT_EQ(info.byteCount, p.produced);
  if (c.rows == 0) {
    EXPECT_EQ(p.produced, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackRoom,
    ::testing::Values(RoomCase{9, 3, 0, 1}, RoomCase{9, 3, -1, 0}, RoomCase{250, 3, 0, 1},
                      RoomCase{250, 3, -1, 0}, RoomCase{251, 3, 0, 1}, RoomCase{251, 3, -1, 0},
                      RoomCase{3000, 3, 0, 1}, RoomCase{3000, 3, -1, 0},
                      // Less than a row of input packs nothing; a partial row is left over.
                      RoomCase{300, 2, 1000, 0}, RoomCase{300, 8, 1000, 2}));

TEST(PackRows, WorstCaseRowsFitTheirReservation) {
  // Rows without three equal neighbours reach the packer's bound, which the
  // reservation of rowBytes + (rowBytes + 126) / 127 covers. 16383 is the
  // longest row a pixel record's 14-bit rowBytes can describe.
  for (const std::uint32_t rowBytes : {9u, 127u, 128u, 129u, 250u, 251u, 16383u}) {
    Bytes rows(2 * std::size_t{rowBytes});
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i] = static_cast<std::uint8_t>(i % 3);
    }
    const std::uint32_t each = rowBytes + (rowBytes + 126) / 127 + countWidth(rowBytes);
    PictImageInfo info = packedInfo(rowBytes, 2, 2);
    const Packed p = pack(rows, 2 * each, info);
    EXPECT_EQ(p.rows, 2u) << rowBytes;
    EXPECT_EQ(p.produced, 2 * (rowBytes + (rowBytes + 127) / 128 + countWidth(rowBytes)))
        << rowBytes;
    PictImageInfo back = packedInfo(rowBytes, 2, 2);
    const Unpacked u = unpack(concat({p.out, {0x00}}), size32(rows), back);
    EXPECT_EQ(u.out, rows) << rowBytes;
  }
}

// --- unpacked rows -----------------------------------------------------------------

struct CopyCase {
  std::uint32_t srcBytes;
  std::uint32_t dstBytes;
  std::uint32_t moved;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
  *os << c.srcBytes << " to " << c.dstBytes;
}

class UnpackedRows : public ::testing::TestWithParam<CopyCase> {};

TEST_P(UnpackedRows, MoveWholeRowsBothWays) {
  const CopyCase& c = GetParam();
  constexpr std::uint32_t kRowBytes = 6;
  Bytes rows(c.srcBytes);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i] = static_cast<std::uint8_t>(i + 1);
  }
  PictImageInfo info = packedInfo(kRowBytes, 9, 9);
  info.packed = 0;
  info.bandRowsDone = 2;

  const Unpacked u = unpack(rows, c.dstBytes, info);
  EXPECT_EQ(u.consumed, c.moved);
  EXPECT_EQ(u.rows, c.moved / kRowBytes);
  EXPECT_EQ(slice(u.out, 0, c.moved), slice(rows, 0, c.moved));
  EXPECT_EQ(slice(u.out, c.moved, c.dstBytes), Bytes(c.dstBytes - c.moved, kStale));
  EXPECT_EQ(info.bandRowsDone, 2u) << "band counters belong to packed pictures";
  EXPECT_EQ(info.bandRowsTotal, 9u);

  info.byteCount = 7;
  const Packed p = pack(rows, c.dstBytes, info);
  EXPECT_EQ(p.consumed, c.moved);
  EXPECT_EQ(p.rows, c.moved / kRowBytes);
  EXPECT_EQ(p.out, slice(rows, 0, c.moved));
  EXPECT_EQ(info.byteCount, 7 + c.moved);
}

INSTANTIATE_TEST_SUITE_P(Sizes, UnpackedRows,
                         ::testing::Values(CopyCase{20, 100, 18}, CopyCase{100, 13, 12},
                                           CopyCase{5, 100, 0}, CopyCase{24, 24, 24},
                                           CopyCase{0, 12, 0}));

// --- carry-over ----------------------------------------------------------------------

class CarryOver : public ::testing::TestWithParam<std::uint32_t> {};

// Cuts the input of three rows at every length: the first call decodes the
// rows that fit and reports consumed at the count of the first one that does
// not; the rest, offered again with what follows, decodes the remaining rows.
TEST_P(CarryOver, StopsAtTheRowThatStraddlesTheEnd) {
  const std::uint32_t rowBytes = GetParam();
  Bytes rows;
  Bytes stream;
  std::vector<std::uint32_t> rowStart;
  std::vector<std::uint32_t> rowCount;
  for (std::uint32_t r = 0; r < 3; ++r) {
    const Bytes row = sampleRow(rowBytes, r + 1);
    const Bytes p = packed(row);
    rowStart.push_back(size32(stream));
    rowCount.push_back(size32(p));
    rows = concat({rows, row});
    stream = concat({stream, counted(rowBytes, p)});
  }
  const std::uint32_t rowsEnd = size32(stream);
  stream = concat({stream, {0x00, 0xFF}}); // the end opcode

  for (std::uint32_t cut = 0; cut <= size32(stream); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // A row fits when its count, its data and, behind a one-byte count, one
    // byte more lie before the cut.
    std::uint32_t fit = 0;
    while (fit < 3 && cut >= rowStart[fit] && cut - rowStart[fit] >= rowCount[fit] + 2) {
      ++fit;
    }
    PictImageInfo info = packedInfo(rowBytes, 3, 3);
    const Unpacked first = unpack(slice(stream, 0, cut), 3 * rowBytes, info);
    ASSERT_EQ(first.rows, fit);
    ASSERT_EQ(first.consumed, fit == 3 ? rowsEnd : rowStart[fit]);
    EXPECT_EQ(info.bandRowsDone, fit);
    EXPECT_EQ(slice(first.out, 0, fit * rowBytes), slice(rows, 0, fit * rowBytes));

    const Unpacked rest = unpack(slice(stream, first.consumed, stream.size()),
                                 (3 - fit) * rowBytes, info);
    ASSERT_EQ(rest.rows, 3 - fit);
    EXPECT_EQ(first.consumed + rest.consumed, rowsEnd);
    EXPECT_EQ(rest.out, slice(rows, fit * rowBytes, 3 * rowBytes));
  }
}

INSTANTIATE_TEST_SUITE_P(RowBytes, CarryOver, ::testing::Values(12u, 250u, 251u, 700u));

struct FitCase {
  const char* name;
  std::uint32_t rowBytes;
  std::uint32_t extra; // bytes after the row's data
  std::uint32_t rows;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class RowFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(RowFit, OneByteCountsAskForOneByteMore) {
  const FitCase& c = GetParam();
  const Bytes row(c.rowBytes, 0x5A);
  const Bytes stream = concat({counted(c.rowBytes, packed(row)), Bytes(c.extra, 0x00)});
  PictImageInfo info = packedInfo(c.rowBytes, 2, 2);
  const Unpacked u = unpack(stream, c.rowBytes, info);
  EXPECT_EQ(u.rows, c.rows);
  EXPECT_EQ(u.consumed, c.rows == 0 ? 0 : size32(stream) - c.extra);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowFit,
    ::testing::Values(FitCase{"ShortCountEndsAtInput", 250, 0, 0},
                      FitCase{"ShortCountOneMore", 250, 1, 1},
                      FitCase{"WordCountEndsAtInput", 251, 0, 1}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(UnpackRows, StopsWhenTheRoomHoldsNoFurtherRow) {
  constexpr std::uint32_t kRowBytes = 40;
  Bytes stream;
  for (std::uint32_t r = 0; r < 3; ++r) {
    stream = concat({stream, counted(kRowBytes, packed(sampleRow(kRowBytes, r + 7)))});
  }
  stream.push_back(0x00);
  PictImageInfo info = packedInfo(kRowBytes, 3, 3);
  const Unpacked u = unpack(stream, 3 * kRowBytes - 1, info);
  EXPECT_EQ(u.rows, 2u);
  EXPECT_EQ(u.consumed, size32(counted(kRowBytes, packed(sampleRow(kRowBytes, 7)))) +
                            size32(counted(kRowBytes, packed(sampleRow(kRowBytes, 8)))));
  EXPECT_EQ(u.out[3 * kRowBytes - 2], kStale);
}

// --- damaged counts ------------------------------------------------------------------

// Each row starts where the previous row's count says, whatever its packets
// hold; a row whose packets end early is completed with zeros, and one whose
// packets claim more than its count never reads the next row's bytes.
TEST(UnpackRows, RowsFollowTheirCountsWhateverThePacketsSay) {
  const Bytes stream{
      0x05, 0xFD, 0x41, 0x00, 0x42, 0x99, // count 5: four bytes of packets, one left over
      0x02, 0x7F, 0x43,                   // count 2: a literal of 128 cut to one byte
      0x02, 0x01, 0x44,                   // count 2: a literal of two cut to one byte
      0x03, 0xFC, 0x45, 0x46,             // count 3: a run of five, one byte left over
      0x00};
  PictImageInfo info = packedInfo(5, 4, 4);
  const Unpacked u = unpack(stream, 20, info);
  EXPECT_EQ(u.rows, 4u);
  EXPECT_EQ(u.consumed, 16u);
  EXPECT_EQ(u.out, (Bytes{0x41, 0x41, 0x41, 0x41, 0x42, 0x43, 0, 0, 0, 0,
                          0x44, 0, 0, 0, 0, 0x45, 0x45, 0x45, 0x45, 0x45}));
}

// Some writers give rows of 201 to 250 bytes word counts. A one-byte count
// of 0 is no row a packer writes, so it is read as a word's high byte, row by
// row, and such pictures come out right.
TEST(UnpackRows, ZeroCountByteStartsAWordCount) {
  const Bytes stream{0x00, 0x04, 0x02, 0x41, 0x42, 0x43, // word count
                     0x04, 0x02, 0x44, 0x45, 0x46,       // byte count
                     0x00, 0x02, 0xFE, 0x47,             // word count, a run
                     0x00, 0xFF};                        // the end opcode
  PictImageInfo whole = packedInfo(3, 3, 3);
  const Unpacked all = unpack(stream, 9, whole);
  EXPECT_EQ(all.rows, 3u);
  EXPECT_EQ(all.consumed, 15u);
  EXPECT_EQ(all.out, (Bytes{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x47, 0x47}));

  // A word whose low byte has not arrived yet is left for the next call.
  PictImageInfo cut = packedInfo(3, 3, 3);
  const Unpacked first = unpack(slice(stream, 0, 12), 9, cut);
  EXPECT_EQ(first.rows, 2u);
  EXPECT_EQ(first.consumed, 11u);
  const Unpacked rest = unpack(slice(stream, 11, stream.size()), 9, cut);
  EXPECT_EQ(rest.rows, 1u);
  EXPECT_EQ(rest.consumed, 4u);
  EXPECT_EQ(slice(rest.out, 0, 3), (Bytes{0x47, 0x47, 0x47}));

  // Two zero bytes are an empty row: zeros, not what the buffer held.
  PictImageInfo empty = packedInfo(2, 2, 2);
  const Unpacked zeros = unpack(Bytes{0x00, 0x00, 0x03, 0x01, 0x42, 0x43, 0x00}, 4, empty);
  EXPECT_EQ(zeros.rows, 2u);
  EXPECT_EQ(zeros.out, (Bytes{0x00, 0x00, 0x42, 0x43}));
}

// Two-byte counts of 0x8000 and above are negative and never fit, even with
// more than 0x8000 bytes at hand.
TEST(UnpackRows, WordCountsFrom0x8000NeverFit) {
  for (const std::uint16_t count : {0x8000, 0x8001, 0xFFFF}) {
    Bytes stream(0x10004, 0x00);
    stream[0] = static_cast<std::uint8_t>(count >> 8);
    stream[1] = static_cast<std::uint8_t>(count);
    stream[2] = 0x80; // a run of 129, if anything read it
    stream[3] = 0x41;
    PictImageInfo info = packedInfo(300, 2, 2);
    const Unpacked u = unpack(stream, 600, info);
    EXPECT_EQ(u.rows, 0u) << count;
    EXPECT_EQ(u.consumed, 0u) << count;
    EXPECT_EQ(u.out, Bytes(600, kStale)) << count;
    EXPECT_EQ(info.bandRowsDone, 0u) << count;
  }
}

TEST(UnpackRows, TooShortForACountReadsNothing) {
  for (const std::uint32_t rowBytes : {10u, 300u}) {
    for (std::uint32_t have = 0; have < countWidth(rowBytes) + 1; ++have) {
      PictImageInfo info = packedInfo(rowBytes, 2, 2);
      const Unpacked u = unpack(Bytes(have, 0x01), rowBytes, info);
      EXPECT_EQ(u.rows, 0u);
      EXPECT_EQ(u.consumed, 0u);
    }
  }
}

// --- bands ---------------------------------------------------------------------------

struct BandCase {
  const char* name;
  std::uint16_t opcode;
  std::uint8_t cmpSize;
  bool pad;
  std::uint32_t recordBytes;
  std::uint32_t boundsAt;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

// The record of a later band, filled with bytes that are not zero so that
// nothing in it can pass for a pad byte or a count but its bounds.
Bytes bandRecord(const BandCase& c, std::int16_t top, std::int16_t bottom) {
  Bytes record(c.recordBytes, 0x77);
  record[0] = static_cast<std::uint8_t>(c.opcode >> 8);
  record[1] = static_cast<std::uint8_t>(c.opcode);
  const auto put = [&](std::uint32_t at, std::int16_t v) {
    record[at] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    record[at + 1] = static_cast<std::uint8_t>(v);
  };
  put(c.boundsAt, top);
  put(c.boundsAt + 2, 0);
  put(c.boundsAt + 4, bottom);
  put(c.boundsAt + 6, 12);
  if (c.pad) {
    record.insert(record.begin(), 0x00);
  }
  return record;
}

class TwoBands : public ::testing::TestWithParam<std::tuple<BandCase, std::uint32_t>> {};

// With word counts the record's opcode would pass for a row count, so only
// the band-complete stop keeps the first call out of the record.
TEST_P(TwoBands, StopAfterTheFirstAndStepOverTheSecondsRecord) {
  const auto& [c, rowBytes] = GetParam();
  Bytes rows;
  Bytes band1;
  Bytes band2;
  for (std::uint32_t r = 0; r < 5; ++r) {
    const Bytes row = sampleRow(rowBytes, 40 + r);
    rows = concat({rows, row});
    Bytes& band = r < 2 ? band1 : band2;
    band = concat({band, counted(rowBytes, packed(row))});
  }
  const Bytes record = bandRecord(c, 2, 5);
  const Bytes stream = concat({band1, record, band2, {0x00, 0xFF}});

  PictImageInfo info = packedInfo(rowBytes, 5, 2, c.cmpSize);
  const Unpacked first = unpack(stream, 5 * rowBytes, info);
  EXPECT_EQ(first.rows, 2u) << "a call never crosses into the next band";
  EXPECT_EQ(first.consumed, size32(band1));
  EXPECT_EQ(info.bandRowsDone, 2u);

  // The record one byte short: nothing is skipped and nothing decoded.
  const Bytes rest = slice(stream, first.consumed, stream.size());
  const Unpacked shortOne = unpack(slice(rest, 0, record.size() - 1), 3 * rowBytes, info);
  EXPECT_EQ(shortOne.rows, 0u);
  EXPECT_EQ(shortOne.consumed, 0u);
  EXPECT_EQ(info.bandRowsDone, 2u);
  EXPECT_EQ(info.bandRowsTotal, 2u);

  const Unpacked second = unpack(rest, 3 * rowBytes, info);
  EXPECT_EQ(second.rows, 3u);
  EXPECT_EQ(second.consumed, size32(record) + size32(band2));
  EXPECT_EQ(info.bandRowsTotal, 3u) << "the second band's rows come from its bounds";
  EXPECT_EQ(info.bandRowsDone, 3u);
  EXPECT_EQ(concat({slice(first.out, 0, 2 * rowBytes), second.out}), rows);
}

std::string bandName(const ::testing::TestParamInfo<std::tuple<BandCase, std::uint32_t>>& tp) {
  return std::string(std::get<0>(tp.param).name) + std::to_string(std::get<1>(tp.param));
}

INSTANTIATE_TEST_SUITE_P(
    Records, TwoBands,
    ::testing::Combine(::testing::Values(BandCase{"DirectWithPad", 0x009A, 8, true, 70, 8},
                                         BandCase{"Direct", 0x009A, 8, false, 70, 8},
                                         BandCase{"IndexedWithPad", 0x0098, 8, true, 2122, 4},
                                         BandCase{"Indexed", 0x0098, 8, false, 2122, 4},
                                         BandCase{"BilevelWithPad", 0x0098, 1, true, 90, 4},
                                         BandCase{"Bilevel", 0x0098, 1, false, 90, 4}),
                       ::testing::Values(12u, 260u)),
    bandName);

TEST(SkipBandHeader, StepsOnlyOverACompleteBandsWholeRecord) {
  const BandCase direct{"Direct", 0x009A, 8, true, 70, 8};
  const Bytes record = bandRecord(direct, 10, 14);
  struct Case {
    std::uint32_t dataBytes;
    std::uint32_t done;
    std::uint32_t skipped;
  };
  for (const Case& c : {Case{71, 3, 71}, Case{70, 3, 0}, Case{1, 3, 0}, Case{0, 3, 0},
                        Case{71, 2, 0}}) {
    PictImageInfo info = packedInfo(12, 20, 3);
    info.bandRowsDone = c.done;
    const Bytes data = slice(record, 0, c.dataBytes);
    std::uint32_t skipped = 0xDEAD;
    EXPECT_EQ(pictSkipBandHeader(data.data(), c.dataBytes, &info, &skipped), pictOk);
    EXPECT_EQ(skipped, c.skipped) << c.dataBytes << " bytes, " << c.done << " done";
    EXPECT_EQ(info.bandRowsTotal, c.skipped != 0 ? 4u : 3u);
    EXPECT_EQ(info.bandRowsDone, c.skipped != 0 ? 0u : c.done);
  }
}

// A picture in one band reads what follows its rows as rows, never as a record.
TEST(UnpackRows, OneBandPicturesNeverStepOverRecords) {
  const BandCase direct{"Direct", 0x009A, 8, false, 70, 8};
  Bytes stream = bandRecord(direct, 0, 9);
  stream[0] = 0x01; // read as a row count of one
  PictImageInfo info = packedInfo(12, 3, 3);
  info.bandRowsDone = 3;
  const Unpacked u = unpack(stream, 12, info);
  EXPECT_EQ(u.rows, 1u);
  EXPECT_EQ(u.consumed, 2u);
  EXPECT_EQ(info.bandRowsTotal, 3u);
}

// --- both directions -----------------------------------------------------------------

TEST(Framing, PackedRowsUnpackToThemselvesInOneCall) {
  for (const std::uint32_t rowBytes : {9u, 250u, 251u, 3000u}) {
    constexpr std::uint32_t kRows = 7;
    Bytes rows;
    for (std::uint32_t r = 0; r < kRows; ++r) {
      rows = concat({rows, sampleRow(rowBytes, 90 + r)});
    }
    PictImageInfo info = packedInfo(rowBytes, kRows, kRows);
    const Packed p = pack(rows, kRows * (rowBytes + rowBytes / 100 + 4), info);
    ASSERT_EQ(p.rows, kRows) << rowBytes;
    const Unpacked u = unpack(concat({p.out, {0x00}}), size32(rows), info);
    EXPECT_EQ(u.rows, kRows) << rowBytes;
    EXPECT_EQ(u.consumed, p.produced) << rowBytes;
    EXPECT_EQ(u.out, rows) << rowBytes;
  }
}

} // namespace
