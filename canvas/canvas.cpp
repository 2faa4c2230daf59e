#include "canvas/canvas.h"

#include <cstring>

namespace {

// a where s is 0 (black), b where it is 255 (white), in proportion between.
std::uint8_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t s) {
  return static_cast<std::uint8_t>((a * (255u - s) + b * s + 127u) / 255u);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

struct Pixel {
  std::uint8_t level[3]; // what the boolean modes take
  std::uint8_t colour[3]; // what the arithmetic modes and transparent take
};

// The source pixel at k of the row (inside it: the caller checked).
Pixel fetch(const CanvasSourceRow& row, std::uint32_t k, const CanvasPaint& paint) {
  Pixel p{};
  switch (row.form) {
  case CanvasSourceForm::bits: {
    const bool set = ((row.row[k >> 3] >> (7 - (k & 7))) & 1) != 0;
    for (int c = 0; c < 3; ++c) {
      p.level[c] = set ? 0 : 255;
      p.colour[c] = set ? paint.fg[c] : paint.bg[c];
    }
    return p;
  }
  case CanvasSourceForm::indices: {
    const std::uint8_t i = row.row[k];
    p.colour[0] = row.red[i];
    p.colour[1] = row.green[i];
    p.colour[2] = row.blue[i];
    break;
  }
  case CanvasSourceForm::planes:
    p.colour[0] = row.row[k];
    p.colour[1] = row.row[row.planeWidth + k];
    p.colour[2] = row.row[2 * row.planeWidth + k];
    break;
  case CanvasSourceForm::grey:
    std::memset(p.colour, row.row[k], 3);
    break;
  case CanvasSourceForm::rgb:
    p.colour[0] = row.row[3 * k];
    p.colour[1] = row.row[3 * k + 1];
    p.colour[2] = row.row[3 * k + 2];
    break;
  }
  std::memcpy(p.level, p.colour, 3);
  return p;
}

} // namespace

CanvasPaint canvasDefaultPaint() {
  CanvasPaint p{};
  p.mode = canvasSrcCopy;
  std::memset(p.bg, 0xFF, 3);
  return p;
}

std::uint16_t canvasModeOf(std::uint16_t modeWord) {
  const auto mode = static_cast<std::uint16_t>(modeWord & ~canvasDitherFlag);
  if (mode <= canvasNotSrcBic || (mode >= canvasBlend && mode <= canvasAdMin) || mode == canvasHilite) {
    return mode;
  }
  // The pattern modes (8 to 15) on a CopyBits source are their source forms.
  if (mode >= 8 && mode <= 15) {
    return static_cast<std::uint16_t>(mode - 8);
  }
  return canvasSrcCopy;
}

void canvasClear(Canvas* canvas, bool indices) {
  const std::size_t bytes = static_cast<std::size_t>(canvas->width) * static_cast<std::size_t>(canvas->height) *
                            canvas->comps;
  std::memset(canvas->pixels, indices ? 0x00 : 0xFF, bytes);
}

void canvasRowsOf(const CanvasRect& src, const CanvasRect& dst, std::int32_t sy, std::int32_t* first,
                  std::int32_t* last) {
  const std::int64_t sh = src.height();
  const std::int64_t dh = dst.height();
  if (sh <= 0 || dh <= 0 || sy < src.top || sy >= src.bottom) {
    *first = *last = dst.top;
    return;
  }
  const std::int64_t k = sy - src.top;
  *first = static_cast<std::int32_t>(dst.top + ceilDiv(k * dh, sh));
  *last = static_cast<std::int32_t>(dst.top + ceilDiv((k + 1) * dh, sh));
}

bool canvasColumnsOf(const Canvas* canvas, const CanvasRect& dst, std::int32_t* from, std::int32_t* to) {
  const CanvasRect& f = canvas->frame;
  *from = (dst.left > f.left ? dst.left : f.left) - f.left;
  *to = (dst.right < f.right ? dst.right : f.right) - f.left;
  return *from < *to;
}

void canvasCoverRow(Canvas* canvas, const CanvasRect& dst) {
  std::memset(canvas->cover, 0, static_cast<std::size_t>(canvas->width));
  std::int32_t from = 0;
  std::int32_t to = 0;
  if (canvasColumnsOf(canvas, dst, &from, &to)) {
    std::memset(canvas->cover + from, 1, static_cast<std::size_t>(to - from));
  }
}

