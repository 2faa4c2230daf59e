// QuickDraw's shapes, row by row: which pixels of a row a rectangle, an
// oval, a rounded rectangle, a wedge of an oval, a polygon or a pen's line
// covers, as QuickDraw's drawing would set them. The shapes know no pixels
// and no modes: they clear what lies outside them from a row's cover, as
// the regions do (canvas/region.h), and the canvas paints what is left.
//
// Coordinates are QuickDraw's: the grid lines between pixels, pixel (x, y)
// the one right of and below point (x, y). A rectangle covers the pixels
// whose points lie inside it: left <= x < right, top <= y < bottom.
#pragma once

#include <cstdint>

#include "canvas/region.h"

enum class CanvasShapeKind : std::uint8_t {
  rect,      // `rect`
  oval,      // the oval inscribed in `rect`
  roundRect, // `rect` with corners of the oval ovalWidth x ovalHeight
  wedge,     // the wedge of the oval in `rect` from startAngle over arcAngle
  polygon,   // `points`, painted by the even-odd rule
  line,      // the pen, penWidth x penHeight, hung below and right of the
             // path from (h0, v0) to (h1, v1), swept along it
};

struct CanvasShape {
  CanvasShapeKind kind;
  CanvasRect rect;
  std::int32_t ovalWidth, ovalHeight;
  // Degrees, clockwise from 12 o'clock, in the rectangle's own proportions
  // (45 is the rectangle's corner direction, not the circle's); a negative
  // arcAngle goes anticlockwise.
  std::int32_t startAngle, arcAngle;
  const std::int16_t* points; // polygon: pointCount (v, h) pairs, as a picture stores them
  std::uint32_t pointCount;
  std::int32_t h0, v0, h1, v1;
  std::int32_t penWidth, penHeight;
};

// Clears the bytes of cover (the row's pixels from x = left, width of them)
// of row y whose pixels the shape does not cover.
void canvasShapeClipRow(const CanvasShape& shape, std::int32_t y, std::int32_t left, std::int32_t width,
                        std::uint8_t* cover);

// The same for the shape's frame drawn with a pen of penWidth x penHeight:
// what the shape covers and the shape inset by the pen (penWidth from left
// and right, penHeight from top and bottom) does not. A rectangle's frame
// lies inside it. A wedge's frame is its arc only. Lines and polygons have
// no frame of their own (a polygon is framed by lines along its edges).
void canvasShapeFrameClipRow(const CanvasShape& shape, std::int32_t penWidth, std::int32_t penHeight, std::int32_t y,
                             std::int32_t left, std::int32_t width, std::uint8_t* cover);
