// QuickDraw regions as pictures store them, read row by row.
//
//   bytes  field (big-endian words)
//       2  rgnSize: the region's bytes, this word included; 10 is a rectangle
//       8  rgnBBox: top, left, bottom, right
//       .  beyond 10 bytes, the inversion lines from the top down: a row y,
//          then the x positions (ascending) where inside and outside trade
//          places from row y on, ended by 0x7FFF; the lines end with 0x7FFF.
//
// Row y's inside is then the x where an odd number of the points of all the
// lines at or above y lie at or left of x: the lines merged one after another
// by exclusive or. The walker keeps that merged set of points, so it reads
// each line once whatever the number of rows asked for.
#pragma once

#include <cstdint>

struct CanvasRect {
  std::int32_t top, left, bottom, right;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
};

inline CanvasRect canvasIntersect(const CanvasRect& a, const CanvasRect& b) {
  return {a.top > b.top ? a.top : b.top, a.left > b.left ? a.left : b.left,
          a.bottom < b.bottom ? a.bottom : b.bottom, a.right < b.right ? a.right : b.right};
}

inline bool canvasContains(const CanvasRect& outer, const CanvasRect& inner) {
  return outer.top <= inner.top && outer.left <= inner.left && outer.bottom >= inner.bottom &&
         outer.right >= inner.right;
}

struct CanvasRegion {
  const std::uint8_t* data; // the rgnSize word first
  std::uint32_t bytes;      // rgnSize
  CanvasRect bbox;
};

// The largest region a picture can hold: rgnSize is a signed word.
inline constexpr std::uint32_t kCanvasMaxRegionBytes = 0x7FFF;

// Reads the region at p, of which avail bytes are at hand. False when its
// size is under 10 or runs past avail.
bool canvasReadRegion(const std::uint8_t* p, std::uint32_t avail, CanvasRegion* region);

// Whether the region is its bounding box alone.
inline bool canvasRegionIsRect(const CanvasRegion& r) { return r.bytes <= 10; }

// Room for the walker's point sets for a region of rgnBytes: two sets of at
// most one point per data word.
constexpr std::uint32_t canvasRegionScratchEntries(std::uint32_t rgnBytes) {
  return 2 * (rgnBytes / 2 + 1);
}

struct CanvasRegionRows {
  CanvasRegion region;
  std::uint32_t at;      // offset of the next inversion line
  std::int32_t nextY;    // its row; 0x7FFF when none is left
  std::int16_t* points;  // the merged set, ascending
  std::int16_t* spare;   // room to merge the next line into
  std::uint32_t count;
  std::uint32_t capacity; // entries of each set
  // Lines that break the format (points out of order, a line cut short, no
  // room): the region is taken as its bounding box from then on.
  bool damaged;
};

// Starts reading rows of the region with scratch of `entries` 16-bit
// entries (canvasRegionScratchEntries of its size, or the region counts as
// damaged).
void canvasRegionRowsBegin(CanvasRegionRows* rows, const CanvasRegion& region, std::int16_t* scratch,
                           std::uint32_t entries);

// Clears the bytes of cover (the row's x from left to left + width) that lie
// outside the region at row y. Rows are asked for from the top down: y never
// below the y of an earlier call.
void canvasRegionClipRow(CanvasRegionRows* rows, std::int32_t y, std::int32_t left, std::int32_t width,
                         std::uint8_t* cover);
