#include "canvas/region.h"

#include <cstring>

#include "pict/bytes.h"

namespace {

constexpr std::int32_t kEndMark = 0x7FFF;

// The row of the line at rows->at, or the end mark when the data ends there
// (or is cut short, which ends it as well).
void readNextY(CanvasRegionRows* rows) {
  const pict::Bytes r{rows->region.data, rows->region.bytes};
  if (!r.fits(rows->at, 2)) {
    rows->nextY = kEndMark;
    return;
  }
  rows->nextY = r.s16(rows->at);
}

// Merges the line at rows->at (its row word read) into the set by exclusive
// or: a point in both sets leaves it.
void mergeLine(CanvasRegionRows* rows) {
  const pict::Bytes r{rows->region.data, rows->region.bytes};
  std::uint32_t p = rows->at + 2;
  std::uint32_t i = 0;
  std::uint32_t n = 0;
  std::int32_t last = -0x8000 - 1;
  for (;;) {
    if (!r.fits(p, 2)) {
      rows->damaged = true;
      return;
    }
    const std::int32_t x = r.s16(p);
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
  rows->visited += n + (p - rows->at) / 2;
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
  const std::int32_t size = pict::readS16(p);
  if (size < 10 || static_cast<std::uint32_t>(size) > avail) {
    return false;
  }
  region->data = p;
  region->bytes = static_cast<std::uint32_t>(size);
  region->bbox = {pict::readS16(p + 2), pict::readS16(p + 4), pict::readS16(p + 6), pict::readS16(p + 8)};
  return true;
}

void canvasRegionRowsBegin(CanvasRegionRows* rows, const CanvasRegion& region, std::int16_t* scratch,
                           std::uint32_t entries) {
  rows->region = region;
  rows->at = 10;
  rows->count = 0;
  rows->visited = 0;
  rows->capacity = entries / 2;
  rows->points = scratch;
  rows->spare = scratch + rows->capacity;
  rows->damaged = !canvasRegionIsRect(region) &&
                  (scratch == nullptr || entries < canvasRegionScratchEntries(region.bytes));
  readNextY(rows);
}

namespace {

// Calls run(from, to) for each stretch of row y inside the region that
// reaches into x from `left` to `right` (by default all of them), left to
// right, each within the box and not empty. Reads the lines down to row y
// first. The stretches before `left` are found by halving, so a row of many
// points costs what lies in the span asked for.
template <typename Run>
void forEachRun(CanvasRegionRows* rows, std::int32_t y, Run run, std::int32_t left = -0x8000 - 1,
                std::int32_t right = 0x7FFF + 1) {
  const CanvasRect& box = rows->region.bbox;
  if (y < box.top || y >= box.bottom || box.left >= box.right) {
    return;
  }
  if (!canvasRegionIsRect(rows->region)) {
    while (!rows->damaged && rows->nextY != kEndMark && rows->nextY <= y) {
      mergeLine(rows);
    }
  }
  if (canvasRegionIsRect(rows->region) || rows->damaged) {
    run(box.left, box.right);
    return;
  }
  const auto clipped = [&](std::int32_t from, std::int32_t to) {
    from = from < box.left ? box.left : from;
    to = to > box.right ? box.right : to;
    if (from < to) {
      run(from, to);
    }
  };
  // Inside from each pair's start to its end; a set left odd (a line of an
  // odd number of points) is inside from its last point to the box's edge.
  // The first pair that can reach `left`: the one whose end is past it.
  std::uint32_t low = 0;
  std::uint32_t high = rows->count;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    if (rows->points[mid] <= left) {
      low = mid + 1;
    } else {
      high = mid;
    }
    ++rows->visited;
  }
  std::uint32_t i = low & ~1u;
  const std::uint32_t first = i;
  for (; i + 1 < rows->count && rows->points[i] < right; i += 2) {
    clipped(rows->points[i], rows->points[i + 1]);
  }
  if (i + 1 == rows->count && rows->points[i] < right) {
    clipped(rows->points[i], box.right);
  }
  rows->visited += i - first + 1;
}

} // namespace

void canvasRegionClipRow(CanvasRegionRows* rows, std::int32_t y, std::int32_t left, std::int32_t width,
                         std::uint8_t* cover) {
  std::int32_t outsideFrom = left;
  forEachRun(
      rows, y,
      [&](std::int32_t from, std::int32_t to) {
        clearOutside(outsideFrom, from, left, width, cover);
        outsideFrom = to;
      },
      left, left + width);
  clearOutside(outsideFrom, left + width, left, width, cover);
}

namespace {

constexpr std::uint32_t kMaxReach = 0xFFFF; // what a 16-bit count holds

// Counts row r into the frame's counts: each pixel that a run of row r keeps
// after shrinking by the pen's width one row more, the others none.
void countRow(CanvasRegionFrameRows* f, std::int32_t r) {
  const std::int64_t left = f->left;
  const std::int64_t right = left + f->width;
  std::int64_t zeroFrom = left;
  const auto zero = [&](std::int64_t to) {
    if (zeroFrom < to) {
      std::memset(f->counts + (zeroFrom - left), 0, static_cast<std::size_t>(to - zeroFrom) * sizeof *f->counts);
    }
  };
  forEachRun(&f->ahead, r, [&](std::int32_t from, std::int32_t to) {
    const std::int64_t a = std::int64_t{from} + f->penWidth > left ? std::int64_t{from} + f->penWidth : left;
    const std::int64_t b = std::int64_t{to} - f->penWidth < right ? std::int64_t{to} - f->penWidth : right;
    if (a >= b) {
      return;
    }
    zero(a);
    for (std::int64_t x = a; x < b; ++x) {
      std::uint16_t& c = f->counts[x - left];
      c = static_cast<std::uint16_t>(c < f->reach ? c + 1u : f->reach);
    }
    zeroFrom = b;
  });
  zero(right);
}

} // namespace

void canvasRegionFrameBegin(CanvasRegionFrameRows* rows, const CanvasRegion& region, std::int32_t penWidth,
                            std::int32_t penHeight, std::int32_t left, std::int32_t width, std::uint8_t* scratch,
                            std::uint32_t scratchBytes) {
  *rows = {};
  rows->box = region.bbox;
  rows->penWidth = penWidth;
  rows->penHeight = penHeight;
  rows->left = left;
  rows->width = width > 0 ? width : 0;
  rows->nextRow = region.bbox.top;
  rows->nothing = penWidth <= 0 || penHeight <= 0;
  // A pen more than 32767 tall needs more rows than a region can have.
  rows->noInset = !rows->nothing && penHeight > static_cast<std::int32_t>((kMaxReach - 1) / 2);
  rows->reach = rows->nothing || rows->noInset ? 0 : 2u * static_cast<std::uint32_t>(penHeight) + 1u;
  rows->asBox = canvasRegionIsRect(region) || scratch == nullptr ||
                scratchBytes < canvasRegionFrameScratchBytes(region.bytes, width);
  if (rows->asBox) {
    return;
  }
  // Everything below is 16-bit: align the scratch to 2 (the size has a byte
  // for it).
  std::uint8_t* p = scratch + (reinterpret_cast<std::uintptr_t>(scratch) & 1u);
  const std::uint32_t entries = canvasRegionScratchEntries(region.bytes);
  canvasRegionRowsBegin(&rows->inside, region, reinterpret_cast<std::int16_t*>(p), entries);
  p += 2u * entries;
  canvasRegionRowsBegin(&rows->ahead, region, reinterpret_cast<std::int16_t*>(p), entries);
  p += 2u * entries;
  rows->counts = reinterpret_cast<std::uint16_t*>(p);
  std::memset(rows->counts, 0, 2u * static_cast<std::size_t>(rows->width));
}

void canvasRegionFrameClipRow(CanvasRegionFrameRows* rows, std::int32_t y, std::uint8_t* cover) {
  const std::int32_t left = rows->left;
  const std::int32_t width = rows->width;
  if (rows->nothing) {
    clearOutside(left, left + width, left, width, cover);
    return;
  }
  const CanvasRect& box = rows->box;
  if (rows->asBox) {
    clearOutside(left, box.left, left, width, cover);
    clearOutside(box.right, left + width, left, width, cover);
    if (y < box.top || y >= box.bottom) {
      clearOutside(left, left + width, left, width, cover);
      return;
    }
    const std::int64_t pw = rows->penWidth;
    const std::int64_t ph = rows->penHeight;
    if (!rows->noInset && y >= box.top + ph && y < box.bottom - ph && box.left + pw < box.right - pw) {
      clearOutside(static_cast<std::int32_t>(box.left + pw), static_cast<std::int32_t>(box.right - pw), left, width,
                   cover);
    }
    return;
  }
  canvasRegionClipRow(&rows->inside, y, left, width, cover);
  const std::int64_t target = std::int64_t{y} + rows->penHeight;
  if (rows->noInset || y < box.top || target >= box.bottom) {
    return; // the inset reaches no pixel of this row
  }
  // Only the last `reach` rows up to the target matter: older ones are
  // passed over with the counts started afresh.
  if (target - rows->nextRow >= rows->reach) {
    rows->nextRow = static_cast<std::int32_t>(target - rows->reach + 1);
    std::memset(rows->counts, 0, 2u * static_cast<std::size_t>(width));
  }
  for (; rows->nextRow <= target; ++rows->nextRow) {
    countRow(rows, rows->nextRow);
  }
  for (std::int32_t i = 0; i < width; ++i) {
    if (rows->counts[i] >= rows->reach) {
      cover[i] = 0;
    }
  }
}
