// pictconv's BMP and PNG readers against ImageMagick on the same files:
// every variant below decodes to exactly the pixels ImageMagick gives
// (/usr/bin/convert FILE -depth 8 rgb:), with transparency laid over the
// same background on both sides. Files come from ImageMagick itself where
// it writes the variant, and are written here byte by byte (BMP) or through
// libpng (PNG) where it does not.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/bmp_files.h"
#include "support/pictconv_files.h"
#include "support/scratch_dir.h"
#include "tools/pictconv/bmp.h"
#include "tools/pictconv/colour.h"
#include "tools/pictconv/png_io.h"
#include "tools/pictconv/raster.h"

namespace pictconv {
namespace {
namespace fs = std::filesystem;
using testfiles::bmpFile;
using testfiles::BmpLayout;
using testfiles::slurp;
using testfiles::spit;

// Odd sides, so that every row has padding and nibbles and bits end mid-byte.
constexpr int kW = 13;
// The run-length data and the refusal cases below are worked out for 13 by 7 pixels. Changing
// either side means working them out again, since a delta of 0, 8 for example is refused because
// there are only 7 rows.
constexpr int kH = 7;

// Pixel rows of values (indexes or packed pixels), padded to 4 bytes, in
// file order: bottom row first unless topDown.
std::vector<std::uint8_t> rows(int bits, bool topDown,
                               const std::function<std::uint32_t(int, int)> &value) {
  // 13 pixels take 4 bytes at 1 bit, 8 at 4 bits, 16 at 8 bits, 28 at 16 bits, 40 at 24 bits and
  // 52 at 32 bits, where no padding is left.
  const std::size_t stride = (std::size_t(kW) * std::size_t(bits) + 31) / 32 * 4;
  std::vector<std::uint8_t> out;
  for (int r = 0; r < kH; ++r) {
    const int y = topDown ? r : kH - 1 - r;
    std::vector<std::uint8_t> row(stride, 0);
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t v = value(x, y);
      if (bits < 8) {
        // The leftmost pixel takes the highest bits: at 4 bits, x = 3 lands in byte 1 with shift
        // 0. The value must fit the depth, because excess bits would be ORed into the neighbouring
        // pixel.
        const int shift = 8 - bits - (x % (8 / bits)) * bits;
        row[std::size_t(x / (8 / bits))] |= std::uint8_t(v << shift);
      } else {
        // Low byte first, and only as many bytes as the depth has. At 24 bits the top byte of the
        // value is dropped, so callers may pass 32-bit patterns.
        for (int b = 0; b < bits / 8; ++b) {
          row[std::size_t(x * (bits / 8) + b)] = std::uint8_t(v >> (8 * b));
        }
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// Colours that differ from entry to entry, so that a wrong index shows as a wrong colour. Entry 1
// is 53, 238, 101. The factors wrap at 256, which keeps each component in a byte for a table of
// any length.
std::vector<Rgb> palette(int entries) {
  std::vector<Rgb> p;
  for (int i = 0; i < entries; ++i) {
    p.push_back(Rgb{std::uint8_t(i * 53 % 256), std::uint8_t(255 - i * 17 % 256),
                    std::uint8_t(i * 101 % 256)});
  }
  return p;
}

// The result stays below 16, so it fits both 4-bit pixels and the 16-entry palettes used with it.
std::uint32_t index8(int x, int y) { return std::uint32_t((x * 7 + y * 3) % 16); }
// The steps per column and row spread over all three colour fields. At x = 1, y = 0 the value is
// 0x0AAB, which 5-6-5 masks split into red 1, green 21 and blue 11.
std::uint32_t packed16(int x, int y) { return std::uint32_t((x * 2731 + y * 40503) & 0xFFFF); }
// Unsigned arithmetic, so large products wrap instead of overflowing. At x = 0, y = 1 the value is
// 0x89ABCDEF, with four different bytes, so that mixed-up channels can be seen.
std::uint32_t packed32(int x, int y) {
  return std::uint32_t(x * 0x01234567u + std::uint32_t(y) * 0x89ABCDEFu);
}

// RLE8 with every code: runs, literals of odd and of even length, a delta,
// an early end of line, end of bitmap before the top row (which keeps
// index 0, as untouched pixels do).
const std::vector<std::uint8_t> kRle8 = {
    13, 5,  0, 0,                     // a whole row of 5, end of line
    4,  1,  0, 3, 9, 2,  3, 0,        // a run, 3 literals padded to an even length
    0,  4,  7, 8, 9, 10, 2, 11, 0, 0, // 4 literals unpadded, a run to the row's end
    4,  6,  0, 0,                     // end of line 9 pixels short
    0,  2,  3, 1,                     // delta: 3 right, 1 row on
    13, 14, 0, 0,                     // a run into the row's padding, cut at its end
    0,  13, 1, 2, 3, 4,  5, 6,  7, 8, 9, 10, 11, 12, 13, 0, // a row of literals
    0,  1,                                                  // end of bitmap
    0,  0};                                                 // ImageMagick reads a code past the end

// RLE4: runs alternate their two nibbles, literals are nibbles high first.
const std::vector<std::uint8_t> kRle4 = {
    13, 0x12, 0,    0,                                        // 1 2 1 2 ... across a row
    5,  0x3F, 0,    5,    0x45, 0x67, 0x80, 0, 3, 0x9A, 0, 0, // odd run, 5 literals padded, odd run
    0,  2,    4,    1,                                        // delta 4 right, 1 row on
    0,  4,    0xBC, 0xDE, 0,    0,                            // 4 literals, no padding
    13, 0xE1, 0,    0,                                        // a row
    0,  0,                                                    // an empty row
    2,  0x77, 0,    1,    0,    0};                           // a short run, end of bitmap

// A named BMP variant whose file is made only when the test gets to it. The directory is passed
// for the cases that have ImageMagick write a file; those built in memory ignore it.
struct BmpCase {
  const char *name;
  std::function<std::vector<std::uint8_t>(const fs::path &dir)> make;
};

// An ImageMagick-written file of a picture with gradients and few colours.
std::vector<std::uint8_t> byMagick(const fs::path &dir, const std::string &args,
                                   const std::string &format, bool alpha = false) {
  // The source is a binary PPM, a short text header followed by three bytes a pixel, which needs
  // no library to write.
  std::string ppm = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // The largest values are 12 x 19 = 228, 6 x 36 = 216 and 18 / 3 x 40 = 240, so no component
      // wraps. Blue moves in steps of 40 through the integer division.
      ppm += char(x * 19), ppm += char(y * 36), ppm += char((x + y) / 3 * 40);
    }
  }
  spit(dir / "source.ppm", ppm.data(), ppm.size());
  // The format name serves as extension and, in the command, as prefix of the output; the prefix
  // is what makes ImageMagick choose the BMP version.
  const fs::path out = dir / ("magick." + format);
  // With alpha set, the fx expression makes the alpha channel rise from 0 in the left column to
  // 12/13 in the right one, so the file holds clear and partly clear pixels.
  const std::string command = "/usr/bin/convert " + (dir / "source.ppm").string() +
                              (alpha ? " -alpha on -channel A -fx 'i/w' +channel" : "") + " " +
                              args + " " + format + ":" + out.string();
  // EXPECT and not ASSERT, since gtest's ASSERT macros can't be used in a function that returns a
  // value. After a failed command the function goes on with whatever file is there.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::string s = slurp(out);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// Reads a little-endian 32-bit field. at() throws on a file too short to hold it, and the casts
// before the shifts keep a high top byte out of the sign bit of an int.
std::uint32_t le32At(const std::vector<std::uint8_t> &f, std::size_t at) {
  return std::uint32_t(f.at(at)) | std::uint32_t(f.at(at + 1)) << 8 |
         std::uint32_t(f.at(at + 2)) << 16 | std::uint32_t(f.at(at + 3)) << 24;
}

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Fields left out of a BmpLayout take its defaults, and those given must stand in the order
// of its declaration, as C++ asks of designated initializers.
const std::vector<BmpCase> &bmpCases() {
  static const std::vector<BmpCase> cases = {
      {"RLE8 by ImageMagick",
       [](const fs::path &dir) {
         std::vector<std::uint8_t> f =
             byMagick(dir, "-colors 40 -type Palette -compress RLE", "BMP3");
         // Offset 30 is the compression field and 1 means RLE8. The check makes sure that the file
         // really is run-length coded, because an uncompressed one would decode just as well and
         // test nothing of the runs.
         EXPECT_EQ(le32At(f, 30), 1u) << "not RLE8";
         return f;
       }},
      {"RLE8 every code",
       [](const fs::path &) {
         // Counted from the bottom, row 1 fills up as 4 + 3 + 4 + 2 = 13 pixels. The delta goes
         // from the start of row 3 to column 3 of row 4, so row 3 stays at index 0, and the run of
         // 13 that follows would reach column 16. The highest index is 14, within the 16 colours.
         return bmpFile(BmpLayout{.width = kW,
                                  .height = kH,
                                  .bits = 8,
                                  .compression = 1,
                                  .palette = palette(16),
                                  .data = kRle8});
       }},
      {"RLE4 every code",
       [](const fs::path &) {
         // Row 1 is a run of 5, 5 literals and a run of 3, together 13. Five literals take 3 bytes
         // and so need a padding byte to reach an even length, while the four of row 3 take 2 and
         // need none.
         return bmpFile(BmpLayout{.width = kW,
                                  .height = kH,
                                  .bits = 4,
                                  .compression = 2,
                                  .palette = palette(16),
                                  .data = kRle4});
       }},
      {"bitfields 565 by ImageMagick",
       [](const fs::path &dir) { return byMagick(dir, "-define bmp:subtype=RGB565", "BMP"); }},
      {"bitfields 555 by ImageMagick",
       [](const fs::path &dir) { return byMagick(dir, "-define bmp:subtype=RGB555", "BMP"); }},
      {"bitfields 565, every bit pattern",
       [](const fs::path &) {
         // With compression 3 the masks divide the pixel: 5 bits of red at the top, 6 of green and
         // 5 of blue.
         return bmpFile(BmpLayout{.width = kW,
                                  .height = kH,
                                  .bits = 16,
                                  .compression = 3,
                                  .masks = {0xF800, 0x07E0, 0x001F},
                                  .data = rows(16, false, packed16)});
       }},
      {"16-bit without masks (555)",
       [](const fs::path &) {
         // Without masks the fields are 5-5-5 and bit 15 belongs to none of them. packed16 sets it
         // in some pixels, 0x9E37 at x = 0, y = 1 for one, so a reader that let it into red would
         // be found out.
         return bmpFile(
             BmpLayout{.width = kW, .height = kH, .bits = 16, .data = rows(16, false, packed16)});
       }},
      {"16-bit 555 top-down",
       [](const fs::path &) {
         // The direction is given twice, once for the header and once to rows(), which then puts y
         // = 0 first. The two must agree for the file to hold the intended picture.
         return bmpFile(BmpLayout{.width = kW,
                                  .height = kH,
                                  .bits = 16,
                                  .topDown = true,
                                  .data = rows(16, true, packed16)});
       }},
      {"bitfields 8888 with alpha by ImageMagick",
       [](const fs::path &dir) {
         // The only ImageMagick file made with alpha: its pixels depend on the background, so both
         // readers have to blend in the same way.
         return byMagick(dir, "-define bmp:format=bmp4 -type TrueColorAlpha", "BMP", true);
       }},
      {"bitfields 8888 in a V5 header, blue-green-red-alpha order",
       [](const fs::path &) {
         // The masks lie in the reverse of the usual order. The pixel 0x89ABCDEF reads as red
         // 0xCD, green 0xAB, blue 0x89 and alpha 0xEF.
         return bmpFile(BmpLayout{.width = kW,
                                  .height = kH,
                                  .headerBytes = 124,
                                  .bits = 32,
                                  .compression = 3,
                                  .masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
                                  .data = rows(32, false, packed32)});
       }},
      // The fourth byte of BI_RGB pixels is not alpha (Windows leaves it 0,
      // and pictconv ignores it); ImageMagick takes it for alpha, so it is
      // opaque here.
      {"32-bit without masks, top-down",
       [](const fs::path &) {
         return bmpFile(BmpLayout{
             .width = kW,
             .height = kH,
             .bits = 32,
             .topDown = true,
             .data = rows(32, true, [](int x, int y) { return packed32(x, y) | 0xFF000000u; })});
       }},
      {"core header (12) by ImageMagick",
       [](const fs::path &dir) { return byMagick(dir, "", "BMP2"); }},
      {"core header 4-bit",
       [](const fs::path &) {
         // A core header has neither a compression field nor a colour count, and its colour table
         // holds three bytes an entry instead of four. Sixteen entries are the full table for 4
         // bits.
         return bmpFile(BmpLayout{.width = kW,
                                  .height = kH,
                                  .headerBytes = 12,
                                  .bits = 4,
                                  .palette = palette(16),
                                  .data = rows(4, false, index8)});
       }},
      {"info header (40) by ImageMagick",
       [](const fs::path &dir) { return byMagick(dir, "", "BMP3"); }},
      {"info header 8-bit top-down",
       [](const fs::path &) {
         // The table has 16 entries although 8 bits could address 256, and index8 never goes
         // beyond it.
         return bmpFile(BmpLayout{.width = kW,
                                  .height = kH,
                                  .bits = 8,
                                  .topDown = true,
                                  .palette = palette(16),
                                  .data = rows(8, true, index8)});
       }},
      {"info header 1-bit",
       [](const fs::path &) {
         // A checkerboard. 13 pixels end after 5 bits of the second byte, so the last 3 bits of it
         // and the two bytes after it are padding.
         return bmpFile(BmpLayout{
             .width = kW,
             .height = kH,
             .bits = 1,
             .palette = palette(2),
             .data = rows(1, false, [](int x, int y) { return std::uint32_t((x ^ y) & 1); })});
       }},
      {"V4 header (108) 24-bit",
       [](const fs::path &) {
         return bmpFile(BmpLayout{.width = kW,
                                  .height = kH,
                                  .headerBytes = 108,
                                  .bits = 24,
                                  .data = rows(24, false, packed32)});
       }},
      {"V4 header 565 top-down",
       [](const fs::path &) {
         // Here the masks are fields of the header itself, whereas a 40-byte header has them
         // behind it. The case joins this with top-down rows.
         return bmpFile(BmpLayout{.width = kW,
                                  .height = kH,
                                  .headerBytes = 108,
                                  .bits = 16,
                                  .compression = 3,
                                  .topDown = true,
                                  .masks = {0xF800, 0x07E0, 0x001F},
                                  .data = rows(16, true, packed16)});
       }},
      {"V5 header (124) by ImageMagick",
       [](const fs::path &dir) { return byMagick(dir, "", "BMP"); }},
      {"V5 header 8-bit",
       [](const fs::path &) {
         // The colour table follows the header, so it starts 84 bytes later than behind a 40-byte
         // one; a reader with a fixed table position would pick wrong colours.
         return bmpFile(BmpLayout{.width = kW,
                                  .height = kH,
                                  .headerBytes = 124,
                                  .bits = 8,
                                  .palette = palette(16),
                                  .data = rows(8, false, index8)});
       }},
  };
  return cases;
}

// Supplies the two halves of each comparison: magickPixels asks ImageMagick for the pixels of a
// file over a background, and expectSame holds our raster against them. Both work with the scratch
// directory of the running test.
class PeerFormats : public testfiles::ScratchDirTest {
protected:
  // ImageMagick's pixels of the file, transparency removed over background.
  std::vector<std::uint8_t> magickPixels(const fs::path &file, Rgb background) const {
    // The colour text is "#rrggbb", 7 characters and the terminator. In the command it stands in
    // quotes, because a # at the start of a word would begin a shell comment.
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", background.r, background.g, background.b);
    // The rgb: output is nothing but red, green and blue bytes, top row first and without a
    // header, so the picture's size has to come from our own raster.
    const fs::path raw = dir_ / "magick.rgb";
    const std::string command = "/usr/bin/convert " + file.string() + " -background '" + colour +
                                "' -alpha remove -depth 8 rgb:" + raw.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string s = slurp(raw);
    // Each call writes to the same name. Removing the file makes sure that a later command that
    // fails can't be answered with the pixels of an earlier case.
    fs::remove(raw);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }

  void expectSame(const Raster &ours, const std::vector<std::uint8_t> &theirs) const {
    // Must hold before the loop indexes into the other side's bytes. ASSERT leaves only this
    // function, so the calling test goes on with its next background or case.
    ASSERT_EQ(theirs.size(), 3 * std::size_t(ours.width) * std::size_t(ours.height));
    int differ = 0;
    for (int y = 0; y < ours.height; ++y) {
      for (int x = 0; x < ours.width; ++x) {
        // Three bytes a pixel, row after row: in a picture 13 wide, column 2 of row 1 starts at 3
        // x (13 + 2) = 45.
        const std::size_t i = 3 * (std::size_t(y) * std::size_t(ours.width) + std::size_t(x));
        const Rgb want{theirs[i], theirs[i + 1], theirs[i + 2]};
        // The count goes up for each differing pixel, but only the first three are printed, so a
        // wholly wrong picture does not flood the log. The comparison stands first, so that equal
        // pixels are not counted.
        if (!(ours.at(x, y) == want) && ++differ <= 3) {
          ADD_FAILURE() << x << "," << y << ": ours (" << int(ours.at(x, y).r) << ","
                        << int(ours.at(x, y).g) << "," << int(ours.at(x, y).b) << "), theirs ("
                        << int(want.r) << "," << int(want.g) << "," << int(want.b) << ")";
        }
      }
    }
    EXPECT_EQ(differ, 0);
  }
};

// Each case is written to disk for ImageMagick, while parseBmp and decodeBmp work on the same
// bytes in memory.
TEST_F(PeerFormats, EveryBmpVariantDecodesAsImageMagickDecodesIt) {
  for (const BmpCase &c : bmpCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file = c.make(dir_);
    const fs::path path = dir_ / "case.bmp";
    spit(path, file.data(), file.size());
    std::string error;
    const std::optional<BmpInfo> info = parseBmp(file, file.size(), error);
    ASSERT_TRUE(info) << error;
    // Over white alone some blending errors would stay hidden; the second colour has three
    // different components, so that swapped channels show as well. Files without alpha must give
    // the same pixels over both.
    for (const Rgb background : {kWhite, Rgb{0x33, 0x66, 0x99}}) {
      const std::optional<Raster> ours = decodeBmp(*info, file, background, error);
      ASSERT_TRUE(ours) << error;
      expectSame(*ours, magickPixels(path, background));
    }
  }
}

// Each case breaks the run data in one place and expects a message naming the code and its
// numbers. The lengths sit just past the limit where they can, 17 where 16 is allowed, so that a
// check that is off by one is caught.
TEST_F(PeerFormats, HostileRunsAreRefusedWithTheirPlace) {
  struct Case {
    const char *name;
    int bits;
    std::vector<std::uint8_t> data;
    const char *reason;
  };
  // The position can come from several codes: 10 + 7 and 13 + 4 both make 17. A delta of 0, 7 to
  // the start of the row after the last is accepted by itself, and the run or end of line after it
  // is what gets refused; a delta of 1, 7 or 0, 8 is refused at once. RLE4 rows also end at 16,
  // since 13 nibbles are padded to 8 bytes.
  const std::vector<Case> cases = {
      // Rows of 13 pixels: codes may reach the 16th, the end of the padding.
      {"run past the row", 8, {17, 1, 0, 1}, "a run of 17 pixels runs past the row"},
      {"run past the row's padding", 8, {10, 1, 7, 1, 0, 1}, "a run of 7 pixels runs past the row"},
      {"run after the last row", 8, {0, 2, 0, 7, 1, 1}, "runs past the picture"},
      {"literal past the row",
       8,
       {13, 1, 0, 4, 1, 2, 3, 4, 0, 1},
       "4 literal pixels run past the row"},
      {"literal cut short", 8, {0, 9, 1, 2, 3}, "the data ends inside 9 literal pixels"},
      {"RLE4 literal past the row",
       4,
       {0, 17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0},
       "17 literal pixels run past the row"},
      {"RLE4 run past the row", 4, {9, 0x11, 8, 0x22, 0, 1}, "a run of 8 pixels runs past the row"},
      {"delta past the row", 8, {5, 1, 0, 2, 12, 0, 0, 1}, "a delta of 12, 0 moves past the row"},
      {"delta past the picture", 8, {0, 2, 0, 8, 0, 1}, "a delta of 0, 8 moves past the picture"},
      {"delta into the row past the last",
       8,
       {0, 2, 1, 7, 0, 1},
       "a delta of 1, 7 moves past the picture"},
      {"delta cut short", 8, {0, 2, 1}, "the data ends inside a delta"},
      {"end of line past the last row", 8, {0, 2, 0, 7, 0, 0}, "an end of line past the last row"},
      {"no end of bitmap", 8, {13, 1, 0, 0}, "the data ends before its end-of-bitmap code"},
      {"nothing at all", 8, {}, "the data ends before"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> data = c.data;
    const std::vector<std::uint8_t> file =
        bmpFile(BmpLayout{.width = kW,
                          .height = kH,
                          .bits = c.bits,
                          .compression = std::uint32_t(c.bits == 8 ? 1 : 2),
                          .palette = palette(16),
                          .data = data});
    std::string error;
    std::optional<BmpInfo> info = parseBmp(file, file.size(), error);
    // Only the case without data may be refused this early. For the others the headers are in
    // order, so parseBmp has to accept the file and the fault must come from decodeBmp.
    if (!info) {
      // Without any data the runs start past the end of the file.
      EXPECT_TRUE(c.data.empty()) << error;
      EXPECT_NE(error.find("past the end of the file"), std::string::npos) << error;
      continue;
    }
    EXPECT_FALSE(decodeBmp(*info, file, kWhite, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // Run-length data can claim any size in a few bytes: beyond what a PICT
  // holds it is refused before anything is allocated.
  std::vector<std::uint8_t> huge = bmpFile(BmpLayout{.width = kW,
                                                     .height = kH,
                                                     .bits = 8,
                                                     .compression = 1,
                                                     .palette = palette(2),
                                                     .data = {0, 1}});
  // Bytes 18 to 21 are the width, low byte first: 0x7FFFFFFF, the largest positive 32-bit value.
  huge[18] = 0xFF, huge[19] = 0xFF, huge[20] = 0xFF, huge[21] = 0x7F;
  std::string error;
  EXPECT_FALSE(parseBmp(huge, huge.size(), error));
  EXPECT_NE(error.find("larger than a PICT holds"), std::string::npos) << error;
}

// A PNG written through libpng: samples (one per channel, at the file's bit
// depth) in rows, with an optional palette, tRNS and interlacing.
struct PngLayout {
  // Bits per sample and not per pixel: RGB at depth 16 takes 48 bits a pixel.
  int depth = 8;
  int colourType = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
  // Needed for the palette colour type; 0 writes no PLTE chunk. It may be smaller than the depth
  // allows, as with 11 colours at 4 bits.
  int paletteSize = 0;
  // May be shorter than the palette; by the PNG standard the entries beyond it are opaque. When it
  // is not empty, trnsColour is ignored.
  std::vector<png_byte> trnsAlpha = {}; // palette alpha
  bool trnsColour = false;              // grey or RGB tRNS: the colour of pixel (0, 0)
};

// Samples in one pixel. A palette pixel is a single index, whatever its colour holds; the default
// covers RGB with alpha.
int channels(int colourType) {
  switch (colourType) {
  case PNG_COLOR_TYPE_GRAY:
  case PNG_COLOR_TYPE_PALETTE:
    return 1;
  case PNG_COLOR_TYPE_GRAY_ALPHA:
    return 2;
  case PNG_COLOR_TYPE_RGB:
    return 3;
  default:
    return 4;
  }
}

// A fixed pattern from 0 to the largest value of the depth. max + 1 is a power of two, so the
// remainder keeps the low bits. At depth 8, pixel (0, 0) gives 0, 209 and 162 for its three
// channels, and pixel (0, 1) starts with 55.
std::uint32_t sample(int x, int y, int c, int depth) {
  const std::uint32_t max = (1u << depth) - 1;
  return std::uint32_t(x * 2654435761u + std::uint32_t(y) * 40503u + std::uint32_t(c) * 977u) %
         (max + 1);
}

// Writes one layout as a PNG of 13 by 7 pixels. It returns false when the file can't be opened,
// when libpng reports an error or when closing fails, and the caller stops the test on that.
bool writeLayoutPng(const fs::path &path, const PngLayout &s) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng reports an error by jumping back to this point, where
  // setjmp then returns a value other than 0. The structures and the file are released here
  // because the normal end is not reached.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kW, kH, s.depth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> plte;
  for (int i = 0; i < s.paletteSize; ++i) {
    // The same formulas as palette(), with the cast to a byte doing the wrapping: entry 16 gets
    // 848 - 768 = 80 for red.
    plte.push_back(png_color{png_byte(i * 53), png_byte(255 - i * 17), png_byte(i * 101)});
  }
  if (!plte.empty()) {
    png_set_PLTE(png, info, plte.data(), int(plte.size()));
  }
  const int n = channels(s.colourType);
  const int max = s.colourType == PNG_COLOR_TYPE_PALETTE ? s.paletteSize : 1 << s.depth;
  // Gives the sample for a channel, for the transparent colour as well as for the pixels. Palette
  // indexes come from a 16-bit sample reduced to the palette's size, so none points past it: with
  // 11 entries, 40503 at (0, 1) becomes index 1.
  auto at = [&](int x, int y, int c) {
    return s.colourType == PNG_COLOR_TYPE_PALETTE ? sample(x, y, c, 16) % std::uint32_t(max)
                                                  : sample(x, y, c, s.depth);
  };
  png_color_16 colour{};
  if (!s.trnsAlpha.empty()) {
    png_set_tRNS(png, info, s.trnsAlpha.data(), int(s.trnsAlpha.size()), nullptr);
  } else if (s.trnsColour) {
    // Grey files use only the first field and RGB files the other three, so all are filled without
    // asking for the type. Taking them from pixel (0, 0) makes sure that at least one pixel
    // matches and turns transparent.
    colour.gray = png_uint_16(at(0, 0, 0));
    colour.red = png_uint_16(at(0, 0, 0));
    colour.green = png_uint_16(at(0, 0, 1));
    colour.blue = png_uint_16(at(0, 0, 2));
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  // Writes the chunks that precede the pixels, so the size, palette and transparency have to be
  // set before it.
  png_write_info(png, info);
  // PNG rows are rounded up to whole bytes only: 13 pixels of 2 bits take 4 bytes, and 13 RGB
  // pixels of 16 bits take 78.
  const std::size_t rowBytes = (std::size_t(kW) * std::size_t(n * s.depth) + 7) / 8;
  std::vector<std::vector<png_byte>> data(kH, std::vector<png_byte>(rowBytes, 0));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      for (int c = 0; c < n; ++c) {
        const std::uint32_t v = at(x, y, c);
        // The position of the sample in bits from the start of the row. In 8-bit RGB, channel 1 of
        // pixel 2 is at bit 56, so in byte 7.
        const std::size_t bit = std::size_t((x * n + c) * s.depth);
        if (s.depth == 16) {
          // PNG stores 16-bit samples high byte first, the opposite of the BMP rows above.
          data[std::size_t(y)][bit / 8] = png_byte(v >> 8);
          data[std::size_t(y)][bit / 8 + 1] = png_byte(v);
        } else {
          // Small samples fill a byte from its high end: at depth 2, pixel 5 starts at bit 10 and
          // goes into byte 1 shifted by 4. At depth 8 the shift is 0.
          data[std::size_t(y)][bit / 8] |= png_byte(v << (8 - s.depth - int(bit % 8)));
        }
      }
    }
    // The pointers stay valid because no row is resized after this.
    pointers.push_back(data[std::size_t(y)].data());
  }
  // libpng goes through the Adam7 passes itself here, so interlaced files take the same full rows
  // as the others.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only on closing, so a failure here also means an incomplete
  // file.
  return std::fclose(file) == 0;
}

TEST_F(PeerFormats, EveryPngVariantDecodesAsImageMagickDecodesIt) {
  // Alpha for the first 7 of 200 palette entries: fully clear, opaque and several steps between.
  const std::vector<png_byte> someClear = {0, 255, 128, 40, 255, 7, 200};
  const struct {
    const char *name;
    PngLayout layout;
  } cases[] = {
      {"grey 1-bit", {.depth = 1, .colourType = PNG_COLOR_TYPE_GRAY}},
      {"grey 2-bit", {.depth = 2, .colourType = PNG_COLOR_TYPE_GRAY}},
      {"grey 4-bit", {.depth = 4, .colourType = PNG_COLOR_TYPE_GRAY}},
      {"grey 8-bit", {.depth = 8, .colourType = PNG_COLOR_TYPE_GRAY}},
      {"grey 16-bit", {.depth = 16, .colourType = PNG_COLOR_TYPE_GRAY}},
      {"grey 4-bit with a transparent level",
       {.depth = 4, .colourType = PNG_COLOR_TYPE_GRAY, .trnsColour = true}},
      {"grey 16-bit with a transparent level",
       {.depth = 16, .colourType = PNG_COLOR_TYPE_GRAY, .trnsColour = true}},
      {"grey and alpha 8-bit", {.depth = 8, .colourType = PNG_COLOR_TYPE_GRAY_ALPHA}},
      {"grey and alpha 16-bit", {.depth = 16, .colourType = PNG_COLOR_TYPE_GRAY_ALPHA}},
      {"palette 1-bit", {.depth = 1, .colourType = PNG_COLOR_TYPE_PALETTE, .paletteSize = 2}},
      {"palette 2-bit", {.depth = 2, .colourType = PNG_COLOR_TYPE_PALETTE, .paletteSize = 4}},
      {"palette 4-bit", {.depth = 4, .colourType = PNG_COLOR_TYPE_PALETTE, .paletteSize = 11}},
      {"palette 8-bit", {.depth = 8, .colourType = PNG_COLOR_TYPE_PALETTE, .paletteSize = 200}},
      {"palette 8-bit with tRNS",
       {.depth = 8,
        .colourType = PNG_COLOR_TYPE_PALETTE,
        .paletteSize = 200,
        .trnsAlpha = someClear}},
      {"palette 2-bit with tRNS",
       {.depth = 2, .colourType = PNG_COLOR_TYPE_PALETTE, .paletteSize = 4, .trnsAlpha = {0, 90}}},
      {"RGB 8-bit", {.depth = 8, .colourType = PNG_COLOR_TYPE_RGB}},
      {"RGB 16-bit", {.depth = 16, .colourType = PNG_COLOR_TYPE_RGB}},
      {"RGB 8-bit with a transparent colour",
       {.depth = 8, .colourType = PNG_COLOR_TYPE_RGB, .trnsColour = true}},
      {"RGBA 8-bit", {.depth = 8, .colourType = PNG_COLOR_TYPE_RGB_ALPHA}},
      {"RGBA 16-bit", {.depth = 16, .colourType = PNG_COLOR_TYPE_RGB_ALPHA}},
      {"RGB 8-bit interlaced", {.depth = 8, .colourType = PNG_COLOR_TYPE_RGB, .interlaced = true}},
      {"palette 4-bit interlaced",
       {.depth = 4, .colourType = PNG_COLOR_TYPE_PALETTE, .interlaced = true, .paletteSize = 16}},
      {"RGBA 16-bit interlaced",
       {.depth = 16, .colourType = PNG_COLOR_TYPE_RGB_ALPHA, .interlaced = true}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "case.png";
    // Stops the whole test, because a file left by the previous case would otherwise be read under
    // this one's name.
    ASSERT_TRUE(writeLayoutPng(path, c.layout));
    // ImageMagick lays a grey picture over the grey of the background
    // colour; over a grey background both sides agree.
    const bool grey = (c.layout.colourType & PNG_COLOR_MASK_COLOR) == 0;
    for (const Rgb background : {kWhite, grey ? Rgb{0x40, 0x40, 0x40} : Rgb{0x33, 0x66, 0x99}}) {
      PngInfo info;
      std::string error;
      const std::optional<Raster> ours = readPng(path.string(), info, false, error, background);
      ASSERT_TRUE(ours) << error;
      expectSame(*ours, magickPixels(path, background));
    }
  }
}

} // namespace
} // namespace pictconv
