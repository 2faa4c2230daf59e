// Every picture the encoder writes decodes back to the same rows, kind,
// geometry, resolution and palette, over the three kinds, the row lengths
// where the stored form changes, one and several bands, every flags form,
// random and flat content.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/harness.h"

namespace vexlor::test {
namespace {

struct Case {
  std::uint16_t kind;
  std::uint16_t width;
  std::uint16_t height;
  bool flat;
  std::uint16_t flags;
  std::uint32_t encodeBand; // rows per encoder band call, 0: one call
  std::uint32_t decodeLine; // rows of the decoder's line buffer, 0: as the plug-in
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "kind " << c.kind << ", " << c.width << " x " << c.height << ", flags " << c.flags
      << (c.flat ? ", flat" : ", random") << ", bands " << c.encodeBand << "/" << c.decodeLine;
}

std::string name(const testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  static const char* const kinds[] = {"", "bilevel", "indexed", "direct"};
  return std::string(kinds[c.kind]) + "_w" + std::to_string(c.width) + "_h" +
         std::to_string(c.height) + (c.flat ? "_flat" : "_random") + "_f" +
         std::to_string(c.flags) + "_n" + std::to_string(info.index);
}

std::vector<Case> cases() {
  std::vector<Case> out;
  // Row lengths 1, 7, 8 (last stored unpacked), 9, 64, 65, 250 (last with a
  // one-byte count), 251.
  const std::uint32_t rowLengths[] = {1, 7, 8, 9, 64, 65, 250, 251};
  std::uint16_t flags = 0;
  for (const std::uint16_t kind : {pictKindBilevel, pictKindIndexed}) {
    for (const std::uint32_t r : rowLengths) {
      for (const bool flat : {false, true}) {
        const auto width = static_cast<std::uint16_t>(kind == pictKindBilevel ? 8 * r - 3 : r);
        const std::uint16_t height = flat ? 1 : 37;
        out.push_back({kind, width, height, flat, flags, 5, 4});
        flags = static_cast<std::uint16_t>((flags + 1) % 16);
      }
    }
  }
  // Direct rows are three planes: 3, 9, 192, 249, 252 (two-byte count)
  // bytes, and the widest picture a PixMap can describe.
  for (const std::uint16_t width : {1, 3, 64, 83, 84, 8191}) {
    for (const bool flat : {false, true}) {
      const std::uint16_t height = width == 8191 ? 3 : flat ? 1 : 29;
      out.push_back({pictKindDirect, width, height, flat, flags, 4, 3});
      flags = static_cast<std::uint16_t>((flags + 1) % 16);
    }
  }
  // Every flags form over both palette kinds and direct colour, the plug-in's
  // band sizes.
  for (std::uint16_t f = 0; f < 16; ++f) {
    out.push_back({pictKindIndexed, 120, 9, false, f, 0, 0});
    out.push_back({pictKindDirect, 50, 9, false, f, 0, 0});
  }
  return out;
}

class RoundTrip : public testing::TestWithParam<Case> {};

TEST_P(RoundTrip, DecodesToWhatWasEncoded) {
  const Case& c = GetParam();
  Picture p = makePicture(c.kind, c.width, c.height, c.width * 31u + c.height, c.flat);
  p.hRes = static_cast<std::uint16_t>(72 + c.flags);
  p.vRes = static_cast<std::uint16_t>(300 - c.height);
  const EncodeResult e = encode(p, {.flags = c.flags, .bandRows = c.encodeBand});
  ASSERT_EQ(e.status, pictOk);
  const DecodeResult d = decode(e.stream, {.flags = c.flags, .lineRows = c.decodeLine});
  ASSERT_EQ(d.status, pictOk);
  EXPECT_EQ(d.picture.kind, c.kind);
  EXPECT_EQ(d.picture.width, c.width);
  EXPECT_EQ(d.picture.height, c.height);
  EXPECT_EQ(d.picture.hRes, p.hRes);
  EXPECT_EQ(d.picture.vRes, p.vRes);
  EXPECT_EQ(d.picture.rows, p.rows);
  if (c.kind == pictKindIndexed) {
    EXPECT_EQ(d.picture.palette, p.palette);
  }
  if (c.decodeLine != 0 && c.height > c.decodeLine) {
    EXPECT_GT(d.bands.size(), 1u) << "several bands";
  }
}

INSTANTIATE_TEST_SUITE_P(Codec, RoundTrip, testing::ValuesIn(cases()), name);

} // namespace
} // namespace vexlor::test
