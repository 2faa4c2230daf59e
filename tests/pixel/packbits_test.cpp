#include "pixel/packbits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes repeat(std::size_t count, std::uint8_t v) { return Bytes(count, v); }

// count bytes in which no two neighbours are equal.
Bytes alternating(std::size_t count) {
  Bytes b(count);
  for (std::size_t i = 0; i < count; ++i) {
    b[i] = static_cast<std::uint8_t>(i % 7 + 1);
  }
  return b;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(to));
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

std::size_t packRoom(std::size_t n) { return n + (n + 127) / 128; }

// Packs with an output buffer of exactly the documented room, so that any
// write past it is an out-of-bounds access the sanitizer reports.
Bytes pack(const Bytes& row) {
  Bytes out(packRoom(row.size()));
  const std::uint8_t* in = row.data();
  std::uint8_t* o = out.data();
  packBitsEncodeRow(in, o, static_cast<std::uint32_t>(row.size()));
  EXPECT_EQ(in, row.data() + row.size());
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// The packing rules written out plainly, one byte at a time, as the fast
// packer must reproduce them.
Bytes referencePack(const Bytes& row) {
  Bytes out;
  const std::size_t n = row.size();
  std::size_t p = 0;
  auto runAt = [&](std::size_t q) {
    return q + 2 < n && row[q] == row[q + 1] && row[q + 1] == row[q + 2];
  };
  while (p < n) {
    if (n - p <= 2) {
      out.push_back(static_cast<std::uint8_t>(n - p - 1));
      for (; p < n; ++p) {
        out.push_back(row[p]);
      }
      break;
    }
    if (runAt(p)) {
      std::size_t k = 1;
      while (p + k < n && k < 128 && row[p + k] == row[p]) {
        ++k;
      }
      out.push_back(static_cast<std::uint8_t>(256 + 1 - static_cast<int>(k)));
      out.push_back(row[p]);
      p += k;
      continue;
    }
    std::size_t k = 1;
    while (p + k < n && k < 128 && !runAt(p + k)) {
      ++k;
    }
    out.push_back(static_cast<std::uint8_t>(k - 1));
    out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(p),
               row.begin() + static_cast<std::ptrdiff_t>(p + k));
    p += k;
  }
  return out;
}

struct UnpackResult {
  Bytes row;
  std::size_t read;
};

// Expands into an exact-size row inside a guarded buffer from an exact-size
// copy of the input; the guard bytes must come back untouched.
UnpackResult unpack(const Bytes& packed, std::size_t n, std::size_t inBytes) {
  constexpr std::size_t kGuard = 32;
  constexpr std::uint8_t kGuardByte = 0xA5;
  const Bytes input(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(inBytes));
  Bytes out(n + kGuard, kGuardByte);
  // Stale content that the expander must not leave visible.
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), 0xEE);
  const std::uint8_t* in = input.data();
  std::uint8_t* o = out.data();
  packBitsDecodeRow(in, o, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(inBytes));
  EXPECT_EQ(o, out.data() + n) << "output cursor must stand at the row's end";
  for (std::size_t i = n; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kGuardByte) << "written past the row at " << i;
  }
  out.resize(n);
  return {out, static_cast<std::size_t>(in - input.data())};
}

// --- packing, byte for byte -------------------------------------------------

struct PackCase {
  const char* name;
  Bytes row;
  Bytes packed;
};

void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }

class PackExact : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackExact, WritesThePacketsOfTheRules) {
  const PackCase& c = GetParam();
  EXPECT_EQ(pack(c.row), c.packed);
}

const std::uint8_t v = 0x5C;

INSTANTIATE_TEST_SUITE_P(
    Rows, PackExact,
    ::testing::Values(
        PackCase{"RunOfFourThenTail", {0x41, 0x41, 0x41, 0x41, 0x42}, {0xFD, 0x41, 0x00, 0x42}},
        PackCase{"LeadingPairStaysLiteral", {0x41, 0x41, 0x42}, {0x02, 0x41, 0x41, 0x42}},
        PackCase{"TrailingPairStaysLiteral", {0x41, 0x42, 0x42}, {0x02, 0x41, 0x42, 0x42}},
        PackCase{"PairThenRun", {0x41, 0x41, 0x42, 0x42, 0x42}, {0x01, 0x41, 0x41, 0xFE, 0x42}},
        PackCase{"LiteralRunLiteral",
                 {0x41, 0x42, 0x43, 0x43, 0x43, 0x44},
                 {0x01, 0x41, 0x42, 0xFE, 0x43, 0x00, 0x44}},
        PackCase{"Run129", repeat(129, v), {0x81, v, 0x00, v}},
        PackCase{"Run130", repeat(130, v), {0x81, v, 0x01, v, v}},
        PackCase{"Run131", repeat(131, v), {0x81, v, 0xFE, v}},
        PackCase{"Run128", repeat(128, v), {0x81, v}},
        PackCase{"Run3", repeat(3, v), {0xFE, v}},
        PackCase{"Literal130", alternating(130),
                 concat({{0x7F}, slice(alternating(130), 0, 128), {0x01},
                         slice(alternating(130), 128, 130)})},
        PackCase{"OneByte", {0x99}, {0x00, 0x99}},
        PackCase{"TwoEqualBytes", {0x99, 0x99}, {0x01, 0x99, 0x99}},
        // A run stops at 128 even mid-row; the pair left after it is a literal
        // although it equals the run.
        PackCase{"RunThenEqualPair", concat({repeat(130, v), {0x01}}),
                 {0x81, v, 0x02, v, v, 0x01}},
        // A run right after a full literal, and one whose first byte would be
        // the literal's 128th: the literal gives way to it.
        PackCase{"LiteralCapThenRun", concat({alternating(128), repeat(3, 0xF0)}),
                 concat({{0x7F}, alternating(128), {0xFE, 0xF0}})},
        PackCase{"RunAtLiteralCap", concat({alternating(127), repeat(3, 0xF0)}),
                 concat({{0x7E}, alternating(127), {0xFE, 0xF0}})}),
    [](const auto& tp) { return std::string(tp.param.name); });

