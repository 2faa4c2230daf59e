// The colours of indexed QuickTime data: the description's colour table, or
// the standard Mac table of the depth (System 7's 'clut' resources 1, 2, 4
// and 8; for the grey depths a ramp from white to black).
#include <cstring>

#include "codecs/qt_decode.h"
#include "pict/bytes.h"
#include "pixel/mac_colours.h"

namespace {

std::uint32_t bitsOf(std::uint16_t depth) { return depth > 32 ? depth - 32u : depth; }

} // namespace

void qtColourOf(const QtSource& source, std::uint32_t index, std::uint8_t rgb[3]) {
  const std::uint32_t bits = bitsOf(source.depth);
  std::memset(rgb, 0, 3);
  if (bits == 0 || bits > 8 || index >= (1u << bits)) {
    return;
  }
  if (source.colourTable != nullptr && source.colourTableBytes >= 8 && source.depth <= 8) {
    const std::uint8_t* t = source.colourTable;
    const std::uint32_t entries = static_cast<std::uint32_t>(pict::readS16(t + 6)) + 1;
    const std::uint32_t held = (source.colourTableBytes - 8) / 8;
    if (index < entries && index < held) {
      const std::uint8_t* e = t + 8 + 8 * index;
      rgb[0] = e[2];
      rgb[1] = e[4];
      rgb[2] = e[6];
    }
    return;
  }
  if (source.depth > 32) {
    // Grey: index 0 white, the last black.
    const std::uint32_t top = (1u << bits) - 1;
    std::memset(rgb, static_cast<std::uint8_t>(255 - index * 255 / top), 3);
    return;
  }
  pixelMacColour(bits, index, rgb);
}
