// The Mac's standard colour tables (System 7's 'clut' resources 1, 2, 4 and
// 8): what QuickDraw draws an index through where a picture's own table
// gives no colour for it.
#pragma once

#include <cstdint>

// The colour of `index` in the standard table of 1, 2, 4 or 8 bits (the
// 8-bit one for the depths between), as red, green, blue; black for an index
// past the table or a depth over 8.
void pixelMacColour(std::uint32_t bits, std::uint32_t index, std::uint8_t rgb[3]);
