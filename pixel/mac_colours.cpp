#include "pixel/mac_colours.h"

#include <cstring>

namespace {

// The sixteen colours of the 4-bit table.
constexpr std::uint8_t kMac16[16][3] = {
    {0xFF, 0xFF, 0xFF}, {0xFC, 0xF3, 0x05}, {0xFF, 0x64, 0x02}, {0xDD, 0x08, 0x06},
    {0xF2, 0x08, 0x84}, {0x46, 0x00, 0xA5}, {0x00, 0x00, 0xD4}, {0x02, 0xAB, 0xEA},
    {0x1F, 0xB7, 0x14}, {0x00, 0x64, 0x11}, {0x56, 0x2C, 0x05}, {0x90, 0x71, 0x3A},
    {0xC0, 0xC0, 0xC0}, {0x80, 0x80, 0x80}, {0x40, 0x40, 0x40}, {0x00, 0x00, 0x00},
};

constexpr std::uint8_t kMac4[4][3] = {{0xFF, 0xFF, 0xFF}, {0xAC, 0xAC, 0xAC}, {0x55, 0x55, 0x55}, {0, 0, 0}};

// The 8-bit table: the 6 x 6 x 6 cube from white down (black left out),
// then ramps of ten red, green, blue and grey levels without the cube's,
// then black.
void mac256(std::uint32_t i, std::uint8_t rgb[3]) {
  static constexpr std::uint8_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
  if (i < 215) {
    rgb[0] = static_cast<std::uint8_t>(0xFF - 0x33 * (i / 36));
    rgb[1] = static_cast<std::uint8_t>(0xFF - 0x33 * (i / 6 % 6));
    rgb[2] = static_cast<std::uint8_t>(0xFF - 0x33 * (i % 6));
    return;
  }
  if (i >= 255) {
    return;
  }
  const std::uint32_t ramp = (i - 215) / 10;
  const std::uint8_t level = kRamp[(i - 215) % 10];
  if (ramp == 3) {
    std::memset(rgb, level, 3);
  } else {
    rgb[ramp] = level;
  }
}

} // namespace

void pixelMacColour(std::uint32_t bits, std::uint32_t index, std::uint8_t rgb[3]) {
  std::memset(rgb, 0, 3);
  if (bits == 0 || bits > 8 || index >= (1u << bits)) {
    return;
  }
  switch (bits) {
  case 1: std::memset(rgb, index == 0 ? 0xFF : 0x00, 3); break;
  case 2: std::memcpy(rgb, kMac4[index], 3); break;
  case 4: std::memcpy(rgb, kMac16[index], 3); break;
  default: mac256(index, rgb); break;
  }
}