std::uint8_t canvasModeComponent(std::uint16_t mode, std::uint8_t s, std::uint8_t sc, std::uint8_t d,
                                 std::uint8_t fg, std::uint8_t bg, std::uint16_t op) {
  const auto pin = static_cast<std::uint8_t>(op >> 8);
  switch (mode) {
  case canvasSrcOr: return mix(fg, d, s);
  case canvasSrcXor: return static_cast<std::uint8_t>(d ^ (255u - s));
  case canvasSrcBic: return mix(bg, d, s);
  case canvasNotSrcCopy: return mix(bg, fg, s);
  case canvasNotSrcOr: return mix(d, fg, s);
  case canvasNotSrcXor: return static_cast<std::uint8_t>(d ^ s);
  case canvasNotSrcBic: return mix(d, bg, s);
  case canvasBlend:
    return static_cast<std::uint8_t>((std::uint32_t{sc} * op + std::uint32_t{d} * (65535u - op) + 32767u) / 65535u);
  case canvasAddPin: return static_cast<std::uint8_t>(sc + d > pin ? pin : sc + d);
  case canvasAddOver: return static_cast<std::uint8_t>(sc + d);
  case canvasSubPin: return static_cast<std::uint8_t>(d - sc < pin ? pin : d - sc);
  case canvasAdMax: return sc > d ? sc : d;
  case canvasSubOver: return static_cast<std::uint8_t>(d - sc);
  case canvasAdMin: return sc < d ? sc : d;
  case canvasTransparent: return sc;
  default: return mix(fg, bg, s); // srcCopy
  }
}

namespace {

// Draws source pixel p into the canvas pixel at out with the paint's mode.
void put(std::uint8_t* out, std::size_t comps, const Pixel& p, const CanvasPaint& paint) {
  if (paint.mode == canvasTransparent && std::memcmp(p.colour, paint.bg, 3) == 0) {
    return;
  }
  if (paint.mode == canvasHilite) {
    if (p.level[0] == 0 && p.level[1] == 0 && p.level[2] == 0) {
      const bool isBack = std::memcmp(out, paint.bg, comps) == 0;
      const bool isHilite = std::memcmp(out, paint.hilite, comps) == 0;
      if (isBack != isHilite) {
        std::memcpy(out, isBack ? paint.hilite : paint.bg, comps);
      }
    }
    return;
  }
  for (std::size_t c = 0; c < comps; ++c) {
    out[c] = canvasModeComponent(paint.mode, p.level[c], p.colour[c], out[c], paint.fg[c], paint.bg[c], paint.op[c]);
  }
}

} // namespace

namespace {

// The loop the pattern rows share: pixels from..to - 1 of row y, wherever the
// cover is set, each handed to at(pixel, its picture x).
template <typename At>
void forEachCovered(Canvas* canvas, std::int32_t y, std::int32_t from, std::int32_t to, At at) {
  const CanvasRect& f = canvas->frame;
  if (y < f.top || y >= f.bottom) {
    return;
  }
  from = from < 0 ? 0 : from;
  to = to > canvas->width ? canvas->width : to;
  const std::size_t comps = canvas->comps;
  std::uint8_t* const line =
      canvas->pixels + static_cast<std::size_t>(y - f.top) * static_cast<std::size_t>(canvas->width) * comps;
  for (std::int32_t i = from; i < to; ++i) {
    if (canvas->cover[i] != 0) {
      at(line + static_cast<std::size_t>(i) * comps, f.left + i);
    }
  }
}

// Each covered pixel of the colour source(x) gives for its picture x, in the
// paint's mode.
template <typename Source>
void paintPatternPixels(Canvas* canvas, std::int32_t y, std::int32_t from, std::int32_t to, const CanvasPaint& paint,
                        Source source) {
  const std::size_t comps = canvas->comps;
  forEachCovered(canvas, y, from, to,
                 [&](std::uint8_t* out, std::int32_t x) { put(out, comps, source(x), paint); });
}

Pixel colourPixel(const std::uint8_t* rgb) {
  Pixel p{};
  std::memcpy(p.level, rgb, 3);
  std::memcpy(p.colour, rgb, 3);
  return p;
}

// A colour pattern is drawn in its own colours: the foreground and
// background colours tint only 1-bit patterns, so the modes see black and
// white for them.
CanvasPaint untinted(const CanvasPaint& paint) {
  CanvasPaint own = paint;
  std::memset(own.fg, 0x00, 3);
  std::memset(own.bg, 0xFF, 3);
  return own;
}

// a mod b for b > 0, in [0, b) for negative a too.
std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

// srcCopy of a 1-bit pattern or one colour, the common fill, without a mode
// per pixel: each covered pixel takes the foreground or background colour
// (a colour pattern's own colour), all its components at once.
void copyPatternPixels(Canvas* canvas, std::int32_t y, std::int32_t from, std::int32_t to, std::uint8_t patternRow,
                       std::int32_t shift, const std::uint8_t* set, const std::uint8_t* clear) {
  const std::size_t comps = canvas->comps;
  forEachCovered(canvas, y, from, to, [&](std::uint8_t* out, std::int32_t x) {
    const bool on = ((patternRow >> (7 - (static_cast<std::uint32_t>(x + shift) & 7u))) & 1) != 0;
    std::memcpy(out, on ? set : clear, comps);
  });
}

} // namespace

