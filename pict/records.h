// The pixel records of a version 2 picture, read where they stand.
//
//   BitsRect 0x0090, PackBitsRect 0x0098 (BitMap or PixMap):
//     rowBytes (high bit: PixMap), bounds,
//     PixMap only: pmVersion, packType, packSize, hRes, vRes, pixelType,
//                  pixelSize, cmpCount, cmpSize, planeBytes, pmTable,
//                  pmReserved, colour table (ctSeed, ctFlags, ctSize, then
//                  ctSize + 1 entries of value, red, green, blue words),
//     srcRect, dstRect, mode, then the rows
//   DirectBitsRect 0x009A: baseAddr (4 bytes), then a PixMap as above
//     without a colour table
//   BitsRgn 0x0091, PackBitsRgn 0x0099, DirectBitsRgn 0x009B: as the three
//     above, with a mask region after the mode
//
// srcRect is in the bounds' coordinates, dstRect in the picture's. Rows
// cover the bounds: the part the srcRect names is drawn into the dstRect.
#pragma once

#include <cstdint>

#include "pict/bytes.h"
#include "pict/status.h"
#include "pict/layout.h"

struct PictRect {
  std::int32_t top, left, bottom, right;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  bool operator==(const PictRect&) const = default;
};

// A rectangle as the stream stores it: top, left, bottom, right.
inline PictRect pictReadRect(const std::uint8_t* p) {
  return {pict::readS16(p), pict::readS16(p + 2), pict::readS16(p + 4), pict::readS16(p + 6)};
}

struct PictPixelRecord {
  std::uint16_t op;
  // The record's rows as the framing reads them (pictUnpackRows): kind,
  // rowBytes, rowForm, storedRowBytes, packed, cmpSize, cmpCount, hRes and
  // vRes; width and height are the bounds', and bandRowsTotal the height.
  PictImageInfo rows;
  PictRect bounds;
  PictRect src;
  PictRect dst;
  std::uint16_t mode;
  bool pixMap;               // a PixMap, not a BitMap
  std::uint16_t ctEntries;   // colour table entries (indexed PixMaps)
  std::uint32_t maskAt;      // the mask region, from the opcode; 0 when none
  std::uint32_t maskBytes;
  std::uint32_t headerBytes; // from the opcode to the first row
};

// The most bytes a record ahead of its rows can take: baseAddr, PixMap, a
// full colour table, the rectangles, the mode and the largest mask region.
inline constexpr std::uint32_t kPictMaxRecordHeaderBytes = 2 + 4 + 46 + 8 + 256 * 8 + 18 + 0x7FFF;

// Reads the record whose opcode word is at p, of which avail bytes are at
// hand; never reads at or past avail. The colour table goes into the
// record's planes when rec->rows has them (256 bytes each), else nowhere.
// pictErrHdrDamaged when the record does not fit or describes rows that
// cannot hold its bounds' width; pictErrCmpSize, pictErrPixelOp and
// pictErrPixelForm as the header reader gives them.
PictStatus pictParsePixelRecord(const std::uint8_t* p, std::uint32_t avail, PictPixelRecord* rec);

// Whether the region at p (its size word first, `bytes` of it at hand) is
// whole: a rectangle's 10 bytes, or lines each of a row word and points
// ending in 0x7FFF, the last line the end mark 0x7FFF, all inside its size.
// A region cut short or run on into the next opcode is damage, wherever it
// stands (a Clip, a mask, a shape).
bool pictRegionWhole(const std::uint8_t* p, std::uint32_t bytes);
