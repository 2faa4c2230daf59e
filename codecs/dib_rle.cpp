#include "codecs/dib_rle.h"

#include <cstring>

namespace {

struct Decoder {
  const DibRleForm& form;
  std::span<const std::uint8_t> data;
  const DibRleTarget& target;
  const DibRleWindow& window;
  std::uint64_t x = 0;
  std::uint64_t row = 0; // in stored order; form.height is just past the last
  std::size_t at = 0;

  DibRleResult stop(DibRleFault fault, std::uint32_t count = 0, std::uint32_t dx = 0, std::uint32_t dy = 0) const {
    return {fault, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(row), count, dx, dy};
  }

  // Writes the pixels of count that fall in the window; the caller has
  // checked count against the row's room.
  template <typename IndexOf>
  void put(std::uint32_t count, IndexOf indexOf) {
    const std::uint64_t outRow = form.topDown ? row : form.height - 1 - row;
    const std::uint32_t n = target.pixelBytes;
    const std::uint64_t from = x > window.left ? x : window.left;
    const std::uint64_t to = x + count < window.right ? x + count : window.right;
    if (outRow < window.top || outRow >= window.bottom || from >= to) {
      x += count;
      return;
    }
    // Within the target, whose size the caller has checked: it fits a size_t.
    const std::uint64_t w = window.right - window.left;
    std::uint8_t* out =
        target.pixels.data() + static_cast<std::size_t>(((outRow - window.top) * w + (from - window.left)) * n);
    for (auto i = static_cast<std::size_t>(from - x); i < static_cast<std::size_t>(to - x); ++i, out += n) {
      const std::uint8_t index = indexOf(i);
      if (target.colours.empty()) {
        *out = index;
      } else {
        std::memcpy(out, target.colours.data() + std::size_t{index} * n, n);
      }
    }
    x += count;
  }

  DibRleResult run() {
    const std::uint64_t h = form.height;
    // Codes may reach into the row's padding, the pixels an uncompressed row
    // of the same width would carry to its 4-byte end: ImageMagick's encoder
    // runs its rows out to there.
    const std::uint64_t room = (std::uint64_t{form.width} * form.bits + 31) / 32 * 32 / form.bits;
    const bool eight = form.bits == 8;
    while (true) {
      if (data.size() - at < 2) {
        return stop(DibRleFault::noEndOfBitmap);
      }
      const std::uint8_t count = data[at];
      const std::uint8_t value = data[at + 1];
      if (count != 0) {
        if (row >= h) {
          return stop(DibRleFault::runPastPicture, count);
        }
        if (count > room - x) {
          return stop(DibRleFault::runPastRow, count);
        }
        if (eight) {
          put(count, [&](std::size_t) { return value; });
        } else {
          put(count, [&](std::size_t i) { return static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F); });
        }
        at += 2;
        continue;
      }
      switch (value) {
      case 0: // end of line
        if (row >= h) {
          return stop(DibRleFault::endOfLinePastPicture);
        }
        ++row;
        x = 0;
        at += 2;
        break;
      case 1: // end of bitmap
        return stop(DibRleFault::none);
      case 2: { // delta
        if (data.size() - at < 4) {
          return stop(DibRleFault::deltaCut);
        }
        const std::uint8_t dx = data[at + 2];
        const std::uint8_t dy = data[at + 3];
        // A delta may land at the row's right edge, or on the row just past
        // the picture when only the end of bitmap follows.
        if (dy > h - row || (dy == h - row && dx != 0)) {
          return stop(DibRleFault::deltaPastPicture, 0, dx, dy);
        }
        if (dx > room - x) {
          return stop(DibRleFault::deltaPastRow, 0, dx, dy);
        }
        x += dx;
        row += dy;
        at += 4;
        break;
      }
      default: { // literal
        const std::size_t bytes = eight ? value : (std::size_t{value} + 1) / 2;
        const std::size_t padded = bytes + bytes % 2;
        if (row >= h) {
          return stop(DibRleFault::literalPastPicture, value);
        }
        if (value > room - x) {
          return stop(DibRleFault::literalPastRow, value);
        }
        if (data.size() - at - 2 < padded) {
          return stop(DibRleFault::literalCut, value);
        }
        const std::uint8_t* literal = data.data() + at + 2;
        if (eight) {
          put(value, [&](std::size_t i) { return literal[i]; });
        } else {
          put(value, [&](std::size_t i) {
            return static_cast<std::uint8_t>(i % 2 == 0 ? literal[i / 2] >> 4 : literal[i / 2] & 0x0F);
          });
        }
        at += 2 + padded;
        break;
      }
      }
    }
  }
};

} // namespace

DibRleResult dibRleDecode(const DibRleForm& form, std::span<const std::uint8_t> data, const DibRleTarget& target) {
  return dibRleDecode(form, data, target, {0, 0, form.width, form.height});
}

DibRleResult dibRleDecode(const DibRleForm& form, std::span<const std::uint8_t> data, const DibRleTarget& target,
                          const DibRleWindow& window) {
  const DibRleResult bad{DibRleFault::badForm, 0, 0, 0, 0, 0};
  if ((form.bits != 8 && form.bits != 4) || target.pixelBytes == 0 || target.pixelBytes > 4 ||
      window.left > window.right || window.right > form.width || window.top > window.bottom ||
      window.bottom > form.height) {
    return bad;
  }
  const std::uint64_t pixels = std::uint64_t{window.right - window.left} * (window.bottom - window.top);
  const bool sized = pixels <= target.pixels.size() / target.pixelBytes &&
                     pixels * target.pixelBytes == target.pixels.size();
  const bool coloured = target.colours.empty()
                            ? target.pixelBytes == 1
                            : target.colours.size() >= (std::size_t{1} << form.bits) * target.pixelBytes;
  if (!sized || !coloured) {
    return bad;
  }
  Decoder decoder{form, data, target, window};
  return decoder.run();
}
