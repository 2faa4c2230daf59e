// The PICT picture as this system writes and reads it.
//
//   offset  bytes  field
//        0    512  preamble (zeros; ignored when read)
//      512      2  picSize (0 as written; ignored)
//      514      8  picFrame: top, left, bottom, right in 72-dpi units (ignored)
//      522      2  VersionOp 0x0011      (version 1: the bytes 0x11 0x01)
//      524      2  version 0x02FF
//      526      2  HeaderOp 0x0C00, then 24 bytes: version -2, reserved,
//                  hRes, vRes (16.16 pixels per inch), srcRect, reserved
//      552     12  Clip 0x0001, rgnSize 10, rgnBBox 0,0,height,width
//      564      2  pixel opcode: BitsRect 0x0090, PackBitsRect 0x0098,
//                  DirectBitsRect 0x009A
//      566    ...  the pixel record, then the rows, then OpEndPic 0x00FF
//
// Packed rows are each a byte count followed by PackBits data; the count is
// one byte for rows of up to 250 bytes and a big-endian word above that (a
// direct PixMap's row counted by its rowBytes field, 4 x width). A direct
// picture one pixel wide holds its rows unpacked: pad byte, red, green, blue.
// Every multi-byte number in the stream is big-endian.
//
// The reader also opens what other writers produce: opcodes of known length
// ahead of the pixel record (pict/opcodes.h), the region records, and stored
// row forms it converts to the three kinds above (pixel/rowforms.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/rowforms.h"

namespace pict {

// Offsets and lengths of the stream.
inline constexpr std::uint32_t kPreambleBytes = 512;
inline constexpr std::uint32_t kPicSizeOffset = 512;
inline constexpr std::uint32_t kPicFrameOffset = 514;
inline constexpr std::uint32_t kVersionOffset = 522;
inline constexpr std::uint32_t kHeaderOpOffset = 526;
inline constexpr std::uint32_t kClipOffset = 552;
inline constexpr std::uint32_t kPixelOpOffset = 564;
inline constexpr std::uint32_t kPixelRecordOffset = 566;

// Offset of the first row in the pictures this system writes.
inline constexpr std::uint32_t kHeaderBytesBilevel = 594;
inline constexpr std::uint32_t kHeaderBytesIndexed = 2686;
inline constexpr std::uint32_t kHeaderBytesDirect = 634;

// Bytes the header reader is given by the decoder open, and the least output
// room the header writer accepts: every header written fits in it.
inline constexpr std::uint32_t kHeaderReadBytes = 4096;

// Opcodes (version 2 words; version 1 uses the low byte alone).
inline constexpr std::uint16_t kOpNop = 0x0000;
inline constexpr std::uint16_t kOpClip = 0x0001;
inline constexpr std::uint16_t kOpVersion = 0x0011;
inline constexpr std::uint16_t kOpDefHilite = 0x001E;
inline constexpr std::uint16_t kOpBitsRect = 0x0090;
inline constexpr std::uint16_t kOpPackBitsRect = 0x0098;
inline constexpr std::uint16_t kOpDirectBitsRect = 0x009A;
// The region records: as the three above, with a mask region after the mode.
inline constexpr std::uint16_t kOpBitsRgn = 0x0091;
inline constexpr std::uint16_t kOpPackBitsRgn = 0x0099;
inline constexpr std::uint16_t kOpDirectBitsRgn = 0x009B;
inline constexpr std::uint16_t kOpShortComment = 0x00A0;
inline constexpr std::uint16_t kOpLongComment = 0x00A1;
inline constexpr std::uint16_t kOpEndPic = 0x00FF;
inline constexpr std::uint16_t kOpHeader = 0x0C00;
inline constexpr std::uint16_t kOpCompressedQuickTime = 0x8200;
inline constexpr std::uint16_t kOpUncompressedQuickTime = 0x8201;
inline constexpr std::uint16_t kVersion2 = 0x02FF;
inline constexpr std::uint16_t kVersion1 = 0x1101; // the bytes 0x11 0x01 read as a word

// Fixed values written into the records.
inline constexpr std::uint16_t kHeaderVersionExtended = 0xFFFE; // -2
inline constexpr std::uint16_t kClipRgnSize = 10;
inline constexpr std::uint32_t kDirectBaseAddr = 0x000000FF;
inline constexpr std::uint16_t kPixMapFlag = 0x8000;  // high bit of rowBytes marks a PixMap
inline constexpr std::uint16_t kPackTypeDirect = 4;   // one PackBits sequence over three planes
inline constexpr std::uint16_t kPixelTypeRgbDirect = 16;
inline constexpr std::uint16_t kModeSrcCopy = 0x0000;
inline constexpr std::uint16_t kModeDitherCopy = 0x0040;
inline constexpr std::uint32_t kColourTableSeed = 40;
inline constexpr std::uint32_t kDpi72 = 0x00480000; // 72 dpi in 16.16

// Rows of this many bytes or fewer are written unpacked (BitsRect), for
// bilevel and indexed pictures. Other readers take any row of 8 bytes or more
// as packed, whatever the opcode says, so an unpacked 8-byte row would come
// out garbled there.
inline constexpr std::uint32_t kMaxUnpackedRowBytes = 7;
// The same rule for a direct PixMap, which has no unpacked opcode: QuickDraw
// packs its rows only when the record's rowBytes field (four bytes per pixel)
// is at least this, so rows one pixel wide are stored as 32-bit pixels.
inline constexpr std::uint32_t kMinPackedPixMapRowBytes = kMaxUnpackedRowBytes + 1;
// Rows longer than this carry a two-byte count, shorter or equal a one-byte
// count. The writer measures a direct PixMap's row by its rowBytes field, as
// QuickDraw does; the reader by the planar row, taking a zero count byte as
// the start of a word.
inline constexpr std::uint32_t kMaxShortCountRowBytes = 250;

// Sizes of a later band's record, opcode included.
inline constexpr std::uint32_t kBandRecordDirect = 70;
inline constexpr std::uint32_t kBandRecordIndexed = 2122;
inline constexpr std::uint32_t kBandRecordBitMap = 90;

// Colour planes: 256 entries each.
inline constexpr std::uint32_t kPlaneEntries = 256;

} // namespace pict

