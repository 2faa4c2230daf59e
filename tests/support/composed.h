// Composed test pictures: several records in one picture, each placed by its
// own bounds, srcRect, dstRect and mode, with state opcodes between them,
// built byte by byte like the rest of the test pictures.
//
//   Composed c;
//   c.frame = {0, 0, 20, 30};
//   Placed r = placed(otherParams(PictForm::indexed, 10, 4), {5, 5});   // bounds at (5, 5)
//   r.dst = {0, 0, 8, 20};                                             // stretched 2 x 2
//   c.parts.push_back(r.bytes());
//   c.parts.push_back(clipRect({0, 0, 10, 30}));
//   const std::vector<std::uint8_t> pict = buildComposed(c);
//
// A record's bytes come from buildPict (rows packed by the builder's own
// packer), cut out of its picture, with bounds, srcRect, dstRect, mode and
// mask put in; the pixels it holds are those of its PictParams.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/pictures.h"

namespace vexlor::test {

struct Rect16 {
  std::int16_t top = 0, left = 0, bottom = 0, right = 0;
};

struct Placed {
  PictParams params;               // the record's form, size (the bounds') and rows
  std::int16_t top = 0, left = 0;  // the bounds' top-left
  std::optional<Rect16> src;       // default: the bounds
  std::optional<Rect16> dst;       // default: the bounds
  std::optional<std::uint16_t> mode;
  std::vector<std::uint8_t> mask;  // a region (rgnSize first): the record becomes its Rgn opcode
  std::vector<std::uint8_t> bytes() const;
};

Placed placed(const PictParams& params, std::int16_t top = 0, std::int16_t left = 0);

struct Composed {
  Rect16 frame;
  bool extended = true;                 // HeaderOp version -2 (else -1, the frame in picFrame)
  std::uint32_t res = 72u << 16;        // the HeaderOp's
  std::vector<std::vector<std::uint8_t>> parts; // opcodes and records, in order
};

std::vector<std::uint8_t> buildComposed(const Composed& c);

// Opcodes as bytes.
std::vector<std::uint8_t> rectRegion(const Rect16& r);                  // a region of 10 bytes
// A region from its inversion lines: {y, x, x, ...} each, 0x7FFF ends added.
std::vector<std::uint8_t> region(const Rect16& box, const std::vector<std::vector<std::int16_t>>& lines);
std::vector<std::uint8_t> clipOp(const std::vector<std::uint8_t>& region);
std::vector<std::uint8_t> rgbColourOp(std::uint16_t op, std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::vector<std::uint8_t> opColourOp(std::uint16_t r, std::uint16_t g, std::uint16_t b);
std::vector<std::uint8_t> originOp(std::int16_t dh, std::int16_t dv);

// The CompressedQuickTime record of a built QuickTime picture (its record
// and what follows up to the end opcode when `withPlaceholder`), its matrix
// translated to (h, v).
std::vector<std::uint8_t> quickTimeRecord(const std::vector<std::uint8_t>& pict, std::size_t record,
                                          std::int16_t h, std::int16_t v, bool withPlaceholder);

} // namespace vexlor::test
