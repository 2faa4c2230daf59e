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
  // Points merged and runs walked so far: the work the region has cost,
  // which a caller bounds.
  std::uint64_t visited;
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

// A region's frame, row by row, as FrameRgn draws it.
//
// Imaging With QuickDraw says FrameRgn draws, with the pen's size, pattern
// and mode, an outline just inside the region that never goes outside its
// boundary, and that it does so by calling CopyRgn, InsetRgn and DiffRgn:
// the frame is the region less its copy inset by the pen. InsetRgn moves
// every point of the boundary inward by dh horizontally and dv vertically,
// and on a rectangle does what InsetRect does. With dh and dv the pen's
// width and height, pixel (x, y) stays in the inset region when every pixel
// from x - penWidth to x + penWidth and from y - penHeight to y + penHeight
// (both ends included) lies in the region, and the frame is every pixel of
// the region that does not: for a rectangle, the rectangle less the one
// inset by the pen, as a framed rectangle. A pen of no width or height draws
// nothing.
//
// Each row's inside runs are shrunk by penWidth at both ends (the runs are
// whole, so what lies beyond the cover's ends counts), and a count per
// pixel of the consecutive rows a shrunk run keeps it in, read penHeight
// rows ahead, tells whether the rows around reach it too.

// The scratch a region of rgnBytes framed over a cover of `width` pixels
// needs: the point sets of two row readers (the row asked and the row
// penHeight below), a 16-bit count per pixel, whatever the pen, and a byte
// to align them.
constexpr std::uint32_t canvasRegionFrameScratchBytes(std::uint32_t rgnBytes, std::int32_t width) {
  return 1u + 2u * 2u * canvasRegionScratchEntries(rgnBytes) + 2u * static_cast<std::uint32_t>(width > 0 ? width : 0);
}

struct CanvasRegionFrameRows {
  CanvasRegionRows inside; // the region at the row asked
  CanvasRegionRows ahead;  // the region penHeight rows below, for the counts
  // One a cover pixel: how many consecutive rows, down to the last one
  // counted, keep it after the horizontal shrink; at most reach.
  std::uint16_t* counts;
  CanvasRect box;
  std::int32_t penWidth, penHeight;
  std::int32_t left, width;
  std::int32_t nextRow;   // the next row `ahead` counts
  std::uint32_t reach;    // 2 x penHeight + 1: the rows a pixel of the inset needs
  bool nothing;           // an empty pen: no frame at all
  bool noInset;           // a pen taller than any region: the frame is the region
  // The region framed as its bounding box, a rectangle: it is one, or the
  // scratch was short (as a row reader without room takes a region as its box).
  bool asBox;
};

// Starts reading the frame of `region` drawn with a pen of penWidth x
// penHeight, over a cover of the x from left to left + width, with scratch of
// scratchBytes (canvasRegionFrameScratchBytes, any alignment; none is needed
// for a rectangular region).
void canvasRegionFrameBegin(CanvasRegionFrameRows* rows, const CanvasRegion& region, std::int32_t penWidth,
                            std::int32_t penHeight, std::int32_t left, std::int32_t width, std::uint8_t* scratch,
                            std::uint32_t scratchBytes);

// Clears the bytes of cover (the x from the begin call's left, width of them)
// that lie outside the frame at row y. Rows are asked for from the top down:
// y never below the y of an earlier call, the same y again allowed.
void canvasRegionFrameClipRow(CanvasRegionFrameRows* rows, std::int32_t y, std::uint8_t* cover);