// kind values, in the codec and in PictImageInfo. A QuickTime JPEG picture
// is its own kind to the reader: its pixels are a JPEG stream, which the
// codec does not decode (the plug-in does, and then reports the kind the
// JPEG holds).
enum : std::uint8_t {
  pictKindBilevel = 1,
  pictKindIndexed = 2,
  pictKindDirect = 3,
  pictKindQuickTimeJpeg = 4,
};

// The in-memory description of one picture. It lives inside the codec's
// state area; its planes point into the run's palette area.
struct PictImageInfo {
  std::uint32_t imageBytes;    // rowBytes x height
  std::uint32_t rowBytes;      // one unpacked row as delivered (direct colour: three planes)
  std::int32_t width;
  std::int32_t height;
  std::uint32_t bandRowsDone;  // reading: rows of the current band decoded so far
  std::uint32_t bandRowsTotal; // reading: rows in the current band
  std::uint32_t hRes;          // 16.16 pixels per inch
  std::uint32_t vRes;
  std::uint8_t cmpSize;        // 1 bilevel, 8 otherwise
  std::uint8_t cmpCount;       // 1 bilevel and indexed, 3 direct colour
  std::uint8_t packed;         // 1: rows are counted PackBits; 0: rows stored as they are
  std::uint8_t kind;
  std::uint32_t byteCount;     // writing: bytes from picSize onward emitted so far
  std::uint8_t* redPlane;      // 256 bytes each
  std::uint8_t* greenPlane;
  std::uint8_t* bluePlane;
  // Reading: how a stored row becomes a delivered one (pixel/rowforms.h; 0:
  // it already is one, rowBytes long), and for the other forms the length of
  // one stored row once its packing is undone.
  std::uint8_t rowForm;
  std::uint32_t storedRowBytes;
  std::uint32_t compressedBytes; // QuickTime JPEG: the JPEG stream's length, from the first
                                 // stream byte past the header
  // Reading: the first bytes do not settle how the picture is read (several
  // records, a record placed, cropped, stretched, masked or clipped, a mode
  // other than srcCopy, a header longer than the bytes given): the whole
  // stream must be walked. The fields above then describe the first record
  // when it may begin bands that stream as they are, else nothing.
  std::uint8_t walk;
};

// The fields stand in this order on every platform; only the plane pointers
// that follow them change size.
static_assert(offsetof(PictImageInfo, imageBytes) == 0);
static_assert(offsetof(PictImageInfo, rowBytes) == 4);
static_assert(offsetof(PictImageInfo, width) == 8);
static_assert(offsetof(PictImageInfo, height) == 12);
static_assert(offsetof(PictImageInfo, bandRowsDone) == 16);
static_assert(offsetof(PictImageInfo, bandRowsTotal) == 20);
static_assert(offsetof(PictImageInfo, hRes) == 24);
static_assert(offsetof(PictImageInfo, vRes) == 28);
static_assert(offsetof(PictImageInfo, cmpSize) == 32);
static_assert(offsetof(PictImageInfo, cmpCount) == 33);
static_assert(offsetof(PictImageInfo, packed) == 34);
static_assert(offsetof(PictImageInfo, kind) == 35);
static_assert(offsetof(PictImageInfo, byteCount) == 36);
static_assert(offsetof(PictImageInfo, redPlane) == 40);
