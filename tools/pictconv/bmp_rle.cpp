#include "tools/pictconv/bmp_rle.h"

namespace pictconv {

bool decodeRle(const RleForm &form, std::span<const std::uint8_t> data,
               std::vector<std::uint8_t> &indexes, std::string &error) {
  const auto w = std::size_t(form.width);
  const auto h = std::size_t(form.height);
  if (indexes.size() != w * h) {
    error = "BMP run-length target has the wrong size";
    return false;
  }
  // Codes may reach into the row's padding, the pixels an uncompressed row
  // of the same width would carry to its 4-byte end: ImageMagick's encoder
  // runs its rows out to there. What lands in the padding is dropped.
  const std::size_t room = (w * std::size_t(form.bits) + 31) / 32 * 32 / std::size_t(form.bits);
  // x and row count in the file's order; row h is just past the last one.
  std::size_t x = 0;
  std::size_t row = 0;
  std::size_t at = 0;
  const std::string name = form.bits == 8 ? "RLE8" : "RLE4";
  auto fail = [&](const std::string &why) {
    error = "BMP " + name + " data at byte " + std::to_string(at) + ", row " + std::to_string(row) +
            ": " + why;
    return false;
  };
  auto put = [&](std::size_t count, auto indexOf) {
    std::uint8_t *out = indexes.data() + (form.topDown ? row : h - 1 - row) * w;
    for (std::size_t i = 0; i < count && x + i < w; ++i) {
      out[x + i] = indexOf(i);
    }
    x += count;
  };

  while (true) {
    if (data.size() - at < 2) {
      return fail("the data ends before its end-of-bitmap code");
    }
    const std::size_t count = data[at];
    const std::uint8_t value = data[at + 1];
    if (count != 0) {
      if (row >= h || count > room - x) {
        return fail("a run of " + std::to_string(count) + " pixels runs past the " +
                    (row >= h ? "picture" : "row"));
      }
      if (form.bits == 8) {
        put(count, [&](std::size_t) { return value; });
      } else {
        put(count,
            [&](std::size_t i) { return std::uint8_t(i % 2 == 0 ? value >> 4 : value & 0x0F); });
      }
      at += 2;
      continue;
    }
    switch (value) {
    case 0: // end of line
      if (row >= h) {
        return fail("an end of line past the last row");
      }
      ++row;
      x = 0;
      at += 2;
      break;
    case 1: // end of bitmap
      return true;
    case 2: { // delta
      if (data.size() - at < 4) {
        return fail("the data ends inside a delta");
      }
      const std::size_t dx = data[at + 2];
      const std::size_t dy = data[at + 3];
      // A delta may land at the row's right edge, or on the row just past
      // the picture when only the end of bitmap follows.
      if (dx > room - x || dy > h - row || (dy == h - row && dx != 0)) {
        return fail("a delta of " + std::to_string(dx) + ", " + std::to_string(dy) +
                    " moves past the " + (dy >= h - row ? "picture" : "row"));
      }
      x += dx;
      row += dy;
      at += 4;
      break;
    }
    default: { // literal
      const std::size_t bytes = form.bits == 8 ? value : (std::size_t(value) + 1) / 2;
      const std::size_t padded = bytes + bytes % 2;
      if (row >= h || value > room - x) {
        return fail(std::to_string(value) + " literal pixels run past the " +
                    (row >= h ? "picture" : "row"));
      }
      if (data.size() - at - 2 < padded) {
        return fail("the data ends inside " + std::to_string(value) + " literal pixels");
      }
      const std::uint8_t *literal = data.data() + at + 2;
      if (form.bits == 8) {
        put(value, [&](std::size_t i) { return literal[i]; });
      } else {
        put(value, [&](std::size_t i) {
          return std::uint8_t(i % 2 == 0 ? literal[i / 2] >> 4 : literal[i / 2] & 0x0F);
        });
      }
      at += 2 + padded;
      break;
    }
    }
  }
}

} // namespace pictconv
