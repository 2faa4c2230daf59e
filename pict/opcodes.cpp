#include "pict/opcodes.h"

#include <array>

namespace pict {
namespace {

constexpr OpLength fixed(std::uint8_t n) { return {OpClass::fixed, n}; }
constexpr OpLength word() { return {OpClass::wordLength, 0}; }
constexpr OpLength drawing() { return {OpClass::drawing, 0}; }

// 0x0000..0x00FF, one entry each.
constexpr std::array<OpLength, 256> makeLowTable() {
  std::array<OpLength, 256> t{};
  constexpr std::uint8_t kState[0x20] = {0, 0, 8, 2, 2, 2, 4, 4, 2, 8, 8, 4, 4, 2, 4, 4,
                                         8, 2, 0, 0, 0, 2, 2, 0, 0, 0, 6, 6, 0, 6, 0, 6};
  for (std::size_t op = 0; op < 0x20; ++op) {
    t[op] = fixed(kState[op]);
  }
  t[0x01] = {OpClass::region, 0};
  for (std::size_t op = 0x12; op <= 0x14; ++op) {
    t[op] = {OpClass::unstated, 0};
  }
  for (std::size_t op = 0x20; op < 0x90; ++op) {
    t[op] = drawing();
  }
  for (std::size_t op = 0x24; op <= 0x27; ++op) {
    t[op] = word();
  }
  for (std::size_t op = 0x2C; op <= 0x2F; ++op) {
    t[op] = word();
  }
  for (std::size_t op = 0x90; op < 0xA0; ++op) {
    t[op] = word();
  }
  for (const std::size_t op : {0x90u, 0x91u, 0x98u, 0x99u, 0x9Au, 0x9Bu}) {
    t[op] = {OpClass::pixels, 0};
  }
  t[0xA0] = fixed(2);
  t[0xA1] = {OpClass::wordLength, 2};
  for (std::size_t op = 0xA2; op < 0xB0; ++op) {
    t[op] = word();
  }
  for (std::size_t op = 0xB0; op < 0xD0; ++op) {
    t[op] = fixed(0);
  }
  for (std::size_t op = 0xD0; op < 0xFF; ++op) {
    t[op] = {OpClass::longLength, 0};
  }
  t[0xFF] = {OpClass::end, 0};
  return t;
}

constexpr std::array<OpLength, 256> kLow = makeLowTable();

} // namespace

OpLength opLength(std::uint16_t op) {
  if (op < 0x0100) {
    return kLow[op];
  }
  if (op < 0x8000) {
    return fixed(static_cast<std::uint8_t>(2u * (op >> 8)));
  }
  if (op < 0x8100) {
    return fixed(0);
  }
  if (op == kOpCompressedQuickTime || op == kOpUncompressedQuickTime) {
    return {OpClass::quickTime, 0};
  }
  return {OpClass::longLength, 0};
}

} // namespace pict
