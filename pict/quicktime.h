// The CompressedQuickTime record (opcode 0x8200): a picture held as the
// compressed data of a QuickTime codec, most often a JPEG stream.
//
//   bytes  field (after the opcode word; big-endian)
//       4  data length: the bytes of the record after this field
//       2  version
//      36  transformation matrix
//       4  matteSize          ; 0: no matte
//       8  matteRect
//       2  transfer mode
//       8  srcRect
//       4  accuracy
//       4  maskSize           ; 0: no mask region
//       .  matte description and data (matteSize bytes), mask (maskSize)
//       .  image description (idSize bytes, at least 86):
//            idSize 4, cType 4 ('jpeg', 'rle ', 'raw ', 'rpza', ...),
//            reserved 6, dataRefIndex 2, version 2, revisionLevel 2,
//            vendor 4, temporalQuality 4, spatialQuality 4, width 2,
//            height 2, hRes 4, vRes 4, dataSize 4, frameCount 2,
//            name 32, depth 2, clutID 2; with clutID 0 at a depth of
//            1 to 8, a colour table: seed 4, flags 2, size 2, then size + 1
//            entries of value, red, green, blue words; then extension
//            atoms ('fiel', 'colr', 'gama', 'pasp', ...), each its size 4
//            (itself included), type 4 and body
//       .  the compressed data, dataSize bytes (for 'jpeg', SOI to EOI)
//
// The UncompressedQuickTime record (0x8201) has the same length field; its
// pixels are not read.
#pragma once

#include <cstdint>

#include "pict/status.h"
#include "pict/opcodes.h"

namespace pict {

// Codec types, the four characters as a big-endian number.
constexpr std::uint32_t fourCc(const char (&c)[5]) {
  return (std::uint32_t{static_cast<std::uint8_t>(c[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(c[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(c[2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(c[3])};
}
// JPEG, the codec whose record over the whole frame streams as the picture.
// Which codecs are read at all is codecs/registry.h's to say: the readers
// here report a record's cType and leave the question to their callers.
inline constexpr std::uint32_t kCodecJpeg = fourCc("jpeg");

// Bytes from the opcode to the matte: opcode, data length and the fixed part.
inline constexpr std::uint32_t kQuickTimeFixedBytes = 2 + 4 + 68;
inline constexpr std::uint32_t kImageDescriptionBytes = 86;

} // namespace pict

// What the record says of its picture.
struct PictQuickTimeImage {
  std::uint32_t codec;      // cType
  std::uint32_t dataOffset; // the compressed data, counted from the opcode
  std::uint32_t dataBytes;  // dataSize of the image description
  std::int32_t width;       // of the image description
  std::int32_t height;
  std::uint16_t depth;
  std::uint32_t descriptionOffset; // the image description, from the opcode
  std::uint32_t descriptionBytes;  // idSize
  std::int16_t clutId;             // 0: a colour table follows the 86 bytes
  // The colour table, from the opcode, as its size says (cut to the
  // description where it says more), before any atoms; 0 bytes for none.
  std::uint32_t tableOffset;
  std::uint32_t tableBytes;
  // The mask region (maskSize bytes behind the matte), from the opcode; 0
  // bytes for none. It is in the picture's coordinates, as a region
  // record's mask is.
  std::uint32_t maskOffset;
  std::uint32_t maskBytes;
  // The transformation matrix, row by row: 16.16 but for the last column's
  // 2.30. And the transfer mode the picture is drawn in.
  std::int32_t matrix[9];
  std::uint16_t mode;
};

// Parses the record whose opcode word is at `record`, of which `available`
// bytes are at hand (the compressed data itself may lie beyond them: only
// the record up to the end of its image description must be there). Never
// reads at or past `available`. pictErrHdrDamaged when the parts do not fit
// in the bytes at hand or the lengths contradict one another: a matte, mask,
// description or data that runs past the record's stated length, a
// description shorter than 86 bytes, no data.
PictStatus pictParseQuickTime(const std::uint8_t* record, std::uint32_t available,
                              PictQuickTimeImage* image);
