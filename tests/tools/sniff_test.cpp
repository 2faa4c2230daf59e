// What pictconv calls an input it does not read, from the input's first bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pictconv/sniff.h"

namespace pictconv {
namespace {

std::vector<std::uint8_t> bytes(const std::string &s) { return {s.begin(), s.end()}; }

// The bytes s, then n more of fill.
std::vector<std::uint8_t> padded(const std::string &s, std::size_t n, std::uint8_t fill) {
  std::vector<std::uint8_t> b = bytes(s);
  b.insert(b.end(), n, fill);
  return b;
}

TEST(Sniff, EachSignatureIsNamed) {
  using namespace std::string_literals;
  const struct Case {
    const char *name;
    std::vector<std::uint8_t> head;
    const char *what;
  } cases[] = {
      {"JFIF", padded("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s, 40, 0x80), "a JPEG file"},
      {"Exif", padded("\xFF\xD8\xFF\xE1"s, 40, 0x00), "a JPEG file"},
      {"JP2", padded("\x00\x00\x00\x0CjP  \r\n\x87\n"s, 20, 0x00), "a JPEG 2000 file"},
      {"J2K codestream", padded("\xFF\x4F\xFF\x51"s, 20, 0x00), "a JPEG 2000 file"},
      {"JPEG XL", padded("\xFF\x0A"s, 20, 0x00), "a JPEG XL file"},
      {"TIFF little-endian", padded("II*\x00\x08\x00\x00\x00"s, 20, 0x00), "a TIFF file"},
      {"TIFF big-endian", padded("MM\x00*\x00\x00\x00\x08"s, 20, 0x00), "a TIFF file"},
      {"BigTIFF", padded("II+\x00"s, 20, 0x00), "a TIFF file"},
      {"GIF87a", padded("GIF87a"s, 20, 0x00), "a GIF file"},
      {"GIF89a", padded("GIF89a\x01\x00"s, 20, 0x00), "a GIF file"},
      {"WebP", padded("RIFF\x24\x00\x00\x00WEBPVP8 "s, 20, 0x00), "a WebP file"},
      {"RIFF of another form", padded("RIFF\x24\x00\x00\x00WAVEfmt "s, 20, 0x00),
       "not a picture of any format pictconv knows"},
      {"AVIF", padded("\x00\x00\x00\x1C" "ftypavif"s, 20, 0x00), "an AVIF file"},
      {"HEIF", padded("\x00\x00\x00\x18" "ftypheic"s, 20, 0x00), "a HEIF file"},
      {"Photoshop", padded("8BPS\x00\x01"s, 20, 0x00), "a Photoshop file"},
      {"PDF", bytes("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"s), "a PDF file"},
      {"PostScript", bytes("%!PS-Adobe-3.0\n"), "a PostScript file"},
      {"gzip", padded("\x1F\x8B\x08"s, 20, 0x00), "a gzip-compressed file"},
      {"SVG", bytes("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"),
       "an SVG file"},
      {"ASCII text", bytes("this is no picture at all\r\n\tnot even close\f\n"),
       "a text file, not a picture"},
      {"UTF-8 text", bytes("caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x96\xBC\n"s),
       "a text file, not a picture"},
      {"UTF-8 cut at the end of the file", bytes("caf\xC3"s),
       "not a picture of any format pictconv knows"},
      {"Latin-1, no UTF-8", bytes("caf\xE9 au lait\n"s),
       "not a picture of any format pictconv knows"},
      {"text with a NUL", bytes("text\x00more"s), "not a picture of any format pictconv knows"},
      {"binary", padded("\x01\x02\x03"s, 600, 0x00), "not a picture of any format pictconv knows"},
      {"one byte of JPEG", bytes("\xFF"s), "not a picture of any format pictconv knows"},
      {"empty", {}, "an empty file"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(describeUnread(c.head), c.what) << c.name;
  }
}

// Text is told from its first 4096 bytes: a UTF-8 sequence cut there is
// still text, one cut by the file's end is not.
TEST(Sniff, TextSampleEndsInsideACharacter) {
  std::vector<std::uint8_t> head(4095, 'a');
  head.push_back(0xE2);
  head.push_back(0x80);
  head.push_back(0x94);
  EXPECT_EQ(describeUnread(head), "a text file, not a picture");
}

TEST(Sniff, TheMessageNamesWhatIsRead) {
  const std::string text = unreadInputText(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xDB});
  EXPECT_EQ(text, "a JPEG file; pictconv reads PICT, BMP, PNG, PBM, PGM and PPM, and the PICTs of "
                  "Mac files (resource forks, AppleSingle, AppleDouble, MacBinary, BinHex)");
}

} // namespace
} // namespace pictconv
