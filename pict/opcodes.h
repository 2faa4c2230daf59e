// QuickDraw's version 2 opcodes and how far each one's data runs, as its
// opcode table gives them: the one table the header reader and the walk
// step by (version 1's byte opcodes take the same lengths).
//
//   op              what it is                      data after the opcode word
//   0x0000          NOP                             0
//   0x0001          Clip                            region (first word: its size, itself included)
//   0x0002..0x0011  pattern, text, pen, colour      fixed: 8 2 1 2 4 4 2 8 8 4 4 2 4 4 8 2
//   0x0012..0x0014  pixel patterns                  computed (pixPatBytes)
//   0x0015..0x001F  state, colours, hilite          fixed: 2 2 0 0 0 6 6 0 6 0 6
//   0x0020..0x0023  lines                           drawing
//   0x0024..0x0027  reserved                        word + N
//   0x0028..0x002B  text                            drawing
//   0x002C..0x002F  font name, justify, glyphs      word + N
//   0x0030..0x008F  rects, ovals, arcs, polys, rgns drawing
//   0x0090..0x009B  pixel records (0x0092..0x0097 reserved: word + N)
//   0x009C..0x009F  reserved                        word + N
//   0x00A0          ShortComment                    2
//   0x00A1          LongComment                     kind word, then word + N
//   0x00A2..0x00AF  reserved                        word + N
//   0x00B0..0x00CF  reserved                        0
//   0x00D0..0x00FE  reserved                        long + N
//   0x00FF          OpEndPic
//   0x0100..0x7FFF  reserved (HeaderOp 0x0C00)      2 x (op >> 8)
//   0x8000..0x80FF  reserved                        0
//   0x8100..0x81FF  reserved                        long + N
//   0x8200, 0x8201  QuickTime records               long + N (0x8201, uncompressed, refused)
//   0x8202..0xFFFF  reserved                        long + N
//
// Every opcode starts on an even offset: data of odd length is followed by a
// pad byte (TxFace's one byte always is; its entry counts the pad).
#pragma once

#include <cstdint>

#include "pict/layout.h"

namespace pict {

enum class OpClass : std::uint8_t {
  fixed,       // `bytes` of data
  wordLength,  // `bytes` of data, then a 16-bit length and that many bytes
  longLength,  // a 32-bit length and that many bytes
  region,      // Clip: a region whose first word counts its own bytes
  pixels,      // a pixel record: where the header ends
  end,         // OpEndPic: a picture without pixels
  drawing,     // draws: the pixels alone would not be the picture
  unstated,    // a length no table gives: computed from the data (pixel patterns)
  quickTime,   // CompressedQuickTime, UncompressedQuickTime
};

struct OpLength {
  OpClass kind;
  std::uint8_t bytes;
};

OpLength opLength(std::uint16_t op);

// Version 1's opcodes, a byte each with no pad: the state opcodes up to
// TxRatio and VersionOp (TxFace and VersionOp a byte of data), lines, text,
// shapes, the BitMap records, comments and the end, their data as long as
// version 2's. False for a byte that is no version 1 opcode.
bool version1OpLength(std::uint16_t op, OpLength* len);

// The data bytes after a drawing opcode's word (0x0020 to 0x008F), from the
// avail bytes at data: fixed lengths, a text's count byte, a polygon's or
// region's size word. -1 when the bytes that tell it are not all at hand or
// the size is damaged. Odd lengths are followed by a pad byte, not counted.
std::int64_t drawingBytes(std::uint16_t op, const std::uint8_t* data, std::uint64_t avail);

// The data bytes of a pixel pattern (0x0012 to 0x0014) whose record starts at
// data: a type word and an 8-byte pattern, then for type 2 an RGB colour,
// for type 1 a PixMap (46 bytes, from rowBytes), its colour table and its
// rows, packed as PackBitsRect packs them (unpacked under 8 bytes, else each
// behind a byte count, or a word count above 250 bytes). -1 when they are
// not all in the avail bytes, or the record is damaged.
std::int64_t pixPatBytes(const std::uint8_t* data, std::uint64_t avail);

} // namespace pict
