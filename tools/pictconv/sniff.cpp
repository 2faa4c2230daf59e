#include "tools/pictconv/sniff.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace pictconv {
namespace {

// A signature: these bytes at this offset. Those that share their first
// bytes with a longer one come after it.
struct Magic {
  std::size_t at;
  std::string_view bytes;
  const char *what;
};

using namespace std::string_view_literals;

constexpr Magic kMagics[] = {
    {0, "\xFF\xD8\xFF"sv, "a JPEG file"},
    {0, "\x00\x00\x00\x0CjP  \r\n\x87\n"sv, "a JPEG 2000 file"},
    {0, "\xFF\x4F\xFF\x51"sv, "a JPEG 2000 file"},
    {0, "\x00\x00\x00\x0CJXL \r\n\x87\n"sv, "a JPEG XL file"},
    {0, "\xFF\x0A"sv, "a JPEG XL file"},
    {0, "II*\x00"sv, "a TIFF file"},
    {0, "MM\x00*"sv, "a TIFF file"},
    {0, "II+\x00"sv, "a TIFF file"},
    {0, "MM\x00+"sv, "a TIFF file"},
    {0, "GIF87a"sv, "a GIF file"},
    {0, "GIF89a"sv, "a GIF file"},
    {4, "ftypavif"sv, "an AVIF file"},
    {4, "ftypavis"sv, "an AVIF file"},
    {4, "ftypheic"sv, "a HEIF file"},
    {4, "ftypheix"sv, "a HEIF file"},
    {4, "ftypmif1"sv, "a HEIF file"},
    {4, "ftypmsf1"sv, "a HEIF file"},
    {0, "8BPS"sv, "a Photoshop file"},
    {0, "gimp xcf"sv, "a GIMP file"},
    {0, "v/1\x01"sv, "an OpenEXR file"},
    {0, "qoif"sv, "a QOI file"},
    {0, "#?RADIANCE"sv, "a Radiance HDR file"},
    {0, "DDS "sv, "a DDS file"},
    {0, "%PDF-"sv, "a PDF file"},
    {0, "%!PS"sv, "a PostScript file"},
    {0, "\xC5\xD0\xD3\xC6"sv, "an EPS file"},
    {0, "\xD7\xCD\xC6\x9A"sv, "a Windows metafile"},
    {40, " EMF"sv, "a Windows enhanced metafile"},
    {0, "\x1F\x8B"sv, "a gzip-compressed file"},
    {0, "PK\x03\x04"sv, "a ZIP archive"},
};

bool matches(std::span<const std::uint8_t> head, const Magic &magic) {
  if (head.size() < magic.at + magic.bytes.size()) {
    return false;
  }
  return std::equal(magic.bytes.begin(), magic.bytes.end(), head.begin() + std::ptrdiff_t(magic.at),
                    [](char want, std::uint8_t got) { return std::uint8_t(want) == got; });
}

// A RIFF file names its form behind its length.
bool riffForm(std::span<const std::uint8_t> head, std::string_view form) {
  return matches(head, Magic{0, "RIFF"sv, nullptr}) && matches(head, Magic{8, form, nullptr});
}

// Enough of a file to tell text from binary.
constexpr std::size_t kTextSample = 4096;

// Printable ASCII, the usual white space, or UTF-8; nothing else, NUL least
// of all. A sequence cut by the sample's end is given the benefit of the doubt.
bool looksLikeText(std::span<const std::uint8_t> head) {
  const std::size_t n = std::min(head.size(), kTextSample);
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t c = head[i];
    if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      ++i;
      continue;
    }
    std::size_t follow = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      follow = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      follow = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      follow = 3;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= follow; ++k) {
      if (i + k >= n) {
        return head.size() > n; // cut by the sample, not by the file
      }
      if ((head[i + k] & 0xC0) != 0x80) {
        return false;
      }
    }
    i += follow + 1;
  }
  return true;
}

// An SVG picture is XML text whose first element is svg.
bool looksLikeSvg(std::span<const std::uint8_t> head) {
  const std::size_t n = std::min(head.size(), kTextSample);
  const std::string_view text(reinterpret_cast<const char *>(head.data()), n);
  return text.find("<svg") != std::string_view::npos;
}

} // namespace

std::string formatsRead() {
  return "PICT, BMP, PNG, PBM, PGM and PPM, and the PICTs of Mac files (resource forks, "
         "AppleSingle, AppleDouble, MacBinary, BinHex)";
}

std::string describeUnread(std::span<const std::uint8_t> head) {
  if (head.empty()) {
    return "an empty file";
  }
  for (const Magic &magic : kMagics) {
    if (matches(head, magic)) {
      return magic.what;
    }
  }
  if (riffForm(head, "WEBP"sv)) {
    return "a WebP file";
  }
  if (looksLikeText(head)) {
    return looksLikeSvg(head) ? "an SVG file" : "a text file, not a picture";
  }
  return "not a picture of any format pictconv knows";
}

std::string unreadInputText(std::span<const std::uint8_t> head) {
  return describeUnread(head) + "; pictconv reads " + formatsRead();
}

} // namespace pictconv
