#include "pict/opcodes.h"

#include <array>

#include "pict/header_reader.h"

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

bool version1OpLength(std::uint16_t op, OpLength* len) {
  if (op == 0x0004 || op == 0x0011) {
    *len = {OpClass::fixed, 1};
    return true;
  }
  if (op <= 0x0010 || (op >= 0x0020 && op <= 0x002B) || (op >= 0x0030 && op < 0x0090) || op == 0x0090 ||
      op == 0x0091 || op == 0x0098 || op == 0x0099 || op == 0x00A0 || op == 0x00A1 || op == 0x00FF) {
    *len = opLength(op);
    return true;
  }
  return false;
}

} // namespace pict

namespace pict {

std::int64_t drawingBytes(std::uint16_t op, const std::uint8_t* data, std::uint64_t avail) {
  const auto sized = [&]() -> std::int64_t {
    if (avail < 2) {
      return -1;
    }
    const std::int32_t size = pict::readS16(data);
    return size < 2 ? -1 : size;
  };
  const auto text = [&](std::uint64_t before) -> std::int64_t {
    if (avail < before + 1) {
      return -1;
    }
    return static_cast<std::int64_t>(before + 1 + data[before]);
  };
  switch (op) {
  case 0x20: return 8;
  case 0x21: return 4;
  case 0x22: return 6;
  case 0x23: return 2;
  case 0x28: return text(4);
  case 0x29:
  case 0x2A: return text(1);
  case 0x2B: return text(2);
  default: break;
  }
  if (op >= 0x24 && op <= 0x2F) {
    return avail < 2 ? -1 : 2 + std::int64_t{pictReadBE16(data)};
  }
  if (op < 0x30 || op > 0x8F) {
    return -1;
  }
  const bool same = (op & 0x08) != 0;
  switch (op >> 4) {
  case 0x3:
  case 0x4:
  case 0x5: return same ? 0 : 8;
  case 0x6: return same ? 4 : 12;
  default: return same ? 0 : sized(); // polygons, regions
  }
}

std::int64_t pixPatBytes(const std::uint8_t* data, std::uint64_t avail) {
  if (avail < 10) {
    return -1;
  }
  const std::uint16_t type = pictReadBE16(data);
  if (type == 2) {
    return avail < 16 ? -1 : 16;
  }
  if (type != 1) {
    return -1;
  }
  std::uint64_t at = 10;
  if (avail < at + 46 + 8) {
    return -1;
  }
  const std::uint32_t rowBytes = pictReadBE16(data + at) & 0x7FFFu;
  const std::int32_t top = pict::readS16(data + at + 2);
  const std::int32_t bottom = pict::readS16(data + at + 6);
  const std::int32_t height = bottom - top;
  at += 46;
  const std::int32_t last = pict::readS16(data + at + 6);
  if (height < 0 || last < -1 || last > 255) {
    return -1;
  }
  at += 8 + 8 * static_cast<std::uint64_t>(last + 1);
  if (rowBytes < 8) {
    at += std::uint64_t{rowBytes} * static_cast<std::uint64_t>(height);
    return at <= avail ? static_cast<std::int64_t>(at) : -1;
  }
  const bool words = rowBytes > kMaxShortCountRowBytes;
  for (std::int32_t y = 0; y < height; ++y) {
    if (at + (words ? 2 : 1) > avail) {
      return -1;
    }
    const std::uint32_t count = words ? pictReadBE16(data + at) : data[at];
    at += (words ? 2u : 1u) + count;
  }
  return at <= avail ? static_cast<std::int64_t>(at) : -1;
}

} // namespace pict
