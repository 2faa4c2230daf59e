// pictconv's BMP reader and header writer, on files built here byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/bmp_files.h"
#include "tools/pictconv/bmp.h"
#include "tools/pictconv/raster.h"

namespace pictconv {
namespace {

// A 5 × 3 picture of colours that every depth below can hold exactly: the
// four corners of the colour cube that 1-bit, 4-bit and 16-bit tables and
// 5-bit masks all represent.
const Rgb kColours[4] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
// Five pixels leave padding at the end of every row except the 32-bit one: a 24-bit row uses 15 of
// 16 bytes, a 4-bit row 20 bits of 4 bytes.
constexpr int kW = 5;
constexpr int kH = 3;
// The file builder and the checks both take their pixels from here, so they can't drift apart.
// With four colours row 0 reads 0 1 2 3 0 and row 1 reads 2 3 0 1 2; with two colours a row reads
// 0 1 0 1 0.
int colourAt(int x, int y, int colours) { return (x + 2 * y) % colours; }

// One BMP variant: what buildBmp needs to write it, and in `direct` the answer expected from
// pluginReadsDirectly(). The masks count only with compression 3; otherwise they stay zero and
// buildBmp packs the pixels with the default masks of the depth.
struct Form {
  const char *name;
  std::uint32_t headerBytes; // 12, 40 or 124
  int bits;
  std::uint32_t compression;
  bool topDown;
  std::uint32_t masks[3]; // for bitfields
  bool direct;            // the plug-in reads it in place
};

// Scales an 8-bit component to the width of the mask, rounding to nearest, and moves it into
// place. For 255 and mask 0x07E0 the shift is 5 and the maximum 63, which gives 63 << 5 = 0x07E0.
// The components of kColours are 0 or 255, so the result there is either 0 or the whole mask.
std::uint32_t scaleTo(std::uint8_t c, std::uint32_t mask) {
  // Without this return the loop below would look for a set bit that does not exist.
  if (mask == 0) {
    return 0;
  }
  int shift = 0;
  while (((mask >> shift) & 1) == 0) {
    ++shift;
  }
  const std::uint32_t max = mask >> shift;
  return ((std::uint32_t(c) * max + 127) / 255) << shift;
}

// A BMP of the picture above in the given form, written independently of
// the tool's writer.
std::vector<std::uint8_t> buildBmp(const Form &f, int xPpm = 2835) {
  // One bit can only hold indexes 0 and 1, so that depth uses the first two colours; the other
  // depths use all four.
  const int colours = f.bits == 1 ? 2 : 4;
  const bool indexed = f.bits <= 8;
  // Rows are rounded up to whole groups of 32 bits: 5 pixels of 24 bits are 120 bits, so 4 groups
  // or 16 bytes.
  const std::uint32_t stride = (kW * std::uint32_t(f.bits) + 31) / 32 * 4;
  testfiles::BmpLayout layout{.width = kW,
                              .height = kH,
                              .headerBytes = f.headerBytes,
                              .bits = f.bits,
                              .compression = f.compression,
                              .topDown = f.topDown,
                              .masks = {f.masks[0], f.masks[1], f.masks[2], 0},
                              .palette = {},
                              .data = {},
                              .pixelsPerMetre = xPpm};
  if (indexed) {
    layout.palette.assign(kColours, kColours + colours);
  }
  // The layout keeps the masks of the form as given, while this copy is what the pixels are packed
  // with. Uncompressed 16-bit and 32-bit files state no masks, so the 5-5-5 and 8-8-8 defaults are
  // filled in here only.
  std::uint32_t masks[3] = {f.masks[0], f.masks[1], f.masks[2]};
  if (f.compression == 0 && f.bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (f.compression == 0 && f.bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  for (int r = 0; r < kH; ++r) {
    // Bottom-up files start with the last row: the first row written is y = 2.
    const int y = f.topDown ? r : kH - 1 - r;
    std::vector<std::uint8_t> row(stride, 0);
    for (int x = 0; x < kW; ++x) {
      const int i = colourAt(x, y, colours);
      const Rgb c = kColours[i];
      if (indexed) {
        const int perByte = 8 / f.bits;
        // The leftmost pixel sits in the highest bits. At 4 bits pixel 0 is shifted by 4 and pixel
        // 1 by 0; at 8 bits the shift is 0 for each pixel.
        const int shift = 8 - f.bits - (x % perByte) * f.bits;
        row[std::size_t(x / perByte)] |= std::uint8_t(i << shift);
      } else if (f.bits == 24) {
        // BMP stores 24-bit pixels as blue, green, red.
        row[std::size_t(3 * x)] = c.b, row[std::size_t(3 * x + 1)] = c.g,
                            row[std::size_t(3 * x + 2)] = c.r;
      } else {
        const std::uint32_t v =
            scaleTo(c.r, masks[0]) | scaleTo(c.g, masks[1]) | scaleTo(c.b, masks[2]);
        // The packed value goes out low byte first. Red under the V5 form's mask 0x0000FF00
        // becomes the bytes 00 FF 00 00.
        for (int b = 0; b < f.bits / 8; ++b) {
          row[std::size_t(x * f.bits / 8 + b)] = std::uint8_t(v >> (8 * b));
        }
      }
    }
    layout.data.insert(layout.data.end(), row.begin(), row.end());
  }
  return testfiles::bmpFile(layout);
}

// Tests below pick entries 1, 2 and 7 by position, so new forms belong at the end of the table.
const Form kForms[] = {
    {"bottom-up 1-bit", 40, 1, 0, false, {}, true},
    {"bottom-up 8-bit", 40, 8, 0, false, {}, true},
    {"bottom-up 24-bit", 40, 24, 0, false, {}, true},
    {"top-down 24-bit", 40, 24, 0, true, {}, false},
    {"top-down 8-bit", 124, 8, 0, true, {}, false},
    {"4-bit", 40, 4, 0, false, {}, false},
    {"16-bit 5-5-5", 40, 16, 0, false, {}, false},
    {"16-bit 5-6-5 bitfields", 40, 16, 3, false, {0xF800, 0x07E0, 0x001F}, false},
    {"32-bit", 40, 32, 0, false, {}, false},
    {"32-bit bitfields in a V5 header",
     124,
     32,
     3,
     false,
     {0x0000FF00, 0x00FF0000, 0xFF000000},
     false},
    {"OS/2 core header 8-bit", 12, 8, 0, false, {}, true},
};

// Runs each form through parseBmp and decodeBmp. The header facts are compared with the table and
// the pixels with colourAt, so an error in the depth, the masks or the padding shows as a wrong
// colour at a known place.
TEST(BmpRead, EveryFormDecodesToTheSamePixels) {
  for (const Form &f : kForms) {
    SCOPED_TRACE(f.name);
    const std::vector<std::uint8_t> file = buildBmp(f);
    std::string error;
    const std::optional<BmpInfo> info = parseBmp(file, file.size(), error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->width, kW);
    EXPECT_EQ(info->height, kH);
    EXPECT_EQ(info->topDown, f.topDown);
    EXPECT_EQ(info->bitsPerPixel, f.bits);
    EXPECT_EQ(info->pluginReadsDirectly(), f.direct);
    // The palette must be as long as the table in the file, 2 or 4 entries, and not the 256 that 8
    // bits could address.
    EXPECT_EQ(info->palette.size(), f.bits <= 8 ? (f.bits == 1 ? 2u : 4u) : 0u);
    const std::optional<Raster> decoded = decodeBmp(*info, file, Rgb{255, 255, 255}, error);
    ASSERT_TRUE(decoded) << error;
    const Raster &raster = *decoded;
    EXPECT_EQ(raster.indexed, f.bits <= 8);
    const int colours = f.bits == 1 ? 2 : 4;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        EXPECT_EQ(raster.at(x, y), kColours[colourAt(x, y, colours)]) << x << "," << y;
      }
    }
  }
}

TEST(BmpRead, ResolutionFromPixelsPerMetre) {
  const Form f = kForms[2];
  std::string error;
  // 2835 pixels per metre times 0.0254 is 72.009, and 11811 gives 299.9994, so the second pair
  // holds only if the reader rounds instead of cutting off. Zero and negative values fall back to
  // 72.
  for (const auto &[ppm, dpi] :
       std::vector<std::pair<int, int>>{{2835, 72}, {11811, 300}, {0, 72}, {-5, 72}}) {
    const std::vector<std::uint8_t> file = buildBmp(f, ppm);
    const std::optional<BmpInfo> info = parseBmp(file, file.size(), error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->xDpi, dpi) << ppm;
  }
}

TEST(BmpRead, DamagedOrUnsupportedFilesAreRefusedWithAReason) {
  const std::vector<std::uint8_t> good = buildBmp(kForms[1]);
  // Returns a copy of the good file with a little-endian field overwritten. at() throws when the
  // offset lies outside the file, so a mistyped offset can't go unnoticed.
  auto patched = [&](std::size_t at, std::uint32_t value, int bytes) {
    std::vector<std::uint8_t> f = good;
    for (int i = 0; i < bytes; ++i) {
      f.at(at + std::size_t(i)) = std::uint8_t(value >> (8 * i));
    }
    return f;
  };
  struct Case {
    const char *name;
    std::vector<std::uint8_t> file;
    // The file length told to parseBmp, separate from the bytes handed over. Two cases pass a
    // smaller number than the vector holds, to show that this length is the limit.
    std::uint64_t size;
    const char *reason;
  };
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 1);
  // The patched offsets are fields of the BMP headers: 10 the pixel offset, 14 the header size, 18
  // the width, 28 the depth, 30 the compression and 46 the number of colours. The colour table
  // case passes 60 bytes, enough for the 54 of headers but not for 200 entries.
  const std::vector<Case> cases = {
      {"pixel array cut short", cut, cut.size(), "past the end"},
      {"size claims more than there is", good, good.size() - 3, "past the end"},
      {"RLE4 on an 8-bit picture", patched(30, 2, 4), good.size(), "RLE4 compression on a 8-bit"},
      {"embedded PNG", patched(30, 5, 4), good.size(), "JPEG or PNG"},
      {"2 bits per pixel", patched(28, 2, 2), good.size(), "depth of 2"},
      {"info header of 20 bytes", patched(14, 20, 4), good.size(), "info header of 20"},
      {"zero width", patched(18, 0, 4), good.size(), "no pixels"},
      {"offset inside the headers", patched(10, 20, 4), good.size(), "inside the headers"},
      {"colour table longer than the file", patched(46, 200, 4), 60, "colour table"},
      {"not a BMP", std::vector<std::uint8_t>{'P', 'K', 3, 4}, 4, "not a BMP"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(parseBmp(c.file, c.size, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  Form scattered = kForms[7];
  // 0x0505 has bits 0, 2, 8 and 10 set, so the green mask has gaps.
  scattered.masks[1] = 0x0505;
  const std::vector<std::uint8_t> file = buildBmp(scattered);
  std::string error;
  EXPECT_FALSE(parseBmp(file, file.size(), error));
  EXPECT_NE(error.find("one run of bits"), std::string::npos) << error;
}

TEST(BmpWrite, HeadersDescribeTheDibBehindThem) {
  const std::vector<Rgb> palette = {{255, 255, 255}, {0, 0, 0}};
  for (const auto &[bits, colours] :
       std::vector<std::pair<int, std::size_t>>{{1, 2}, {8, 256}, {24, 0}}) {
    SCOPED_TRACE(bits);
    std::vector<Rgb> table(colours, Rgb{1, 2, 3});
    // Entries 0 and 1 become white and black and the rest keep the filler. For 24 bits the table
    // is empty and the count 0, so nothing is copied.
    std::copy_n(palette.begin(), std::min<std::size_t>(colours, 2), table.begin());
    std::vector<std::uint8_t> file = bmpHeaders(17, 4, bits, table, 300, 150);
    // 54 is the 14-byte file header plus the 40-byte info header; 256 colours bring it to 1078.
    EXPECT_EQ(file.size(), 54 + 4 * colours);
    const std::size_t stride = std::size_t(dibStride(17, unsigned(bits)));
    // parseBmp refuses a file whose pixels run past its end, so four rows of filler follow the
    // headers. Their value is never looked at.
    file.resize(file.size() + 4 * stride, 0x5A);
    std::string error;
    const std::optional<BmpInfo> info = parseBmp(file, file.size(), error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->width, 17);
    EXPECT_EQ(info->height, 4);
    EXPECT_FALSE(info->topDown);
    EXPECT_TRUE(info->pluginReadsDirectly());
    EXPECT_EQ(info->pixelOffset, 54 + 4 * colours);
    EXPECT_EQ(info->stride, stride);
    // The two resolutions differ, so that swapped axes would be noticed.
    EXPECT_EQ(info->xDpi, 300);
    EXPECT_EQ(info->yDpi, 150);
    EXPECT_EQ(info->palette, table);
    // bfSize counts the whole file.
    EXPECT_EQ(std::uint32_t(file[2]) | std::uint32_t(file[3]) << 8 | std::uint32_t(file[4]) << 16,
              file.size());
  }
}

// Every truncation of a run-length file, and every byte of it set to values
// that mean something to the decoder: a defined answer each time, a raster
// of the file's size or a reason, and (under the sanitizers) no access
// outside a buffer.
TEST(BmpRead, DamagedRunLengthFilesNeverReachOutsideTheRaster) {
  for (const int bits : {8, 4}) {
    SCOPED_TRACE(bits);
    // A run, literals into the padding, ends of line, a delta, a last run.
    const std::vector<std::uint8_t> runs =
        bits == 8
            ? std::vector<std::uint8_t>{3, 1, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 3, 2, 0, 1}
            : std::vector<std::uint8_t>{3, 0x12, 0, 3, 0x12, 0x30, 0, 0, 0, 2, 1, 1, 3, 0x12, 0, 1};
    const std::vector<std::uint8_t> good =
        testfiles::bmpFile(testfiles::BmpLayout{.width = kW,
                                                .height = kH,
                                                .bits = bits,
                                                .compression = std::uint32_t(bits == 8 ? 1 : 2),
                                                .palette = std::vector<Rgb>(kColours, kColours + 4),
                                                .data = runs});
    std::string error;
    const std::optional<BmpInfo> info = parseBmp(good, good.size(), error);
    ASSERT_TRUE(info) << error;
    // The undamaged file has to decode first, otherwise the refusals below would say nothing about
    // the damage.
    ASSERT_TRUE(decodeBmp(*info, good, Rgb{}, error)) << error;
    // The run data is the last thing in the file; damage starts here and leaves headers and
    // palette whole, so the stated size stays 5 by 3.
    const std::size_t dataAt = good.size() - runs.size();
    int decoded = 0;
    int refused = 0;
    auto attempt = [&](const std::vector<std::uint8_t> &file) {
      std::string why;
      const std::optional<BmpInfo> parsed = parseBmp(file, file.size(), why);
      if (!parsed) {
        EXPECT_FALSE(why.empty());
        ++refused;
        return;
      }
      const std::optional<Raster> raster = decodeBmp(*parsed, file, Rgb{}, why);
      if (raster) {
        EXPECT_EQ(raster->pixels.size(), std::size_t(parsed->width) * std::size_t(parsed->height));
        ++decoded;
      } else {
        EXPECT_FALSE(why.empty());
        ++refused;
      }
    };
    for (std::size_t length = dataAt; length < good.size(); ++length) {
      attempt(std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(length)));
    }
    // Values 0, 1 and 2 after a zero byte mean end of line, end of bitmap and delta, and larger
    // ones a literal count; elsewhere they act as run lengths, pixels or distances. The 18 bytes
    // of the 8-bit data give 162 files.
    for (std::size_t at = dataAt; at < good.size(); ++at) {
      for (const std::uint8_t value : {0, 1, 2, 3, 4, 7, 13, 0x80, 0xFF}) {
        std::vector<std::uint8_t> file = good;
        file[at] = value;
        attempt(file);
      }
    }
    // Both outcomes must occur, so that the loops can't pass by refusing or accepting everything.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
  }
}

} // namespace
} // namespace pictconv
