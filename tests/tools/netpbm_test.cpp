// pictconv's netpbm reader on files written here: the header's white space
// and comments, the sample forms, and damaged files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pictconv/netpbm.h"
#include "tools/pictconv/raster.h"

namespace pictconv {
namespace {

// Turns a test string into the byte vector readNetpbm takes, NUL bytes included. Literals that
// hold a NUL must reach it as a std::string made with an explicit length, because a plain literal
// would end at the first NUL.
std::vector<std::uint8_t> bytes(const std::string &text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Each file goes through readNetpbm and is compared pixel by pixel with the colours expected,
// listed row by row from the top.
TEST(NetpbmRead, HeadersAndSampleFormsGiveTheSamePicture) {
  // A 3 x 2 picture: black, white, grey over red, green, blue.
  const std::string raw6 = std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 9);
  // In P1 and P4 a 1 is black, and P4 packs the leftmost pixel into the highest bit: 0x40 is 010,
  // so white, black, white. With maxval 4 the samples scale to 255 with rounding: 1 gives 63.75
  // and so 64, 3 gives 191.25 and so 191.
  const struct {
    const char *name;
    std::string file;
    std::vector<Rgb> want;
  } cases[] = {
      {"P1 digits without spaces, comments, CRLF",
       "P1\r\n# a comment\r\n3 2\r\n010\r\n# between rows\r\n001\r\n",
       {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}}},
      {"P4, rows padded to bytes",
       std::string("P4 3 2\n\x40\x20", 9),
       {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}}},
      {"P2 maxval 4, comment after maxval",
       "P2 3 2 4#levels\n0 4 2\n1 3 4\n",
       {{0, 0, 0},
        {255, 255, 255},
        {128, 128, 128},
        {64, 64, 64},
        {191, 191, 191},
        {255, 255, 255}}},
      {"P5 maxval 65535",
       std::string("P5\n3 1\n65535\n\x00\x00\xFF\xFF\x80\x00", 19),
       {{0, 0, 0}, {255, 255, 255}, {127, 127, 127}}},
      {"P3 maxval 255",
       "P3\n3 1\n255\n255 0 0  0 255 0\n0 0 255\n",
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
      {"P6 with trailing new line",
       "P6\n3 1\n255\n" + raw6 + "\n",
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::optional<Raster> r = readNetpbm(bytes(c.file), error);
    ASSERT_TRUE(r) << error;
    ASSERT_EQ(std::size_t(r->width) * std::size_t(r->height), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      // The list index becomes a column and a row: in a picture 3 wide, entry 4 is column 1 of row
      // 1.
      EXPECT_EQ(r->at(int(i % std::size_t(r->width)), int(i / std::size_t(r->width))), c.want[i])
          << i;
    }
  }
}

TEST(NetpbmRead, DamagedFilesAreRefusedWithAReason) {
  // Reasons with numbers follow from the file: a P6 of 2 by 1 needs 2 x 3 = 6 sample bytes and has
  // 3. After a complete plain picture, a second header and stray bytes are told apart by their
  // messages.
  const struct {
    const char *name;
    std::string file;
    const char *reason;
  } cases[] = {
      {"no maxval", "P5 2 2", "header is damaged or cut short"},
      {"no space before raw samples", "P5 1 1 255", "header is damaged or cut short"},
      {"zero width", "P6 0 1 255\n", "has no pixels"},
      {"wider than a PICT", "P6 40000 1 255\n", "larger than a PICT holds"},
      {"width past 32 bits", "P6 99999999999 1 255\n", "header is damaged"},
      {"maxval 0", "P2 1 1 0\n0\n", "maxval 0 is outside 1 to 65535"},
      {"maxval 65536", "P2 1 1 65536\n0\n", "maxval 65536"},
      {"raw samples cut short", "P6 2 1 255\nabc", "samples are cut short: 3 bytes of 6"},
      {"plain samples cut short", "P3 1 1 255\n1 2", "samples end after 2 of 3"},
      {"sample above maxval", "P5 1 1 7\n\x08", "PGM sample 8 is above maxval 7"},
      {"a second picture", "P2 1 1 9\n1\nP2 1 1 9\n1\n", "holds more than one picture"},
      {"bytes after the picture", "P2 1 1 9\n1\nxyz", "3 bytes after its picture"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(readNetpbm(bytes(c.file), error));
    // Only a part of the message is compared, so its surrounding words may change freely.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

} // namespace
} // namespace pictconv
