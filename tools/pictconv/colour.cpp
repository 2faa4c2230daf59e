#include "tools/pictconv/colour.h"

#include <algorithm>
#include <cctype>

namespace pictconv {
namespace {

struct NamedColour {
  const char *name;
  Rgb rgb;
};

// The sixteen colours of HTML 4 and CSS, at their usual values.
constexpr NamedColour kNamed[] = {
    {"black", {0, 0, 0}},      {"silver", {192, 192, 192}}, {"gray", {128, 128, 128}},
    {"grey", {128, 128, 128}}, {"white", {255, 255, 255}},  {"maroon", {128, 0, 0}},
    {"red", {255, 0, 0}},      {"purple", {128, 0, 128}},   {"fuchsia", {255, 0, 255}},
    {"green", {0, 128, 0}},    {"lime", {0, 255, 0}},       {"olive", {128, 128, 0}},
    {"yellow", {255, 255, 0}}, {"navy", {0, 0, 128}},       {"blue", {0, 0, 255}},
    {"teal", {0, 128, 128}},   {"aqua", {0, 255, 255}},
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  const char lower = char(std::tolower(static_cast<unsigned char>(c)));
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

} // namespace

std::uint8_t widenComponent(std::uint32_t value, int bits) {
  if (bits >= 16) {
    // Longer components keep their top 16 bits and are reduced as 16-bit ones.
    return reduce16(bits == 16 ? value : std::uint32_t(std::uint64_t(value) >> (bits - 16)));
  }
  if (bits > 8) {
    // 9 to 15 bits: replicated to 16, then reduced.
    return reduce16(value << (16 - bits) | value >> (2 * bits - 16));
  }
  // Repeat the bits until 8 are filled: 5-bit 10110 becomes 10110101.
  std::uint32_t wide = 0;
  for (int filled = 0; filled < 8; filled += bits) {
    wide = wide << bits | value;
  }
  const int total = (8 + bits - 1) / bits * bits;
  return std::uint8_t(wide >> (total - 8));
}

std::uint8_t reduce16(std::uint32_t value) {
  return std::uint8_t(std::min<std::uint32_t>(value, 65535) / 257);
}

Rgb composite(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t alpha,
              std::uint32_t max, Rgb background) {
  // Everything to 16 bits first: an 8-bit v is v * 257 there.
  const std::uint32_t scale = max == 255 ? 257 : 1;
  const std::uint64_t a = std::uint64_t(alpha) * scale;
  auto mix = [&](std::uint32_t c, std::uint8_t under) {
    const std::uint64_t over = std::uint64_t(c) * scale;
    const std::uint64_t sum = over * a + std::uint64_t(under) * 257 * (65535 - a);
    return reduce16(std::uint32_t((sum + 32767) / 65535));
  };
  return Rgb{mix(r, background.r), mix(g, background.g), mix(b, background.b)};
}

std::optional<Rgb> parseColour(const std::string &text) {
  if (text.size() == 7 && text[0] == '#') {
    int v[6];
    for (std::size_t i = 0; i < 6; ++i) {
      v[i] = hexDigit(text[i + 1]);
      if (v[i] < 0) {
        return std::nullopt;
      }
    }
    return Rgb{std::uint8_t(v[0] * 16 + v[1]), std::uint8_t(v[2] * 16 + v[3]),
               std::uint8_t(v[4] * 16 + v[5])};
  }
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  for (const NamedColour &named : kNamed) {
    if (lower == named.name) {
      return named.rgb;
    }
  }
  return std::nullopt;
}

} // namespace pictconv
