#include "canvas/shapes.h"

#include <cstring>

// Inside Macintosh describes the shapes but not their pixels, so where it
// leaves a choice the rules here are these, all in integers so that every
// build draws the same pixels:
//
// - Rectangles: the pixels inside, left <= x < right, top <= y < bottom;
//   an empty rectangle covers nothing.
// - Ovals fit their rectangle: a pixel is inside when its centre
//   (x + 0.5, y + 0.5) lies inside or on the ellipse inscribed in the
//   rectangle, and, so that the oval touches all four sides, the middle row
//   (two rows when the height is even) spans the whole width and every row
//   holds at least the middle pixel (two when the width is even). Rows and
//   columns are then symmetric, a square gives a circle, and an oval one
//   pixel high or wide fills its rectangle (so does a 3 x 3 one: its corner
//   centres lie inside the circle).
// - Rounded rectangles: the corners are the quarters of the oval of
//   ovalWidth x ovalHeight (the same oval rule), each clamped to the
//   rectangle's size, so that the largest corners give the oval; a zero or
//   negative oval size gives square corners.
// - Wedges: the oval's pixels whose centre lies at a "rectangular" angle
//   from startAngle (included) to startAngle + arcAngle (excluded),
//   clockwise: angles are taken after the rectangle is scaled to a square,
//   so 45 degrees points at the top-right corner. The rays are traced with
//   the degrees' sines to 30 bits. A negative arc is the clockwise arc that
//   ends at startAngle. A pixel centred on the oval's centre belongs to
//   every wedge, as a wedge reaches the centre. Adjacent wedges share no
//   other pixel.
// - Polygons: the even-odd rule on pixel centres; a centre exactly on an
//   edge is inside when the edge is a left edge of the inside (the crossing
//   is at or left of the centre). Two polygons sharing an edge then share no
//   pixel. The last point joins the first.
// - Lines: the pen's rectangle placed at each point of the path's digital
//   line: one point per pixel step along the longer axis, the other
//   coordinate rounded half up (towards the bottom or the right), which does
//   not depend on the direction the line is drawn in. Both end points are
//   included.
// - Frames: the shape less the same shape in the rectangle inset by the pen,
//   the inner rounded rectangle's corners shrunk by twice the pen, so the
//   frame keeps the pen's thickness round the corners. A pen of zero or
//   negative size draws nothing.
//
// Coordinates beyond QuickDraw's 16-bit plane are clamped to it, which keeps
// every product in 64 bits.