void canvasPaintPatternRow(Canvas* canvas, const std::uint8_t bits[8], const std::uint8_t* rgb, std::int32_t dx,
                           std::int32_t dy, std::int32_t y, std::int32_t from, std::int32_t to, const CanvasPaint& paint) {
  if (paint.mode == canvasSrcCopy) {
    // A grey canvas keeps the first component, as every mode leaves it.
    const std::uint8_t* set = rgb != nullptr ? rgb : paint.fg;
    const std::uint8_t* clear = rgb != nullptr ? rgb : paint.bg;
    copyPatternPixels(canvas, y, from, to, rgb != nullptr ? 0xFF : bits[static_cast<std::uint32_t>(y + dy) & 7u], dx,
                      set, clear);
    return;
  }
  if (rgb != nullptr) {
    const Pixel p = colourPixel(rgb);
    paintPatternPixels(canvas, y, from, to, untinted(paint), [&](std::int32_t) { return p; });
    return;
  }
  const std::uint8_t patternRow = bits[static_cast<std::uint32_t>(y + dy) & 7u];
  paintPatternPixels(canvas, y, from, to, paint, [&](std::int32_t x) {
    const bool set = ((patternRow >> (7 - (static_cast<std::uint32_t>(x + dx) & 7u))) & 1) != 0;
    Pixel p{};
    for (int c = 0; c < 3; ++c) {
      p.level[c] = set ? 0 : 255;
      p.colour[c] = set ? paint.fg[c] : paint.bg[c];
    }
    return p;
  });
}

void canvasPaintTileRow(Canvas* canvas, const std::uint8_t* rgb, std::int32_t tileWidth, std::int32_t tileHeight,
                        std::int32_t dx, std::int32_t dy, std::int32_t y, std::int32_t from, std::int32_t to,
                        const CanvasPaint& paint) {
  if (rgb == nullptr || tileWidth <= 0 || tileHeight <= 0) {
    return;
  }
  const std::uint8_t* const tileRow =
      rgb + static_cast<std::size_t>(floorMod(std::int64_t{y} + dy, tileHeight)) * static_cast<std::size_t>(tileWidth) * 3;
  paintPatternPixels(canvas, y, from, to, untinted(paint), [&](std::int32_t x) {
    return colourPixel(tileRow + static_cast<std::size_t>(floorMod(std::int64_t{x} + dx, tileWidth)) * 3);
  });
}

void canvasPaintRow(Canvas* canvas, const CanvasSourceRow& row, const CanvasRect& src, const CanvasRect& dst,
                    std::int32_t y, const CanvasPaint& paint) {
  const CanvasRect& f = canvas->frame;
  if (y < f.top || y >= f.bottom || src.width() <= 0 || dst.width() <= 0) {
    return;
  }
  // Only the columns of dst inside the frame are looked at: a record costs
  // its own width, not the canvas's.
  std::int32_t from = 0;
  std::int32_t to = 0;
  if (!canvasColumnsOf(canvas, dst, &from, &to)) {
    return;
  }
  const std::int64_t sw = src.width();
  const std::int64_t dw = dst.width();
  const std::size_t comps = canvas->comps;
  std::uint8_t* const line =
      canvas->pixels + static_cast<std::size_t>(y - f.top) * static_cast<std::size_t>(canvas->width) * comps;
  const bool indices = comps == 1 && row.form == CanvasSourceForm::indices;
  // srcCopy in black on white, the common case, takes each source level as
  // it stands, without a mode per component.
  const bool plain = paint.mode == canvasSrcCopy && paint.fg[0] == 0 && paint.fg[1] == 0 && paint.fg[2] == 0 &&
                     paint.bg[0] == 0xFF && paint.bg[1] == 0xFF && paint.bg[2] == 0xFF;
  // Source x for destination x is src.left + floor((x - dst.left) * sw / dw),
  // stepped along the row: a whole part and a remainder in [0, dw).
  const std::int64_t start = std::int64_t{f.left + from - dst.left} * sw;
  std::int64_t k = src.left + floorDiv(start, dw) - row.left;
  std::int64_t remainder = start - floorDiv(start, dw) * dw;
  const std::int64_t wholeStep = sw / dw;
  const std::int64_t partStep = sw % dw;
  for (std::int32_t i = from; i < to; ++i) {
    if (canvas->cover[i] != 0 && k >= 0 && k < row.pixels) {
      std::uint8_t* out = line + static_cast<std::size_t>(i) * comps;
      if (indices) {
        *out = row.row[k];
      } else if (plain) {
        std::memcpy(out, fetch(row, static_cast<std::uint32_t>(k), paint).level, comps);
      } else {
        put(out, comps, fetch(row, static_cast<std::uint32_t>(k), paint), paint);
      }
    }
    k += wholeStep;
    remainder += partStep;
    if (remainder >= dw) {
      remainder -= dw;
      ++k;
    }
  }
}
