// The stored row forms of other writers turned into delivered rows, checked
// against bytes worked out by hand from the forms' layouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pixel/packbits.h"
#include "pixel/rowforms.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ConvertCase {
  const char* name;
  std::uint8_t form;
  std::uint32_t width;
  Bytes stored;
  Bytes delivered;
};

TEST(RowForms, ConvertEachFormToIndicesOrPlanes) {
  const ConvertCase cases[] = {
      // High bits first; the pad bits of the last byte are not pixels.
      {"2-bit", pictRowsIndex2, 6, {0x1B, 0xE4}, {0, 1, 2, 3, 3, 2}},
      {"4-bit", pictRowsIndex4, 3, {0xAB, 0xF0}, {10, 11, 15}},
      // x-R5-G5-B5: white stays white, 16 widens to 132, the x bit is no colour.
      {"16-bit", pictRowsRgb555, 3, {0x7F, 0xFF, 0xC2, 0x10, 0x00, 0x1F},
       {255, 132, 0, 255, 132, 0, 255, 132, 255}},
      {"16-bit one of each", pictRowsRgb555, 1, {0x04, 0x41}, {8, 16, 8}},
      {"alpha planes", pictRowsArgbPlanes, 2, {9, 9, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"x-R-G-B", pictRowsXrgb, 2, {0xEE, 1, 3, 5, 0xEE, 2, 4, 6}, {1, 2, 3, 4, 5, 6}},
      {"R-G-B", pictRowsRgb, 2, {1, 3, 5, 2, 4, 6}, {1, 2, 3, 4, 5, 6}},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pictStoredRowMinimum(c.form, c.width), c.stored.size());
    ASSERT_EQ(pictDeliveredRowBytes(c.form, c.width), c.delivered.size());
    Bytes out(c.delivered.size() + 4, 0xA5);
    ASSERT_EQ(pictConvertRow(c.form, c.stored.data(), out.data(), c.width), 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.delivered.size())), c.delivered);
    // Nothing past the delivered row.
    EXPECT_EQ(Bytes(out.end() - 4, out.end()), Bytes(4, 0xA5));
  }
}

TEST(RowForms, EveryFiveBitValueWidensToEightBits) {
  for (std::uint32_t c = 0; c < 32; ++c) {
    const auto v = static_cast<std::uint16_t>((c << 10) | (c << 5) | c);
    const Bytes stored = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    Bytes out(3);
    pictConvertRow(pictRowsRgb555, stored.data(), out.data(), 1);
    const auto want = static_cast<std::uint8_t>(c * 255 / 31 + (c * 255 % 31 >= 16 ? 1 : 0));
    // (c << 3) | (c >> 2) is within one of the rounded scaling, and exact at the ends.
    EXPECT_LE(std::abs(int(out[0]) - int(want)), 1) << c;
    EXPECT_EQ(out[0], static_cast<std::uint8_t>((c << 3) | (c >> 2)));
    EXPECT_EQ(out[1], out[0]);
    EXPECT_EQ(out[2], out[0]);
  }
}

TEST(RowForms, UnknownFormsWriteNothing) {
  for (const std::uint8_t form : {std::uint8_t{pictRowsAsStored}, std::uint8_t{7}, std::uint8_t{255}}) {
    const Bytes stored(16, 0x33);
    Bytes out(16, 0xA5);
    EXPECT_EQ(pictConvertRow(form, stored.data(), out.data(), 4), 0);
    EXPECT_EQ(out, Bytes(16, 0xA5));
    EXPECT_EQ(pictStoredRowMinimum(form, 4), 0u);
  }
}

// PackBits over words: each packet's count is in words, a run repeats one
// word, and packets are cut at the row's and the input's ends.
struct WordCase {
  const char* name;
  Bytes packed;
  std::uint32_t n;
  Bytes row;
  std::size_t read;
};

TEST(UnpackWords, PacketsCountWordsAndStopAtBothEnds) {
  const WordCase cases[] = {
      {"literal of two words", {0x01, 1, 2, 3, 4}, 4, {1, 2, 3, 4}, 5},
      {"run of three words", {0xFE, 0xAB, 0xCD}, 6, {0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}, 3},
      {"literal then run", {0x00, 7, 8, 0xFF, 1, 2}, 6, {7, 8, 1, 2, 1, 2}, 6},
      {"0x80 repeats 129 words, cut to the row", {0x80, 5, 6}, 8, {5, 6, 5, 6, 5, 6, 5, 6}, 3},
      {"run cut to the row", {0xFD, 1, 2}, 6, {1, 2, 1, 2, 1, 2}, 3},
      {"literal cut to the row", {0x03, 1, 2, 3, 4, 5, 6, 7, 8}, 4, {1, 2, 3, 4}, 5},
      {"literal cut to the input, rest zero", {0x03, 1, 2, 3}, 6, {1, 2, 3, 0, 0, 0}, 4},
      {"run without its whole word", {0xFE, 1}, 4, {0, 0, 0, 0}, 1},
      {"odd row cuts the last word", {0xFE, 1, 2}, 5, {1, 2, 1, 2, 1}, 3},
      {"no input", {}, 2, {0, 0}, 0},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.n + 3, 0xA5);
    const std::uint8_t* in = c.packed.data();
    std::uint8_t* o = out.data();
    packBitsDecodeWordRow(in, o, c.n, static_cast<std::uint32_t>(c.packed.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.n), c.row);
    EXPECT_EQ(Bytes(out.begin() + c.n, out.end()), Bytes(3, 0xA5));
    EXPECT_EQ(static_cast<std::size_t>(in - c.packed.data()), c.read);
    EXPECT_EQ(o, out.data() + c.n);
  }
}

} // namespace