class PackIncompressible : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PackIncompressible, FillsTheWholeRoom) {
  const std::size_t n = GetParam();
  EXPECT_EQ(pack(alternating(n)).size(), n + (n + 127) / 128);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PackIncompressible,
                         ::testing::Values(1, 2, 3, 127, 128, 129, 255, 256, 257, 1000, 32767));

// --- packing against the plain rules, and back --------------------------------

// Rows with many short runs: lengths 1 to 5 of a few values, so that pairs,
// triples, runs across the 128 cap and pairs at the row's end all occur.
Bytes shortRuns(std::size_t n, std::mt19937& rng) {
  Bytes row;
  row.reserve(n);
  std::uniform_int_distribution<int> value(0, 3);
  std::uniform_int_distribution<int> length(1, 5);
  std::uniform_int_distribution<int> longRun(0, 40);
  while (row.size() < n) {
    const auto b = static_cast<std::uint8_t>(value(rng));
    std::size_t len = static_cast<std::size_t>(length(rng));
    if (longRun(rng) == 0) {
      len = 100 + static_cast<std::size_t>(length(rng)) * 20;
    }
    for (std::size_t i = 0; i < len && row.size() < n; ++i) {
      row.push_back(b);
    }
  }
  return row;
}

// Rows of literals and runs of every length from 1 to 140 in turn, so that
// packets end on each side of the packer's 64-position windows and its
// 128-byte caps, both far from the row's end and near it.
Bytes literalsAndRuns(std::size_t n, std::mt19937& rng) {
  Bytes row;
  row.reserve(n);
  std::uniform_int_distribution<int> length(1, 140);
  std::uint8_t next = 1;
  while (row.size() < n) {
    const auto literal = static_cast<std::size_t>(length(rng));
    for (std::size_t i = 0; i < literal && row.size() < n; ++i) {
      // No two neighbours equal inside the literal.
      next = static_cast<std::uint8_t>(next % 200 + 1);
      row.push_back(next);
    }
    const auto run = static_cast<std::size_t>(length(rng));
    for (std::size_t i = 0; i < run && row.size() < n; ++i) {
      row.push_back(0xF0);
    }
  }
  return row;
}

void checkAgainstReference(const Bytes& row) {
  const Bytes packed = pack(row);
  ASSERT_EQ(packed, referencePack(row)) << "row length " << row.size();
  const UnpackResult back = unpack(packed, row.size(), packed.size());
  ASSERT_EQ(back.row, row) << "row length " << row.size();
  ASSERT_EQ(back.read, packed.size()) << "row length " << row.size();
}

TEST(PackRoundTrip, EveryLengthMatchesTheReferenceAndExpandsBack) {
  std::mt19937 rng(20240611);
  for (std::size_t n = 1; n <= 600; ++n) {
    checkAgainstReference(shortRuns(n, rng));
  }
}

TEST(PackRoundTrip, PacketsOfEveryLengthMatchTheReferenceAndExpandBack) {
  std::mt19937 rng(64128);
  for (std::size_t n = 1; n <= 1200; n += 7) {
    checkAgainstReference(literalsAndRuns(n, rng));
  }
  checkAgainstReference(literalsAndRuns(32767, rng));
}

TEST(PackRoundTrip, LongestRowMatchesTheReferenceAndExpandsBack) {
  std::mt19937 rng(7);
  checkAgainstReference(shortRuns(32767, rng));
  checkAgainstReference(alternating(32767));
  checkAgainstReference(repeat(32767, 0));
  Bytes noise(32767);
  for (auto& b : noise) {
    b = static_cast<std::uint8_t>(rng());
  }
  checkAgainstReference(noise);
}

// --- expanding ----------------------------------------------------------------

