// The block's palette, in the layout the flags give it, and a search of it
// by colour: what a composed indexed picture's rows are made of.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "codec/codec.h"
#include "pict/framing.h"

namespace codec {
// The palette area in the layout the flags give it.
inline std::uint8_t* paletteEntry(PictDecodeBlock* b, std::uint32_t i, int component) {
  const bool planar = (b->flags & pictFlagPalettePlanar) != 0;
  const bool bgr = (b->flags & pictFlagPaletteBgr) != 0;
  const int at = bgr ? 2 - component : component;
  return planar ? b->palette + 256 * at + i : b->palette + 3 * i + static_cast<std::uint32_t>(at);
}

// The picture's palette (the block's, in its layout), searched by colour:
// the first index of each colour, and 0 for one it lacks.
class Palette {
public:
  explicit Palette(PictDecodeBlock* b) {
    for (std::uint32_t i = 0; i < pict::kPlaneEntries; ++i) {
      const std::uint32_t key = std::uint32_t{*paletteEntry(b, i, 0)} << 16 |
                                std::uint32_t{*paletteEntry(b, i, 1)} << 8 | *paletteEntry(b, i, 2);
      entries_[i] = std::uint64_t{key} << 8 | (255 - i);
    }
    // Sorted by colour, and of one colour the lowest index last.
    std::sort(entries_.begin(), entries_.end());
  }
  std::uint8_t indexOf(const std::uint8_t* rgb) const {
    const std::uint64_t key = (std::uint64_t{rgb[0]} << 16 | std::uint64_t{rgb[1]} << 8 | rgb[2]) << 8;
    const auto it = std::upper_bound(entries_.begin(), entries_.end(), key | 0xFF);
    if (it == entries_.begin() || (*(it - 1) >> 8) != (key >> 8)) {
      return 0;
    }
    return static_cast<std::uint8_t>(255 - (*(it - 1) & 0xFF));
  }

private:
  std::array<std::uint64_t, pict::kPlaneEntries> entries_{};
};


} // namespace codec
