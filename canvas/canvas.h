// The canvas: the picture's frame as pixels, on which records are drawn as
// QuickDraw's CopyBits draws them, and from which the rows are delivered.
//
// It knows no opcodes. A caller gives it a source row at a time, with where
// the record's srcRect (in the record's bounds coordinates) goes in the
// picture (its dstRect), the transfer mode and colours, and the rows' cover
// (which pixels the Clip and mask regions let through). Stretching is
// nearest-neighbour in both directions, as CopyBits does it: destination
// pixel x takes source pixel src.left + floor((x - dst.left) * srcW / dstW).
//
// Pixels are 3 bytes (red, green, blue) or 1 byte: grey levels for a picture
// of black and white records only, or colour indices for one indexed record
// that covers the frame. The canvas starts white, QuickDraw's background
// (index 0 for indices, as the record's table then says).
//
// The memory is the caller's: pixels of width x height x comps bytes and a
// cover row of width bytes.
#pragma once

#include <cstdint>

#include "canvas/region.h"

struct Canvas {
  std::uint8_t* pixels;
  std::uint8_t* cover; // width bytes: 1 where the row being drawn may change
  std::int32_t width;
  std::int32_t height;
  std::uint8_t comps;  // 3 or 1
  CanvasRect frame;    // the picture's coordinates of the canvas
};

enum class CanvasSourceForm : std::uint8_t {
  bits,    // 1 bit a pixel, high bit first: set is the foreground colour
  indices, // 1 byte a pixel, through the record's colour table
  planes,  // red, green and blue planes of planeWidth bytes each
  rgb,     // red, green, blue triplets
  grey,    // 1 byte a pixel, a grey level
};

struct CanvasSourceRow {
  CanvasSourceForm form;
  const std::uint8_t* row;
  std::int32_t left;          // the bounds' x of the row's first pixel
  std::uint32_t pixels;       // pixels the row holds
  std::uint32_t planeWidth;   // planes: each plane's length
  const std::uint8_t* red;    // indices: 256-entry planes
  const std::uint8_t* green;
  const std::uint8_t* blue;
};

// Transfer modes (the dither flag, 64, drawn without dithering).
enum : std::uint16_t {
  canvasSrcCopy = 0,
  canvasSrcOr = 1,
  canvasSrcXor = 2,
  canvasSrcBic = 3,
  canvasNotSrcCopy = 4,
  canvasNotSrcOr = 5,
  canvasNotSrcXor = 6,
  canvasNotSrcBic = 7,
  canvasBlend = 32,
  canvasAddPin = 33,
  canvasAddOver = 34,
  canvasSubPin = 35,
  canvasTransparent = 36,
  canvasAdMax = 37,
  canvasSubOver = 38,
  canvasAdMin = 39,
  // Highlighting: where the source is set, the background colour and the
  // highlight colour trade places; every other colour stays.
  canvasHilite = 50,
  canvasDitherFlag = 64,
};

struct CanvasPaint {
  std::uint16_t mode;
  std::uint8_t fg[3];    // foreground, background: red, green, blue
  std::uint8_t bg[3];
  std::uint16_t op[3];   // OpColor, 16 bits a component: blend's weight, the pins
  std::uint8_t hilite[3]; // the highlight colour
};

// The paint QuickDraw starts with: srcCopy, black on white, OpColor and
// the highlight colour black.
CanvasPaint canvasDefaultPaint();

// The mode a record's mode word draws with: the dither flag dropped, and the
// modes without a rule of their own (hilite, grayishTextOr, ...) as srcCopy.
std::uint16_t canvasModeOf(std::uint16_t modeWord);

// Fills the canvas white (index 0 with one byte a pixel and indices).
void canvasClear(Canvas* canvas, bool indices);

// The destination rows [*first, *last) that source row sy (in the bounds'
// coordinates) is drawn into, before clipping.
void canvasRowsOf(const CanvasRect& src, const CanvasRect& dst, std::int32_t sy, std::int32_t* first,
                  std::int32_t* last);

// The columns of dst inside the frame, counted from the frame's left:
// [*from, *to); false when there are none. What a record's row is drawn
// into, and all of the cover it looks at.
bool canvasColumnsOf(const Canvas* canvas, const CanvasRect& dst, std::int32_t* from, std::int32_t* to);

// Sets the cover for destination row y of dst: 1 inside dst and the frame.
// The caller then clears what its regions leave out (canvasRegionClipRow
// with the frame's left and width).
void canvasCoverRow(Canvas* canvas, const CanvasRect& dst);

// Draws source row `row` into destination row y, wherever the cover is set
// in dst's columns (the cover elsewhere is not looked at).
void canvasPaintRow(Canvas* canvas, const CanvasSourceRow& row, const CanvasRect& src, const CanvasRect& dst,
                    std::int32_t y, const CanvasPaint& paint);

// Paints row y's pixels from..to - 1 (counted from the frame's left),
// wherever the cover is set, with a pattern: 8 rows of 8 bits
// (set: the foreground colour), or with `rgb` one colour where it is not
// null, untinted by the foreground and background colours. The pattern's pixel (0, 0) falls on every point whose coordinates
// plus (dx, dy) are multiples of 8: the pattern is aligned to the drawing's
// own coordinates, not to the shape.
void canvasPaintPatternRow(Canvas* canvas, const std::uint8_t bits[8], const std::uint8_t* rgb, std::int32_t dx,
                           std::int32_t dy, std::int32_t y, std::int32_t from, std::int32_t to, const CanvasPaint& paint);

// The same with a colour tile of tileWidth x tileHeight pixels (`rgb`: rows
// of tileWidth red, green, blue triplets, back to back): the tile's pixel
// (0, 0) falls on every point whose coordinates plus (dx, dy) are multiples
// of the tile's sides, negative coordinates included, and each pixel takes
// the tile's colour there, untinted as canvasPaintPatternRow's `rgb` colour
// is. A null tile or a side under 1 paints nothing.
void canvasPaintTileRow(Canvas* canvas, const std::uint8_t* rgb, std::int32_t tileWidth, std::int32_t tileHeight,
                        std::int32_t dx, std::int32_t dy, std::int32_t y, std::int32_t from, std::int32_t to,
                        const CanvasPaint& paint);

// One pixel of a mode, on one component: source s (its level: 0 black, 255
// white), source colour sc (what the arithmetic modes take: for 1-bit
// sources the foreground or background), destination d, the colours' same
// component. Transparent is decided on the whole pixel, not here.
std::uint8_t canvasModeComponent(std::uint16_t mode, std::uint8_t s, std::uint8_t sc, std::uint8_t d,
                                 std::uint8_t fg, std::uint8_t bg, std::uint16_t op);
