#include "pixel/planes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// --- the conversions on one row of two entries ---------------------------------

enum class Op { Split, Join, Swap };

struct RowCase {
  const char* name;
  Op op;
  bool reverse;
  bool inPlace;
  Bytes row;
  Bytes expected;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

std::int32_t run(Op op, const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* scratch,
                 std::uint32_t n, std::uint32_t stride, std::uint32_t rows, bool reverse) {
  switch (op) {
  case Op::Split:
    return pictSplitPlanes(src, dst, scratch, n, stride, rows, reverse ? 1 : 0);
  case Op::Join:
    return pictJoinPlanes(src, dst, scratch, n, stride, rows, reverse ? 1 : 0);
  case Op::Swap:
    return pictSwapOuterPlanes(src, dst, n, stride, rows);
  }
  return -1;
}

class PlaneRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(PlaneRow, ConvertsTheRow) {
  const RowCase& c = GetParam();
  Bytes src = c.row;
  Bytes dst(c.row.size(), 0xEE);
  std::uint8_t* out = c.inPlace ? src.data() : dst.data();
  ASSERT_EQ(run(c.op, src.data(), out, nullptr, 2, 6, 1, c.reverse), 1);
  EXPECT_EQ(Bytes(out, out + 6), c.expected);
  if (!c.inPlace) {
    EXPECT_EQ(src, c.row) << "the source must stay as it was";
  }
}

const Bytes kTriplets{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
const Bytes kPlanes{0x01, 0x04, 0x02, 0x05, 0x03, 0x06};

INSTANTIATE_TEST_SUITE_P(
    TwoEntries, PlaneRow,
    ::testing::Values(
        RowCase{"Split", Op::Split, false, false, kTriplets, kPlanes},
        RowCase{"SplitInPlace", Op::Split, false, true, kTriplets, kPlanes},
        RowCase{"SplitReverse", Op::Split, true, false, kTriplets, {3, 6, 2, 5, 1, 4}},
        RowCase{"SplitReverseInPlace", Op::Split, true, true, kTriplets, {3, 6, 2, 5, 1, 4}},
        RowCase{"Join", Op::Join, false, false, kPlanes, kTriplets},
        RowCase{"JoinInPlace", Op::Join, false, true, kPlanes, kTriplets},
        RowCase{"JoinReverse", Op::Join, true, false, kPlanes, {3, 2, 1, 6, 5, 4}},
        RowCase{"JoinReverseInPlace", Op::Join, true, true, kPlanes, {3, 2, 1, 6, 5, 4}},
        RowCase{"Swap", Op::Swap, false, false, kPlanes, {3, 6, 2, 5, 1, 4}},
        RowCase{"SwapInPlace", Op::Swap, false, true, kPlanes, {3, 6, 2, 5, 1, 4}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- several rows with a stride ----------------------------------------------

class PlaneStride : public ::testing::TestWithParam<Op> {};

TEST_P(PlaneStride, WritesOnlyThreeEntriesOfEachRow) {
  const Bytes src{1, 2, 3, 4, 5, 6, 0xA1, 0xA2, 7, 8, 9, 10, 11, 12, 0xB1, 0xB2};
  Bytes dst(src.size(), 0xEE);
  ASSERT_EQ(run(GetParam(), src.data(), dst.data(), nullptr, 2, 8, 2, false), 1);
  for (std::size_t row = 0; row < 2; ++row) {
    EXPECT_EQ(dst[row * 8 + 6], 0xEE) << "row " << row;
    EXPECT_EQ(dst[row * 8 + 7], 0xEE) << "row " << row;
  }
  // The second row is converted from its own place, a stride on.
  Bytes second(dst.begin() + 8, dst.begin() + 14);
  Bytes expectedSecond(6);
  ASSERT_EQ(run(GetParam(), src.data() + 8, expectedSecond.data(), nullptr, 2, 6, 1, false), 1);
  EXPECT_EQ(second, expectedSecond);
  EXPECT_NE(second, Bytes(src.begin() + 8, src.begin() + 14));
}

INSTANTIATE_TEST_SUITE_P(Ops, PlaneStride, ::testing::Values(Op::Split, Op::Join, Op::Swap));

TEST(PlaneStride, SplitThenJoinRestoresRowsInPlace) {
  constexpr std::uint32_t n = 100;
  constexpr std::uint32_t stride = 310;
  constexpr std::uint32_t rows = 5;
  Bytes rowsBuf(stride * rows);
  std::iota(rowsBuf.begin(), rowsBuf.end(), std::uint8_t{0});
  const Bytes before = rowsBuf;
  Bytes scratch(stride);
  for (int reverse = 0; reverse < 2; ++reverse) {
    ASSERT_EQ(pictSplitPlanes(rowsBuf.data(), rowsBuf.data(), scratch.data(), n, stride, rows,
                              reverse), 1);
    EXPECT_NE(rowsBuf, before);
    // Plane 0 holds component 0, or component 2 when reversed.
    EXPECT_EQ(rowsBuf[stride + 1], before[stride + 3 + (reverse != 0 ? 2 : 0)])
        << "plane 0 at entry 1 of row 1, reverse " << reverse;
    ASSERT_EQ(pictJoinPlanes(rowsBuf.data(), rowsBuf.data(), scratch.data(), n, stride, rows,
                             reverse), 1);
    EXPECT_EQ(rowsBuf, before) << "reverse " << reverse;
  }
}

// Widths on both sides of every vector length, so that whole-vector bodies
// and their remainders all run; every byte is checked against the rule, and
// the bytes past 3n of each row must keep what they held.
TEST(PlaneWidths, EveryWidthFollowsTheRule) {
  std::vector<std::uint32_t> widths;
  for (std::uint32_t n = 1; n <= 100; ++n) {
    widths.push_back(n);
  }
  for (const std::uint32_t n : {255u, 256u, 1000u, 8191u}) {
    widths.push_back(n);
  }
  for (const std::uint32_t n : widths) {
    const std::uint32_t stride = 3 * n + 5;
    constexpr std::uint32_t kRows = 2;
    Bytes input(std::size_t{stride} * kRows);
    for (std::size_t i = 0; i < input.size(); ++i) {
      input[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    for (const Op op : {Op::Split, Op::Join, Op::Swap}) {
      for (const bool reverse : {false, true}) {
        if (op == Op::Swap && reverse) {
          continue;
        }
        Bytes expected = input;
        for (std::size_t r = 0; r < kRows; ++r) {
          const std::uint8_t* in = input.data() + r * stride;
          std::uint8_t* out = expected.data() + r * stride;
          for (std::size_t k = 0; k < n; ++k) {
            for (std::size_t j = 0; j < 3; ++j) {
              const std::size_t other = reverse || op == Op::Swap ? 2 - j : j;
              if (op == Op::Split) {
                out[j * n + k] = in[3 * k + other];
              } else if (op == Op::Join) {
                out[3 * k + j] = in[other * n + k];
              } else {
                out[j * n + k] = in[other * n + k];
              }
            }
          }
        }
        Bytes apart = input; // so that the tails past 3n can be compared
        ASSERT_EQ(run(op, input.data(), apart.data(), nullptr, n, stride, kRows, reverse), 1);
        EXPECT_EQ(apart, expected) << "apart, n " << n << " op " << static_cast<int>(op);
        Bytes inPlace = input;
        Bytes scratch(stride);
        ASSERT_EQ(run(op, inPlace.data(), inPlace.data(), scratch.data(), n, stride, kRows,
                      reverse),
                  1);
        EXPECT_EQ(inPlace, expected) << "in place, n " << n << " op " << static_cast<int>(op);
      }
    }
  }
}

// --- the routine's own scratch ---------------------------------------------------

struct ScratchCase {
  const char* name;
  Op op;
  std::uint32_t stride;
  bool withScratch;
  std::int32_t result;
};

void PrintTo(const ScratchCase& c, std::ostream* os) { *os << c.name; }

class PlaneScratch : public ::testing::TestWithParam<ScratchCase> {};

TEST_P(PlaneScratch, InPlaceStrideIsLimitedOnlyWithoutScratch) {
  const ScratchCase& c = GetParam();
  const std::uint32_t n = c.stride / 3;
  Bytes buf(c.stride);
  std::iota(buf.begin(), buf.end(), std::uint8_t{1});
  const Bytes before = buf;
  Bytes scratch(c.stride);
  EXPECT_EQ(run(c.op, buf.data(), buf.data(), c.withScratch ? scratch.data() : nullptr, n,
                c.stride, 1, false),
            c.result);
  if (c.result == 0) {
    EXPECT_EQ(buf, before);
  } else {
    if (c.op == Op::Split) {
      EXPECT_EQ(buf[1], before[3]) << "entry 1 of plane 0";
      EXPECT_EQ(buf[n], before[1]) << "entry 0 of plane 1";
      EXPECT_EQ(buf[3 * n - 1], before[3 * n - 1]) << "last entry of plane 2";
    } else {
      EXPECT_EQ(buf[1], before[n]) << "entry 0, component 1";
      EXPECT_EQ(buf[3], before[1]) << "entry 1, component 0";
      EXPECT_EQ(buf[3 * n - 1], before[3 * n - 1]) << "last entry, component 2";
    }
    EXPECT_EQ(buf[c.stride - 1], before[c.stride - 1]) << "past the entries";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Strides, PlaneScratch,
    ::testing::Values(ScratchCase{"Split768", Op::Split, 768, false, 1},
                      ScratchCase{"Split769", Op::Split, 769, false, 0},
                      ScratchCase{"Split769WithScratch", Op::Split, 769, true, 1},
                      ScratchCase{"Join768", Op::Join, 768, false, 1},
                      ScratchCase{"Join769", Op::Join, 769, false, 0},
                      ScratchCase{"Join769WithScratch", Op::Join, 769, true, 1}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- refusals ------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  bool nullSrc;
  bool nullDst;
  std::uint32_t n;
  std::uint32_t stride;
  std::uint32_t rows;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PlaneRefusal : public ::testing::TestWithParam<std::tuple<Op, RefusalCase>> {};

TEST_P(PlaneRefusal, ReturnsZeroAndChangesNothing) {
  const auto& [op, c] = GetParam();
  const Bytes src = kTriplets;
  Bytes dst(6, 0xEE);
  Bytes scratch(6, 0xEE);
  EXPECT_EQ(run(op, c.nullSrc ? nullptr : src.data(), c.nullDst ? nullptr : dst.data(),
                scratch.data(), c.n, c.stride, c.rows, false),
            0);
  EXPECT_EQ(dst, Bytes(6, 0xEE));
  EXPECT_EQ(scratch, Bytes(6, 0xEE));
}

std::string refusalName(const ::testing::TestParamInfo<std::tuple<Op, RefusalCase>>& tp) {
  static const char* const kOpNames[] = {"Split", "Join", "Swap"};
  return std::string(kOpNames[static_cast<int>(std::get<0>(tp.param))]) +
         std::get<1>(tp.param).name;
}

INSTANTIATE_TEST_SUITE_P(
    Params, PlaneRefusal,
    ::testing::Combine(::testing::Values(Op::Split, Op::Join, Op::Swap),
                       ::testing::Values(RefusalCase{"NullSource", true, false, 2, 6, 1},
                                         RefusalCase{"NullDestination", false, true, 2, 6, 1},
                                         RefusalCase{"ZeroEntries", false, false, 0, 6, 1},
                                         RefusalCase{"ZeroStride", false, false, 2, 0, 1},
                                         RefusalCase{"ZeroRows", false, false, 2, 6, 0})),
    refusalName);

// --- inverting -------------------------------------------------------------------

TEST(InvertBytes, ComplementsEveryByte) {
  Bytes data{0x00, 0xFF, 0x0F, 0xF0, 0x55};
  EXPECT_EQ(pictInvertBytes(data.data(), 5), 1);
  EXPECT_EQ(data, (Bytes{0xFF, 0x00, 0xF0, 0x0F, 0xAA}));
}

TEST(InvertBytes, ZeroCountChangesNothing) {
  Bytes data{0x12, 0x34};
  EXPECT_EQ(pictInvertBytes(data.data(), 0), 1);
  EXPECT_EQ(data, (Bytes{0x12, 0x34}));
}

TEST(InvertBytes, UnalignedStretchLeavesItsNeighbours) {
  Bytes data(40, 0x3C);
  EXPECT_EQ(pictInvertBytes(data.data() + 3, 33), 1);
  for (std::size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(data[i], (i >= 3 && i < 36) ? 0xC3 : 0x3C) << "byte " << i;
  }
}

} // namespace
