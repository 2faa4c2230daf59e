#include "pict/patterns.h"

#include <cstring>

#include "pict/header_reader.h"
#include "pict/layout.h"
#include "pixel/packbits.h"

namespace {

// Field offsets from the type word.
constexpr std::uint32_t kPixMapAt = 10;
constexpr std::uint32_t kTableAt = kPixMapAt + 46;
constexpr std::uint32_t kEntriesAt = kTableAt + 8;

// QuickDraw stores rows shorter than this unpacked.
constexpr std::uint32_t kMinPackedRowBytes = 8;

// One row's pixels at the widest pixel: all a row of the tile needs, on the
// stack.
constexpr std::uint32_t kMaxRowPixelBytes = kPictMaxPatternSide * 4;
static_assert(kMaxRowPixelBytes * 8 >= kPictMaxPatternSide * 32);

using pict::Bytes;

struct Table {
  const std::uint8_t* entries; // 8 bytes each: value, red, green, blue
  std::uint32_t count;
};

// The colour of index i. Entries are taken by position, as the pixel records'
// tables are (pict/records.cpp): the value word is not consulted. An index
// past the table has no colour of its own; black is what a palette left
// unset holds, so it draws black rather than repeating the last entry, which
// would pass for a colour the writer chose.
void colourOf(const Table& t, std::uint32_t i, std::uint8_t* rgb) {
  if (i >= t.count) {
    std::memset(rgb, 0, 3);
    return;
  }
  const std::uint8_t* e = t.entries + 8 * i;
  rgb[0] = e[2];
  rgb[1] = e[4];
  rgb[2] = e[6];
}

// The 5-bit components spread over 8 bits as the pixel records' are: 0 stays
// black and 31 white.
std::uint8_t expand5(std::uint32_t c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); }

void convertRow(const std::uint8_t* row, std::uint32_t pixelSize, const Table& t, std::int32_t width,
                std::uint8_t* rgb) {
  for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width); ++x, rgb += 3) {
    switch (pixelSize) {
    case 16: {
      const std::uint32_t v = pictReadBE16(row + 2 * x);
      rgb[0] = expand5((v >> 10) & 31u);
      rgb[1] = expand5((v >> 5) & 31u);
      rgb[2] = expand5(v & 31u);
      break;
    }
    case 32:
      std::memcpy(rgb, row + 4 * x + 1, 3);
      break;
    default: {
      const std::uint32_t bit = x * pixelSize;
      const std::uint32_t shift = 8u - pixelSize - bit % 8u;
      colourOf(t, (row[bit / 8] >> shift) & ((1u << pixelSize) - 1u), rgb);
      break;
    }
    }
  }
}

} // namespace

bool pictReadColourPattern(const std::uint8_t* data, std::uint32_t bytes, PictColourPattern* out) {
  const Bytes b{data, bytes};
  if (!b.fits(0, kEntriesAt) || b.u16(0) != 1) {
    return false;
  }
  const std::uint32_t rowBytes = b.u16(kPixMapAt) & 0x7FFFu;
  const std::int32_t height = b.s16(kPixMapAt + 6) - b.s16(kPixMapAt + 2);
  const std::int32_t width = b.s16(kPixMapAt + 8) - b.s16(kPixMapAt + 4);
  const std::uint32_t pixelSize = b.u16(kPixMapAt + 28);
  // NewPixPat asks for sides that are powers of two; nothing here depends on
  // it, so other sides tile as they are.
  if (width <= 0 || height <= 0 || width > kPictMaxPatternSide || height > kPictMaxPatternSide) {
    return false;
  }
  if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8 && pixelSize != 16 &&
      pixelSize != 32) {
    return false;
  }
  const std::uint32_t pixelBytes = (static_cast<std::uint32_t>(width) * pixelSize + 7u) / 8u;
  if (rowBytes < pixelBytes) {
    return false;
  }
  // Direct pixels come with a table too (pixPatBytes steps over it alike).
  const std::int32_t last = b.s16(kTableAt + 6);
  if (last < -1 || last >= static_cast<std::int32_t>(pict::kPlaneEntries)) {
    return false;
  }
  const Table table{data + kEntriesAt, static_cast<std::uint32_t>(last + 1)};
  std::uint64_t at = kEntriesAt + 8u * std::uint64_t{table.count};
  if (!b.fits(at, 0)) {
    return false;
  }
  const bool packed = rowBytes >= kMinPackedRowBytes;
  const std::uint32_t countBytes = rowBytes > pict::kMaxShortCountRowBytes ? 2 : 1;
  std::uint8_t row[kMaxRowPixelBytes];
  out->width = width;
  out->height = height;
  for (std::int32_t y = 0; y < height; ++y) {
    const auto here = static_cast<std::uint32_t>(at);
    const std::uint8_t* pixels = data + here;
    if (!packed) {
      if (!b.fits(here, rowBytes)) {
        return false;
      }
      at += rowBytes;
    } else {
      if (!b.fits(here, countBytes)) {
        return false;
      }
      const std::uint32_t count = countBytes == 2 ? b.u16(here) : data[here];
      if (!b.fits(here + countBytes, count)) {
        return false;
      }
      // Only the pixels the width needs are expanded: the rest of rowBytes is
      // padding, and the next row starts where the count says.
      const std::uint8_t* in = data + here + countBytes;
      std::uint8_t* o = row;
      packBitsDecodeRow(in, o, pixelBytes, count);
      pixels = row;
      at += countBytes + std::uint64_t{count};
    }
    convertRow(pixels, pixelSize, table, width,
               out->rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3);
  }
  return true;
}
