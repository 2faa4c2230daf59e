#include "support/composed.h"

#include <cstddef>

namespace vexlor::test {
namespace {

void word(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void rect(std::vector<std::uint8_t>& out, const Rect16& r) {
  for (const std::int16_t v : {r.top, r.left, r.bottom, r.right}) {
    word(out, static_cast<std::uint16_t>(v));
  }
}

void pokeRect(std::vector<std::uint8_t>& bytes, std::size_t at, const Rect16& r) {
  std::size_t k = at;
  for (const std::int16_t v : {r.top, r.left, r.bottom, r.right}) {
    poke16(bytes, k, static_cast<std::uint16_t>(v));
    k += 2;
  }
}

} // namespace

Placed placed(const PictParams& params, std::int16_t top, std::int16_t left) {
  Placed p;
  p.params = params;
  p.params.ops = {};
  p.params.region = false;
  p.params.bandRows = {};
  p.top = top;
  p.left = left;
  return p;
}

std::vector<std::uint8_t> Placed::bytes() const {
  const BuiltPict b = buildPict(params);
  std::vector<std::uint8_t> out(b.bytes.begin() + static_cast<std::ptrdiff_t>(b.at.pixelOp),
                                b.bytes.begin() + static_cast<std::ptrdiff_t>(b.at.end));
  const std::size_t base = b.at.pixelOp;
  const Rect16 bounds{top, left, static_cast<std::int16_t>(top + params.height),
                      static_cast<std::int16_t>(left + params.width)};
  pokeRect(out, b.at.bounds - base, bounds);
  const std::size_t dstAt = b.at.dstRect - base;
  pokeRect(out, dstAt - 8, src.value_or(bounds));
  pokeRect(out, dstAt, dst.value_or(bounds));
  if (mode) {
    poke16(out, dstAt + 8, *mode);
  }
  if (!mask.empty()) {
    // The Rgn opcode is the Rect one plus one; its mask follows the mode.
    poke16(out, 0, static_cast<std::uint16_t>(((out[0] << 8) | out[1]) + 1));
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(dstAt + 10), mask.begin(), mask.end());
  }
  // Opcodes stand on even offsets.
  if (out.size() % 2 != 0) {
    out.push_back(0);
  }
  return out;
}

std::vector<std::uint8_t> buildComposed(const Composed& c) {
  std::vector<std::uint8_t> out(512, 0);
  word(out, 0);
  rect(out, c.frame);
  word(out, 0x0011);
  word(out, 0x02FF);
  word(out, 0x0C00);
  word(out, c.extended ? 0xFFFE : 0xFFFF);
  word(out, c.extended ? 0 : 0xFFFF);
  for (int i = 0; i < 2; ++i) {
    word(out, c.res >> 16);
    word(out, c.res & 0xFFFF);
  }
  if (c.extended) {
    rect(out, c.frame);
  } else {
    // The original header's Fixed bounding box: nothing a reader takes.
    for (int i = 0; i < 4; ++i) {
      word(out, 0x7F00);
    }
  }
  word(out, 0);
  word(out, 0);
  for (const std::vector<std::uint8_t>& part : c.parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  word(out, 0x00FF);
  return out;
}

std::vector<std::uint8_t> rectRegion(const Rect16& r) {
  std::vector<std::uint8_t> out;
  word(out, 10);
  rect(out, r);
  return out;
}

std::vector<std::uint8_t> region(const Rect16& box, const std::vector<std::vector<std::int16_t>>& lines) {
  std::vector<std::uint8_t> out;
  word(out, 0);
  rect(out, box);
  for (const std::vector<std::int16_t>& line : lines) {
    for (const std::int16_t v : line) {
      word(out, static_cast<std::uint16_t>(v));
    }
    word(out, 0x7FFF);
  }
  word(out, 0x7FFF);
  poke16(out, 0, static_cast<std::uint16_t>(out.size()));
  return out;
}

std::vector<std::uint8_t> clipOp(const std::vector<std::uint8_t>& rgn) {
  std::vector<std::uint8_t> out;
  word(out, 0x0001);
  out.insert(out.end(), rgn.begin(), rgn.end());
  return out;
}

std::vector<std::uint8_t> rgbColourOp(std::uint16_t op, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> out;
  word(out, op);
  for (const std::uint8_t v : {r, g, b}) {
    word(out, std::uint32_t{v} * 0x101u);
  }
  return out;
}

std::vector<std::uint8_t> opColourOp(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  std::vector<std::uint8_t> out;
  word(out, 0x001F);
  for (const std::uint16_t v : {r, g, b}) {
    word(out, v);
  }
  return out;
}

std::vector<std::uint8_t> originOp(std::int16_t dh, std::int16_t dv) {
  std::vector<std::uint8_t> out;
  word(out, 0x000C);
  word(out, static_cast<std::uint16_t>(dh));
  word(out, static_cast<std::uint16_t>(dv));
  return out;
}

std::vector<std::uint8_t> quickTimeRecord(const std::vector<std::uint8_t>& pict, std::size_t record,
                                          std::int16_t h, std::int16_t v, bool withPlaceholder) {
  const std::size_t length = 6 + ((std::size_t{pict[record + 2]} << 24) | (std::size_t{pict[record + 3]} << 16) |
                                  (std::size_t{pict[record + 4]} << 8) | pict[record + 5]);
  std::size_t end = record + length + (length % 2);
  if (withPlaceholder) {
    end = pict.size() - 2; // up to the end opcode
  }
  std::vector<std::uint8_t> out(pict.begin() + static_cast<std::ptrdiff_t>(record),
                                pict.begin() + static_cast<std::ptrdiff_t>(end));
  // The matrix's translation: Fixed 16.16 at entries 6 and 7.
  poke32(out, 2 + 4 + 2 + 24, static_cast<std::uint32_t>(static_cast<std::int32_t>(h) * 65536));
  poke32(out, 2 + 4 + 2 + 28, static_cast<std::uint32_t>(static_cast<std::int32_t>(v) * 65536));
  if (out.size() % 2 != 0) {
    out.push_back(0);
  }
  return out;
}

} // namespace vexlor::test