namespace {

constexpr std::int64_t kMinCoord = -32768;
constexpr std::int64_t kMaxCoord = 32767;

std::int64_t clampCoord(std::int64_t v) { return v < kMinCoord ? kMinCoord : (v > kMaxCoord ? kMaxCoord : v); }

std::int64_t min64(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
std::int64_t max64(std::int64_t a, std::int64_t b) { return a > b ? a : b; }

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

std::uint64_t isqrt(std::uint64_t n) {
  std::uint64_t root = 0;
  std::uint64_t bit = std::uint64_t{1} << 62;
  while (bit > n) {
    bit >>= 2;
  }
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

struct Rect64 {
  std::int64_t top, left, bottom, right;
  bool empty() const { return right <= left || bottom <= top; }
};

Rect64 clampedRect(const CanvasRect& r) {
  return {clampCoord(r.top), clampCoord(r.left), clampCoord(r.bottom), clampCoord(r.right)};
}

Rect64 inset(const Rect64& r, std::int64_t dh, std::int64_t dv) {
  return {r.top + dv, r.left + dh, r.bottom - dv, r.right - dh};
}

// The pixels [from, to) of a row; empty when from >= to.
struct Span {
  std::int64_t from, to;
};

constexpr Span kNone{0, 0};

// The part of a row the caller's cover holds.
struct Window {
  std::int64_t left, right;
  std::uint8_t* cover;

  void clear(std::int64_t from, std::int64_t to) const {
    const std::int64_t a = max64(from, left);
    const std::int64_t b = min64(to, right);
    if (a < b) {
      std::memset(cover + (a - left), 0, static_cast<std::size_t>(b - a));
    }
  }
};

// At most two spans, ascending and apart: what a frame leaves of a row.
struct Spans {
  Span span[2];
  int count;
};

Spans one(const Span& s) {
  Spans out{{kNone, kNone}, 0};
  if (s.from < s.to) {
    out.span[out.count++] = s;
  }
  return out;
}

// outer less inner, whether or not inner lies within it.
Spans without(const Span& outer, const Span& inner) {
  if (inner.from >= inner.to) {
    return one(outer);
  }
  Spans out{{kNone, kNone}, 0};
  const Span left{outer.from, min64(outer.to, inner.from)};
  const Span right{max64(outer.from, inner.to), outer.to};
  if (left.from < left.to) {
    out.span[out.count++] = left;
  }
  if (right.from < right.to) {
    out.span[out.count++] = right;
  }
  return out;
}

void keepOnly(const Window& w, const Spans& s) {
  std::int64_t outsideFrom = w.left;
  for (int i = 0; i < s.count; ++i) {
    w.clear(outsideFrom, s.span[i].from);
    outsideFrom = s.span[i].to;
  }
  w.clear(outsideFrom, w.right);
}

Span rectRow(const Rect64& r, std::int64_t y) {
  if (r.empty() || y < r.top || y >= r.bottom) {
    return kNone;
  }
  return {r.left, r.right};
}

// Offsets from the rectangle's centre are doubled so that pixel centres
// fall on integers: dx = 2x + 1 - (left + right), dy likewise. Pixel x is
// inside when dx^2 H^2 + dy^2 W^2 <= W^2 H^2, that is when
// (|dx| H)^2 <= W^2 (H^2 - dy^2), both sides under 2^64 for 16-bit
// coordinates.
Span ovalRow(const Rect64& r, std::int64_t y) {
  if (r.empty() || y < r.top || y >= r.bottom) {
    return kNone;
  }
  const std::int64_t w = r.right - r.left;
  const std::int64_t h = r.bottom - r.top;
  const std::int64_t dy = 2 * y + 1 - (r.top + r.bottom);
  if (dy >= -1 && dy <= 1) {
    return {r.left, r.right};
  }
  const auto uw = static_cast<std::uint64_t>(w);
  const auto rest = static_cast<std::uint64_t>(h * h - dy * dy);
  std::int64_t m = static_cast<std::int64_t>(isqrt(uw * uw * rest) / static_cast<std::uint64_t>(h));
  m = max64(m, 1);
  m = min64(m, w - 1);
  // dx has the parity of w + 1.
  if (((m ^ (w + 1)) & 1) != 0) {
    --m;
  }
  const std::int64_t sum = r.left + r.right - 1;
  return {(sum - m) / 2, (sum + m) / 2 + 1};
}

Span roundRectRow(const Rect64& r, std::int64_t ovalWidth, std::int64_t ovalHeight, std::int64_t y) {
  if (r.empty() || y < r.top || y >= r.bottom) {
    return kNone;
  }
  const std::int64_t ow = min64(ovalWidth, r.right - r.left);
  const std::int64_t oh = min64(ovalHeight, r.bottom - r.top);
  if (ow <= 0 || oh <= 0) {
    return {r.left, r.right};
  }
  const std::int64_t fromEdge = min64(y - r.top, r.bottom - 1 - y);
  if (fromEdge >= oh / 2) {
    return {r.left, r.right};
  }
  const Span corner = ovalRow({r.top, r.left, r.top + oh, r.left + ow}, r.top + fromEdge);
  const std::int64_t in = corner.from - r.left;
  return {r.left + in, r.right - in};
}

// sin(k degrees) * 2^30, rounded, for k = 0..90.
constexpr std::int64_t kSine[91] = {
    0,          18739379,   37473049,   56195305,   74900443,   93582766,   112236583,  130856211,  149435979,
    167970228,  186453311,  204879599,  223243478,  241539355,  259761657,  277904834,  295963357,  313931728,
    331804471,  349576144,  367241333,  384794656,  402230767,  419544355,  436730145,  453782903,  470697435,
    487468587,  504091252,  520560366,  536870912,  553017922,  568996477,  584801711,  600428808,  615873009,
    631129609,  646193961,  661061475,  675727625,  690187940,  704438018,  718473518,  732290163,  745883746,
    759250125,  772385229,  785285058,  797945680,  810363241,  822533958,  834454122,  846120104,  857528349,
    868675383,  879557810,  890172315,  900515665,  910584710,  920376381,  929887697,  939115760,  948057759,
    956710970,  965072759,  973140576,  980911966,  988384560,  995556083,  1002424350, 1008987269, 1015242840,
    1021189159, 1026824413, 1032146887, 1037154959, 1041847103, 1046221891, 1050277989, 1054014162, 1057429273,
    1060522280, 1063292242, 1065738315, 1067859754, 1069655912, 1071126243, 1072270298, 1073087729, 1073578288,
    1073741824,
};

// a in [0, 360).
std::int64_t sine(std::int64_t a) {
  if (a <= 90) {
    return kSine[a];
  }
  if (a <= 180) {
    return kSine[180 - a];
  }
  if (a <= 270) {
    return -kSine[a - 180];
  }
  return -kSine[360 - a];
}

// 0 for directions from 12 o'clock (included) to 6 o'clock (excluded),
// clockwise; 1 for the rest. Screen coordinates: y grows downwards.
int halfOf(std::int64_t x, std::int64_t y) { return (x > 0 || (x == 0 && y < 0)) ? 0 : 1; }

// Whether direction (x, y), not zero, lies clockwise from 12 o'clock
// strictly before degree a, for a in [0, 360].
bool before(std::int64_t x, std::int64_t y, std::int64_t a) {
  if (a <= 0) {
    return false;
  }
  if (a >= 360) {
    return true;
  }
  const std::int64_t rx = sine(a);
  const std::int64_t ry = -sine((a + 90) % 360);
  const int hp = halfOf(x, y);
  const int hr = halfOf(rx, ry);
  if (hp != hr) {
    return hp < hr;
  }
  // Within a half the two are less than 180 degrees apart: the cross
  // product's sign orders them. |x|, |y| < 2^32 and |rx|, |ry| <= 2^30.
  return y * rx < x * ry;
}

// The wedge's degrees as [start, start + span) clockwise, start in
// [0, 360), span in (0, 360); or the whole oval, or nothing.
struct Sweep {
  bool whole;
  bool none;
  std::int64_t start, span;
};

Sweep sweepOf(std::int32_t startAngle, std::int32_t arcAngle) {
  if (arcAngle == 0) {
    return {false, true, 0, 0};
  }
  if (arcAngle >= 360 || arcAngle <= -360) {
    return {true, false, 0, 360};
  }
  std::int64_t start = startAngle;
  std::int64_t span = arcAngle;
  if (span < 0) {
    start += span;
    span = -span;
  }
  start %= 360;
  if (start < 0) {
    start += 360;
  }
  return {false, false, start, span};
}

bool inSweep(const Sweep& s, std::int64_t x, std::int64_t y) {
  if (x == 0 && y == 0) {
    return true;
  }
  const bool fromStart = !before(x, y, s.start);
  const std::int64_t end = s.start + s.span;
  if (end <= 360) {
    return fromStart && before(x, y, end);
  }
  return fromStart || before(x, y, end - 360);
}

// Clears the pixels of the kept spans whose centres lie outside the sweep.
void clipToSweep(const Window& w, const Spans& kept, const Rect64& r, const Sweep& s, std::int64_t y) {
  if (s.whole) {
    return;
  }
  const std::int64_t width = r.right - r.left;
  const std::int64_t height = r.bottom - r.top;
  // In the rectangle scaled to a square (both axes multiplied by the
  // other's length), so that angles are rectangular degrees.
  const std::int64_t sy = (2 * y + 1 - (r.top + r.bottom)) * width;
  for (int i = 0; i < kept.count; ++i) {
    const std::int64_t a = max64(kept.span[i].from, w.left);
    const std::int64_t b = min64(kept.span[i].to, w.right);
    for (std::int64_t x = a; x < b; ++x) {
      const std::int64_t sx = (2 * x + 1 - (r.left + r.right)) * height;
      if (s.none || !inSweep(s, sx, sy)) {
        w.cover[x - w.left] = 0;
      }
    }
  }
}

void polygonRow(const CanvasShape& shape, std::int64_t y, const Window& w) {
  const std::uint32_t n = shape.points == nullptr ? 0 : shape.pointCount;
  if (n < 3) {
    w.clear(w.left, w.right);
    return;
  }
  const std::int16_t* p = shape.points;
  std::int64_t top = p[0], bottom = p[0], left = p[1], right = p[1];
  for (std::size_t i = 1; i < n; ++i) {
    top = min64(top, p[2 * i]);
    bottom = max64(bottom, p[2 * i]);
    left = min64(left, p[2 * i + 1]);
    right = max64(right, p[2 * i + 1]);
  }
  if (y < top || y >= bottom) {
    w.clear(w.left, w.right);
    return;
  }
  const std::int64_t a = max64(w.left, left);
  const std::int64_t b = min64(w.right, right);
  w.clear(w.left, a);
  w.clear(max64(a, b), w.right);
  if (a >= b) {
    return;
  }
  // One bit a pixel of [a, b), set where the count of crossings at or left
  // of the pixel's centre changes parity. The points are 16-bit, so b - a
  // is under 2^16.
  std::uint8_t toggles[(1 << 16) / 8];
  const auto count = static_cast<std::size_t>(b - a);
  std::memset(toggles, 0, (count + 7) / 8);
  bool inside = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = i + 1 == n ? 0 : i + 1;
    const std::int64_t y0 = p[2 * i], x0 = p[2 * i + 1];
    const std::int64_t y1 = p[2 * j], x1 = p[2 * j + 1];
    if (y0 == y1 || y < min64(y0, y1) || y >= max64(y0, y1)) {
      continue;
    }
    // The edge meets the row's centre line y + 0.5 at x = num / den; it
    // counts for pixel x when that is at or left of x + 0.5, that is from
    // ceil(x - 0.5) on.
    std::int64_t den = 2 * (y1 - y0);
    std::int64_t num = x0 * den + (2 * y + 1 - 2 * y0) * (x1 - x0);
    if (den < 0) {
      den = -den;
      num = -num;
    }
    const std::int64_t first = ceilDiv(2 * num - den, 2 * den);
    if (first <= a) {
      inside = !inside;
    } else if (first < b) {
      const auto k = static_cast<std::size_t>(first - a);
      toggles[k / 8] = static_cast<std::uint8_t>(toggles[k / 8] ^ (1u << (k % 8)));
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    if ((toggles[k / 8] & (1u << (k % 8))) != 0) {
      inside = !inside;
    }
    if (!inside) {
      w.cover[static_cast<std::size_t>(a - w.left) + k] = 0;
    }
  }
}

void lineRow(const CanvasShape& shape, std::int64_t y, const Window& w) {
  const std::int64_t pw = shape.penWidth;
  const std::int64_t ph = shape.penHeight;
  std::int64_t h0 = clampCoord(shape.h0), v0 = clampCoord(shape.v0);
  std::int64_t h1 = clampCoord(shape.h1), v1 = clampCoord(shape.v1);
  if (v1 < v0) {
    std::int64_t t = h0;
    h0 = h1;
    h1 = t;
    t = v0;
    v0 = v1;
    v1 = t;
  }
  if (pw <= 0 || ph <= 0 || y < v0 || y >= v1 + ph) {
    w.clear(w.left, w.right);
    return;
  }
  // The points i = 0..n of the digital line, v non-decreasing in i; those
  // whose pen reaches row y have v in [lo, hi].
  const std::int64_t dh = h1 - h0;
  const std::int64_t dv = v1 - v0;
  const std::int64_t adh = dh < 0 ? -dh : dh;
  const std::int64_t n = max64(adh, dv);
  const std::int64_t lo = y - ph + 1;
  const std::int64_t hi = y;
  std::int64_t iLo = 0;
  std::int64_t iHi = n;
  std::int64_t hLo = h0;
  std::int64_t hHi = h0;
  if (n > 0 && dv >= adh) {
    // v steps by one: h is rounded, half up.
    iLo = max64(0, lo - v0);
    iHi = min64(n, hi - v0);
    hLo = floorDiv(2 * h0 * n + 2 * iLo * dh + n, 2 * n);
    hHi = floorDiv(2 * h0 * n + 2 * iHi * dh + n, 2 * n);
  } else if (n > 0) {
    // h steps by one: v_i = floor((2 v0 n + 2 i dv + n) / 2n).
    if (dv > 0) {
      iLo = max64(0, ceilDiv(2 * n * (lo - v0) - n, 2 * dv));
      iHi = min64(n, ceilDiv(2 * n * (hi + 1 - v0) - n, 2 * dv) - 1);
    }
    const std::int64_t step = dh < 0 ? -1 : 1;
    hLo = h0 + iLo * step;
    hHi = h0 + iHi * step;
  }
  if (iLo > iHi) {
    w.clear(w.left, w.right);
    return;
  }
  keepOnly(w, one({min64(hLo, hHi), max64(hLo, hHi) + pw}));
}

Span closedShapeRow(CanvasShapeKind kind, const Rect64& r, std::int64_t ovalWidth, std::int64_t ovalHeight,
                    std::int64_t y) {
  switch (kind) {
  case CanvasShapeKind::rect:
    return rectRow(r, y);
  case CanvasShapeKind::oval:
  case CanvasShapeKind::wedge:
    return ovalRow(r, y);
  case CanvasShapeKind::roundRect:
    return roundRectRow(r, ovalWidth, ovalHeight, y);
  case CanvasShapeKind::polygon:
  case CanvasShapeKind::line:
    break;
  }
  return kNone;
}

bool isClosedShape(CanvasShapeKind kind) {
  return kind == CanvasShapeKind::rect || kind == CanvasShapeKind::oval || kind == CanvasShapeKind::roundRect ||
         kind == CanvasShapeKind::wedge;
}

} // namespace

void canvasShapeClipRow(const CanvasShape& shape, std::int32_t y, std::int32_t left, std::int32_t width,
                        std::uint8_t* cover) {
  if (width <= 0) {
    return;
  }
  const Window w{left, std::int64_t{left} + width, cover};
  if (shape.kind == CanvasShapeKind::polygon) {
    polygonRow(shape, y, w);
    return;
  }
  if (shape.kind == CanvasShapeKind::line) {
    lineRow(shape, y, w);
    return;
  }
  if (!isClosedShape(shape.kind)) {
    w.clear(w.left, w.right);
    return;
  }
  const Rect64 r = shape.kind == CanvasShapeKind::rect
                       ? Rect64{shape.rect.top, shape.rect.left, shape.rect.bottom, shape.rect.right}
                       : clampedRect(shape.rect);
  const Spans kept = one(closedShapeRow(shape.kind, r, shape.ovalWidth, shape.ovalHeight, y));
  keepOnly(w, kept);
  if (shape.kind == CanvasShapeKind::wedge) {
    clipToSweep(w, kept, r, sweepOf(shape.startAngle, shape.arcAngle), y);
  }
}

void canvasShapeFrameClipRow(const CanvasShape& shape, std::int32_t penWidth, std::int32_t penHeight, std::int32_t y,
                             std::int32_t left, std::int32_t width, std::uint8_t* cover) {
  if (width <= 0) {
    return;
  }
  const Window w{left, std::int64_t{left} + width, cover};
  if (!isClosedShape(shape.kind) || penWidth <= 0 || penHeight <= 0) {
    w.clear(w.left, w.right);
    return;
  }
  const Rect64 r = shape.kind == CanvasShapeKind::rect
                       ? Rect64{shape.rect.top, shape.rect.left, shape.rect.bottom, shape.rect.right}
                       : clampedRect(shape.rect);
  const Span outer = closedShapeRow(shape.kind, r, shape.ovalWidth, shape.ovalHeight, y);
  const Rect64 in = inset(r, penWidth, penHeight);
  const std::int64_t ow = min64(shape.ovalWidth, r.right - r.left) - 2 * std::int64_t{penWidth};
  const std::int64_t oh = min64(shape.ovalHeight, r.bottom - r.top) - 2 * std::int64_t{penHeight};
  const Span inner = in.empty() ? kNone : closedShapeRow(shape.kind, in, ow, oh, y);
  const Spans kept = without(outer, inner);
  keepOnly(w, kept);
  if (shape.kind == CanvasShapeKind::wedge) {
    clipToSweep(w, kept, r, sweepOf(shape.startAngle, shape.arcAngle), y);
  }
}
