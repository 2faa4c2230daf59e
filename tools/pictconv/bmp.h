// Windows BMP files as pictconv reads and writes them.
//
//   offset 0   BITMAPFILEHEADER, 14 bytes: "BM", file size, 2 reserved words,
//              bfOffBits (where the pixel array starts)
//   offset 14  the info header: BITMAPCOREHEADER (12 bytes, 16-bit sizes) or
//              BITMAPINFOHEADER (40) and its longer successors (52, 56, 108,
//              124), which carry the colour masks themselves
//              [with BITMAPINFOHEADER and bitfields, 12 or 16 bytes of masks]
//              colour table: 4 bytes per entry (blue, green, red, 0), 3 in the
//              core form; up to 2^bits entries for 1 to 8 bits per pixel
//   bfOffBits  the pixel array: rows padded to 4 bytes, bottom-up unless the
//              height is negative
//
// Only uncompressed files are read (BI_RGB, and BI_BITFIELDS or
// BI_ALPHABITFIELDS for 16 and 32 bits, alpha ignored); the run-length and
// embedded JPEG/PNG forms are refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/pictconv/raster.h"

namespace pictconv {

struct BmpInfo {
  int width = 0;
  int height = 0; // always positive; topDown says which way the rows run
  bool topDown = false;
  int bitsPerPixel = 0;
  std::uint32_t compression = 0;
  std::uint64_t pixelOffset = 0; // bfOffBits
  std::uint64_t stride = 0;      // bytes per row of the pixel array
  std::vector<Rgb> palette;      // as many entries as the file gives, at most 2^bits
  std::uint32_t masks[3] = {};   // red, green, blue, for 16 and 32 bits
  int xDpi = kDefaultDpi;
  int yDpi = kDefaultDpi;

  // The plug-in reads the pixel array straight from the file when its rows
  // are bottom-up in one of its three depths, uncompressed.
  bool pluginReadsDirectly() const;
};

bool looksLikeBmp(std::span<const std::uint8_t> head);

// Parses the headers and colour table from the first bytes of a file
// (enough of them to hold the headers and the colour table; 64 KiB always
// is) and checks that the pixel array lies inside fileSize bytes. On failure
// returns nothing and says why in error.
std::optional<BmpInfo> parseBmp(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                                std::string &error);

// Decodes the pixel array of a parsed file; file is the whole file.
Raster decodeBmp(const BmpInfo &info, std::span<const std::uint8_t> file);

// The headers and colour table of a bottom-up BITMAPINFOHEADER file holding
// a DIB of this size, depth and palette; the pixel array follows them.
std::vector<std::uint8_t> bmpHeaders(int width, int height, int bitsPerPixel,
                                     std::span<const Rgb> palette, int xDpi, int yDpi);

} // namespace pictconv
