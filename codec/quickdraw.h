// QuickDraw's rules as the composition follows them: HiliteMode's hold on
// the mode a shape is drawn in (the walker gives each verb's pattern and
// mode), text's style and mode, where a QuickTime
// record's matrix places its picture and what of it the frame shows, and
// the cost model that bounds what a picture may make the drawing do. The
// scan (compose_scan.cpp) and the painter (compose_draw.cpp) share them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "canvas/canvas.h"
#include "codec/codec.h"
#include "pict/framing.h"
#include "pict/header_reader.h"
#include "pict/walker.h"
#include "text/typeface.h"

namespace codec {

inline CanvasRect canvasRect(const PictRect& r) { return {r.top, r.left, r.bottom, r.right}; }

// A rectangle of the drawing's coordinates in the frame's: Origin moved it.
inline CanvasRect shifted(const CanvasRect& r, const PictWalkState& st) {
  return {r.top - st.originV, r.left - st.originH, r.bottom - st.originV, r.right - st.originH};
}

inline CanvasRect shifted(const PictRect& r, const PictWalkState& st) { return shifted(canvasRect(r), st); }

inline bool blackOnWhite(const PictWalkState& st) {
  return st.fg[0] == 0 && st.fg[1] == 0 && st.fg[2] == 0 && st.bg[0] == 0xFF && st.bg[1] == 0xFF &&
         st.bg[2] == 0xFF;
}

// Where a QuickTime record's image goes: its matrix's scale and
// translation. Skews and perspective are no placement this reader draws.
inline bool placement(const PictQuickTimeImage& image, PictRect* dst) {
  const auto fixed = [&](int i) { return image.matrix[i]; };
  if (fixed(1) != 0 || fixed(2) != 0 || fixed(3) != 0 || fixed(5) != 0 || fixed(8) != 0x40000000 ||
      fixed(0) <= 0 || fixed(4) <= 0 || image.width <= 0 || image.height <= 0) {
    return false;
  }
  const auto round = [](std::int64_t v) { return static_cast<std::int32_t>((v + 0x8000) >> 16); };
  const std::int64_t tx = fixed(6);
  const std::int64_t ty = fixed(7);
  dst->left = round(tx);
  dst->top = round(ty);
  dst->right = round(tx + std::int64_t{fixed(0)} * image.width);
  dst->bottom = round(ty + std::int64_t{fixed(4)} * image.height);
  return dst->right - dst->left > 0 && dst->bottom - dst->top > 0 && dst->left >= -0x8000 &&
         dst->right <= 0x7FFF && dst->top >= -0x8000 && dst->bottom <= 0x7FFF;
}

// The part of a QuickTime record's picture that can show: the columns and
// rows whose pixels land in the frame at the record's place (the canvas
// stretches a destination pixel x from source column
// floor((x - dst.left) * width / dst.width), and rows alike). Empty when
// none does. The record's raster holds this window alone.
struct QtVisible {
  std::int32_t left, top, right, bottom;
  std::uint64_t pixels() const { return std::uint64_t(right - left) * std::uint64_t(bottom - top); }
  // A window of more than 16 MiB is decoded band by band, all of the data
  // read again for each, so that a record over a large frame costs a band
  // beside the canvas, not a second frame.
  static constexpr std::uint64_t kBandBytes = std::uint64_t{16} << 20;
  std::int32_t bandRows() const {
    const std::uint64_t row = 3 * std::uint64_t(right - left);
    const std::int32_t rows = bottom - top;
    return row == 0 || row * std::uint64_t(rows) <= kBandBytes
               ? rows
               : static_cast<std::int32_t>(std::max<std::uint64_t>(1, kBandBytes / row));
  }
  std::uint64_t bandBytes() const { return 3 * std::uint64_t(right - left) * std::uint64_t(bandRows()); }
};

inline QtVisible qtVisible(const PictQuickTimeImage& image, const PictRect& dst, const PictWalkState& st) {
  const CanvasRect d = shifted(dst, st);
  const CanvasRect f = canvasRect(st.frame);
  const auto span = [](std::int64_t at, std::int64_t end, std::int64_t from, std::int64_t to, std::int64_t source,
                       std::int32_t* first, std::int32_t* last) {
    const std::int64_t a = std::max(at, from), b = std::min(end, to);
    if (a >= b) {
      return false;
    }
    *first = static_cast<std::int32_t>((a - at) * source / (end - at));
    *last = static_cast<std::int32_t>((b - 1 - at) * source / (end - at) + 1);
    return true;
  };
  QtVisible v{};
  if (!span(d.left, d.right, f.left, f.right, image.width, &v.left, &v.right) ||
      !span(d.top, d.bottom, f.top, f.bottom, image.height, &v.top, &v.bottom)) {
    return QtVisible{};
  }
  return v;
}


// The mode a line or shape is drawn in: under HiliteMode what would invert
// highlights instead.
inline std::uint16_t drawModeOf(std::uint16_t mode, const PictWalkState& st) {
  return st.hilite && (mode == 10 || mode == 2) ? std::uint16_t{canvasHilite} : mode;
}

inline void setPaintColours(CanvasPaint* paint, const PictWalkState& st) {
  std::memcpy(paint->fg, st.fg, 3);
  std::memcpy(paint->bg, st.bg, 3);
  std::memcpy(paint->op, st.op, sizeof paint->op);
  std::memcpy(paint->hilite, st.hiliteRgb, 3);
}


// The largest colour table an image description holds: 256 entries.
constexpr std::uint32_t kQtTableBytes = 8 + 256 * 8;

// The drawing's cost, in units of roughly a nanosecond of drawing: each row
// a shape, record or glyph is drawn into, each pixel a record puts through
// its stretch and mode, each pixel a pattern puts, each pixel of a glyph
// made (FreeType's rendering, the outline's halo), and each point a region
// walks. The scan counts what it can see ahead; the drawing counts what it
// does, so that no picture works past its budget whatever the scan missed.
constexpr std::uint64_t kRowWork = 16;
constexpr std::uint64_t kRecordPixelWork = 8;
constexpr std::uint64_t kPatternPixelWork = 2;
constexpr std::uint64_t kGlyphPixelWork = 2;

// What a picture may cost to draw: room for several hundred passes over
// its frame (the heaviest real drawings are gradients of hundreds of
// polygons painted over the whole frame) and plenty for each byte of its
// stream, never more than a couple of seconds' drawing.
inline std::uint64_t drawingBudget(std::uint64_t framePixels, std::uint64_t streamBytes) {
  return std::min<std::uint64_t>(kPictMaxComposeWork, (std::uint64_t{64} << 20) + 1024 * framePixels + 4096 * streamBytes);
}

// The host is given its turn to stop every so much work: some 30 ms.
constexpr std::uint64_t kTurnWork = std::uint64_t{32} << 20;

// Where a line drawn with the pen lies: its path's box, and the pen hanging
// below and right of its far corner.
inline CanvasRect lineBox(std::int32_t v0, std::int32_t h0, std::int32_t v1, std::int32_t h1, const PictWalkState& st) {
  return {std::min(v0, v1), std::min(h0, h1), std::max(v0, v1) + std::max(st.penHeight, 0),
          std::max(h0, h1) + std::max(st.penWidth, 0)};
}

// Pixels of the box, in the drawing's coordinates, that fall in the frame.
inline std::uint64_t areaIn(const CanvasRect& box, const PictWalkState& st) {
  const std::int64_t top = std::max<std::int64_t>(box.top - st.originV, st.frame.top);
  const std::int64_t bottom = std::min<std::int64_t>(box.bottom - st.originV, st.frame.bottom);
  const std::int64_t left = std::max<std::int64_t>(box.left - st.originH, st.frame.left);
  const std::int64_t right = std::min<std::int64_t>(box.right - st.originH, st.frame.right);
  return top < bottom && left < right ? static_cast<std::uint64_t>((bottom - top) * (right - left)) : 0;
}

// Rows of the box, in the drawing's coordinates, that fall in the frame.
inline std::uint64_t rowsIn(const CanvasRect& box, const PictWalkState& st) {
  const std::int64_t top = std::max<std::int64_t>(box.top - st.originV, st.frame.top);
  const std::int64_t bottom = std::min<std::int64_t>(box.bottom - st.originV, st.frame.bottom);
  return top < bottom ? static_cast<std::uint64_t>(bottom - top) : 0;
}

// What drawing a box costs: its rows and its pixels at a pixel's weight.
inline std::uint64_t boxWork(const CanvasRect& box, const PictWalkState& st, std::uint64_t pixelWork) {
  return kRowWork * rowsIn(box, st) + pixelWork * areaIn(box, st);
}



// TxRatio, kept to what glyphs are made at.
struct TextStyle {
  std::uint32_t family;
  std::uint32_t face; // textBold, textItalic
  std::int32_t width, height;
};

inline TextStyle textStyleOf(const PictWalkState& st) {
  const std::int32_t size = st.size > 0 ? st.size : 12;
  const auto scaled = [size](std::int32_t numerator, std::int32_t denominator) {
    const std::int64_t v = numerator > 0 && denominator > 0 ? std::int64_t{size} * numerator / denominator : size;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 1, kTextMaxPixels));
  };
  TextStyle t{};
  t.family = pictFontFamily(st);
  t.face = ((st.face & pictFaceBold) != 0 ? std::uint32_t{textBold} : 0u) |
           ((st.face & pictFaceItalic) != 0 ? std::uint32_t{textItalic} : 0u);
  t.width = scaled(st.ratio[1], st.ratio[3]);
  t.height = scaled(st.ratio[0], st.ratio[2]);
  return t;
}

