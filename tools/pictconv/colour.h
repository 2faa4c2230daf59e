// Colour samples as pictconv brings them to the 8 bits per component the
// plug-in holds, and the background that transparent pixels are laid on.
//
// Short components (5 or 6 bits in 16-bit BMP masks, 1 to 4 bits of grey)
// are widened by bit replication, so that the largest value stays the
// largest. 16-bit components are reduced as ImageMagick and GraphicsMagick
// reduce them, v * 255 / 65535 without rounding up, so that the same file
// gives the same pixels here and there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/pictconv/raster.h"

namespace pictconv {

// value holds bits bits (1 to 32); the result is its 8-bit form.
std::uint8_t widenComponent(std::uint32_t value, int bits);
std::uint8_t reduce16(std::uint32_t value);

// A colour of the given opacity (0 transparent to max opaque, max 255 or
// 65535) laid over the background, computed at 16 bits per component.
// c holds components of the same range as alpha.
Rgb composite(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t alpha,
              std::uint32_t max, Rgb background);

inline constexpr Rgb kWhite{255, 255, 255};

// "#rrggbb" or one of the sixteen basic colour names (black, silver, gray or
// grey, white, maroon, red, purple, fuchsia, green, lime, olive, yellow,
// navy, blue, teal, aqua), in any letter case.
std::optional<Rgb> parseColour(const std::string &text);

} // namespace pictconv