TEST(Unpack, EveryCountByteProducesItsPacket) {
  for (int h = 0; h < 256; ++h) {
    Bytes packed{static_cast<std::uint8_t>(h)};
    Bytes expected;
    if (h < 128) {
      for (int i = 0; i <= h; ++i) {
        packed.push_back(static_cast<std::uint8_t>(i * 3 + 1));
      }
      expected.assign(packed.begin() + 1, packed.end());
    } else {
      packed.push_back(0x6B);
      expected.assign(static_cast<std::size_t>(257 - h), 0x6B);
    }
    const UnpackResult r = unpack(packed, expected.size(), packed.size());
    EXPECT_EQ(r.row, expected) << "count byte " << h;
    EXPECT_EQ(r.read, packed.size()) << "count byte " << h;
  }
}

struct UnpackCase {
  const char* name;
  Bytes packed;
  std::size_t n;
  std::size_t inBytes;
  Bytes row;
  std::size_t read;
};

void PrintTo(const UnpackCase& c, std::ostream* os) { *os << c.name; }

class UnpackExact : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(UnpackExact, ProducesTheRowAndReadsOnlyWhatItShould) {
  const UnpackCase& c = GetParam();
  const UnpackResult r = unpack(c.packed, c.n, c.inBytes);
  EXPECT_EQ(r.row, c.row);
  EXPECT_EQ(r.read, c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnpackExact,
    ::testing::Values(
        UnpackCase{"Run129", {0x80, 0x41}, 129, 2, repeat(129, 0x41), 2},
        UnpackCase{"OneByteLiterals", {0x00, 0x41, 0x00, 0x42}, 2, 4, {0x41, 0x42}, 4},
        UnpackCase{"StopsAtTheRowsEnd",
                   {0xFD, 0x41, 0x00, 0x42, 0xFF, 0x43}, 5, 6,
                   {0x41, 0x41, 0x41, 0x41, 0x42}, 4},
        // Packets that would carry the row past n are cut at n.
        UnpackCase{"LiteralCutAtRowEnd", {0x03, 0x41, 0x42, 0x43, 0x44}, 2, 5, {0x41, 0x42}, 3},
        UnpackCase{"RunCutAtRowEnd", {0x80, 0x41}, 5, 2, repeat(5, 0x41), 2},
        UnpackCase{"SecondPacketCutAtRowEnd", {0x00, 0x41, 0xFC, 0x42}, 3, 4,
                   {0x41, 0x42, 0x42}, 4},
        // Packets that run on past the input are cut there; the rest is zero.
        UnpackCase{"LiteralCutAtInputEnd", {0x05, 0x41, 0x42}, 6, 3,
                   {0x41, 0x42, 0, 0, 0, 0}, 3},
        UnpackCase{"RunWithoutItsByte", {0x00, 0x41, 0xFD}, 4, 3, {0x41, 0, 0, 0}, 3},
        UnpackCase{"BoundHidesLaterBytes", {0x00, 0x41, 0x00, 0x42}, 2, 2, {0x41, 0}, 2},
        UnpackCase{"NoInput", {}, 3, 0, {0, 0, 0}, 0},
        UnpackCase{"PacketsEndShort", {0x01, 0x41, 0x42}, 5, 3, {0x41, 0x42, 0, 0, 0}, 3},
        // Long packets near both bounds, where block copies must not overshoot.
        UnpackCase{"LongLiteralCutAtRowEnd", concat({{0x7F}, alternating(128)}), 100, 129,
                   slice(alternating(128), 0, 100), 101},
        UnpackCase{"LongLiteralCutAtInputEnd", concat({{0x7F}, alternating(128)}), 128, 40,
                   concat({Bytes(alternating(39)), Bytes(89, 0)}), 40},
        UnpackCase{"LongRunCutAtRowEnd", {0x81, 0x41}, 17, 2, repeat(17, 0x41), 2},
        // Long rows: packets far from both ends, then one that crosses an end.
        UnpackCase{"LongRowEndsWithOverlongRun", concat({{0x7F}, alternating(128), {0x80, 0x41}}),
                   200, 131, concat({alternating(128), repeat(72, 0x41)}), 131},
        UnpackCase{"LongRowInputEndsInLiteral",
                   concat({{0x7F}, alternating(128), {0x7F}, repeat(20, 0x42)}), 300, 150,
                   concat({alternating(128), repeat(20, 0x42), repeat(152, 0)}), 150},
        // Packets just inside the reach of whole-block copies: a literal 110
        // bytes short of its 128 with the row far from its end, and a run of
        // 129 that ends 6 bytes before the row does.
        UnpackCase{"LongLiteralCloseToInputEnd", concat({{0x7F}, alternating(110)}), 300, 111,
                   concat({alternating(110), repeat(190, 0)}), 111},
        UnpackCase{"LongRunCloseToRowEnd", concat({{0x80, 0x41}, repeat(127, 0x00)}), 135, 129,
                   concat({repeat(129, 0x41), repeat(6, 0)}), 14}),
    [](const auto& tp) { return std::string(tp.param.name); });

} // namespace