// The mode text is drawn in: grayishTextOr, the dimmed text of disabled
// items, as srcOr.
inline std::uint16_t textModeOf(const PictWalkState& st) {
  if (st.hilite && (st.textMode == 2 || st.textMode == 10)) {
    return canvasHilite;
  }
  return st.textMode == 49 ? std::uint16_t{canvasSrcOr} : canvasModeOf(st.textMode);
}

// Whether a drawing in this mode, in black on white, stays black and white.
inline bool bilevelMode(std::uint16_t mode, const PictWalkState& st) {
  const bool blackHilite = st.hiliteRgb[0] == 0 && st.hiliteRgb[1] == 0 && st.hiliteRgb[2] == 0;
  return mode <= canvasNotSrcBic || mode == canvasTransparent || (mode == canvasHilite && blackHilite);
}

inline bool fontsLent(const PictDecodeBlock* b) {
  return b->font != nullptr && b->memAlloc != nullptr && b->memFree != nullptr;
}

// The colour table an image description holds after its 86 bytes, where
// it says it has one (clutID 0) and it is in the window at hand: entries
// past 256 are never indexed.
inline void qtTableOf(const PictQuickTimeImage& image, const std::uint8_t* record, std::uint32_t window,
               const std::uint8_t** table, std::uint32_t* bytes) {
  const std::uint64_t at = image.tableOffset;
  const std::uint32_t held = std::min(image.tableBytes, kQtTableBytes);
  const bool has = held >= 8 && at + held <= window;
  *table = has ? record + static_cast<std::size_t>(at) : nullptr;
  *bytes = has ? held : 0;
}

} // namespace codec
