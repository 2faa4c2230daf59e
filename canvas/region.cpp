#include "canvas/region.h"

#include <cstring>

namespace {

std::int32_t word(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
}

constexpr std::int32_t kEndMark = 0x7FFF;

// The row of the line at rows->at, or the end mark when the data ends there
// (or is cut short, which ends it as well).
void readNextY(CanvasRegionRows* rows) {
  const CanvasRegion& r = rows->region;
  if (rows->at + 2 > r.bytes) {
    rows->nextY = kEndMark;
    return;
  }
  rows->nextY = word(r.data + rows->at);
}

// Merges the line at rows->at (its row word read) into the set by exclusive
// or: a point in both sets leaves it.
void mergeLine(CanvasRegionRows* rows) {
  const CanvasRegion& r = rows->region;
  std::uint32_t p = rows->at + 2;
  std::uint32_t i = 0;
  std::uint32_t n = 0;
  std::int32_t last = -0x8000 - 1;
  for (;;) {
    if (p + 2 > r.bytes) {
      rows->damaged = true;
      return;
    }
    const std::int32_t x = word(r.data + p);
    p += 2;
    if (x == kEndMark) {
      break;
    }
    if (x <= last) {
      rows->damaged = true;
      return;
    }
    last = x;
    while (i < rows->count && rows->points[i] < x) {
      if (n == rows->capacity) {
        rows->damaged = true;
        return;
      }
      rows->spare[n++] = rows->points[i++];
    }
    if (i < rows->count && rows->points[i] == x) {
      ++i;
      continue;
    }
    if (n == rows->capacity) {
      rows->damaged = true;
      return;
    }
    rows->spare[n++] = static_cast<std::int16_t>(x);
  }
  while (i < rows->count) {
    if (n == rows->capacity) {
      rows->damaged = true;
      return;
    }
    rows->spare[n++] = rows->points[i++];
  }
  std::int16_t* const t = rows->points;
  rows->points = rows->spare;
  rows->spare = t;
  rows->count = n;
  rows->at = p;
  readNextY(rows);
}

void clearOutside(std::int32_t from, std::int32_t to, std::int32_t left, std::int32_t width,
                  std::uint8_t* cover) {
  const std::int32_t a = from < left ? left : from;
  const std::int32_t b = to > left + width ? left + width : to;
  if (a < b) {
    std::memset(cover + (a - left), 0, static_cast<std::size_t>(b - a));
  }
}

} // namespace

bool canvasReadRegion(const std::uint8_t* p, std::uint32_t avail, CanvasRegion* region) {
  if (avail < 10) {
    return false;
  }
  const std::int32_t size = word(p);
  if (size < 10 || static_cast<std::uint32_t>(size) > avail) {
    return false;
  }
  region->data = p;
  region->bytes = static_cast<std::uint32_t>(size);
  region->bbox = {word(p + 2), word(p + 4), word(p + 6), word(p + 8)};
  return true;
}

void canvasRegionRowsBegin(CanvasRegionRows* rows, const CanvasRegion& region, std::int16_t* scratch,
                           std::uint32_t entries) {
  rows->region = region;
  rows->at = 10;
  rows->count = 0;
  rows->capacity = entries / 2;
  rows->points = scratch;
  rows->spare = scratch + rows->capacity;
  rows->damaged = !canvasRegionIsRect(region) &&
                  (scratch == nullptr || entries < canvasRegionScratchEntries(region.bytes));
  readNextY(rows);
}

void canvasRegionClipRow(CanvasRegionRows* rows, std::int32_t y, std::int32_t left, std::int32_t width,
                         std::uint8_t* cover) {
  const CanvasRect& box = rows->region.bbox;
  if (y < box.top || y >= box.bottom) {
    clearOutside(left, left + width, left, width, cover);
    return;
  }
  clearOutside(left, box.left, left, width, cover);
  clearOutside(box.right, left + width, left, width, cover);
  if (canvasRegionIsRect(rows->region)) {
    return;
  }
  while (!rows->damaged && rows->nextY != kEndMark && rows->nextY <= y) {
    mergeLine(rows);
  }
  if (rows->damaged) {
    return;
  }
  // Outside before the first point, between each pair's end and the next
  // pair's start, and after the last pair. A damaged region with an odd set
  // is inside from its last point to the box's edge.
  std::int32_t outsideFrom = box.left;
  for (std::uint32_t i = 0; i + 1 < rows->count; i += 2) {
    clearOutside(outsideFrom, rows->points[i], left, width, cover);
    outsideFrom = rows->points[i + 1];
  }
  if (rows->count % 2 == 0) {
    clearOutside(outsideFrom, box.right, left, width, cover);
  } else {
    clearOutside(outsideFrom, rows->points[rows->count - 1], left, width, cover);
  }
}
