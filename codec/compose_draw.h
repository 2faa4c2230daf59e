// The painter of composed pictures: every record, QuickTime picture, shape
// and piece of text of the stream drawn on the canvas, in the frame's
// coordinates and within the Clip region, its work charged against the
// picture's budget. Its records, QuickTime pictures and shapes are in
// compose_draw.cpp, its text (the glyphs, their halos, the underline) in
// compose_text.cpp; both see the canvas through the block's layout.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "canvas/canvas.h"
#include "canvas/shapes.h"
#include "codec/embedded.h"
#include "codec/block_palette.h"
#include "codec/quickdraw.h"
#include "pict/walker.h"
#include "text/typeface.h"

namespace codec {

class DrawPainter final : public PictVisitor {
public:
  DrawPainter(PictDecodeBlock* b, Canvas canvas) : b_(b), layout_(b->state->canvas), canvas_(canvas) {
    const VexlorJpegAllocator memory = jpegAllocator(b);
    textBegin(&text_, {memory.alloc, memory.release, memory.context}, fontOf, b);
  }
  DrawPainter(const DrawPainter&) = delete;
  DrawPainter& operator=(const DrawPainter&) = delete;
  ~DrawPainter() { textClose(&text_); }

  // Text: each character's glyph at the pen, in the text mode and the
  // foreground colour, the pen moved by its advance and the extra spacing.
  PictStatus text(const PictTextOp& t, const PictWalkState& st, std::int32_t* advance) override;
  PictStatus clip(std::span<const std::uint8_t> region, const PictWalkState&) override;
  PictStatus record(const PictRecordOp& op, const PictWalkState& st) override;
  PictStatus quickTime(const PictQuickTimeOp& op, const PictWalkState& st) override;
  PictStatus line(const PictLineOp& d, const PictWalkState& st) override;
  PictStatus shape(const PictShapeOp& d, const PictWalkState& st) override;

  bool overBudget() const { return overBudget_; }

private:
  struct Places {
    CanvasRect src;
    CanvasRect dst;
    CanvasPaint paint;
    std::int32_t dx, dy; // from the canvas's coordinates to the regions'
    bool clip, mask;
    CanvasRegionRows clipRows, maskRows;
    std::uint64_t visited; // the regions' points charged so far
  };

  // A part of the canvas buffer, bounded by its own bytes.
  std::span<std::uint8_t> part(const PictCanvasPart& p) { return {b_->canvas + p.at, p.bytes}; }
  // Starts a region's row walker over the points a part holds.
  void rowsBegin(CanvasRegionRows* rows, const CanvasRegion& region, const PictCanvasPart& points) {
    canvasRegionRowsBegin(rows, region, reinterpret_cast<std::int16_t*>(b_->canvas + points.at), points.bytes / 2);
  }

  // A QuickTime record's decoded rows, drawn where its matrix places them.
  struct RowsDrawn {
    DrawPainter* painter;
    Places places;
    Palette palette;
    std::int32_t left, width; // the rows' first column and their pixels
  };

  static bool drawRows(void* context, const std::uint8_t* rgb, std::int32_t top, std::int32_t count);
  // A QuickTime record of a codec other than JPEG: its data read whole,
  // decoded into the raster (white where the data draws nothing), the
  // raster drawn at the record's place.
  PictStatus decoded(const PictQuickTimeOp& op, const PictRect& dst, const CanvasRegion* mask,
                     const PictWalkState& st);

  static TextFontFile fontOf(void* context, std::uint32_t family, std::uint32_t face);
  PictStatus glyph(const TextGlyph& g, std::int32_t left, std::int32_t top, std::uint32_t halo, std::uint16_t mode,
                   const PictWalkState& st);
  void underline(std::int64_t fromX, std::int64_t toX, std::int32_t baseline, std::int32_t em, std::uint16_t mode,
                 const PictWalkState& st);

  PictStatus framePolygon(const CanvasShape& poly, const PictWalkState& st);
  // How a shape is painted: framed (its outline in the pen) or filled, in
  // a pattern (none: black) and a QuickDraw mode.
  struct Ink {
    bool frame;
    const PictPattern* pattern;
    std::uint16_t mode;
  };
  PictStatus fill(const CanvasShape& shape, bool region, const Ink& ink, const CanvasRect& box, const PictWalkState& st);
  Places begin(const PictRect& src, const CanvasRect& dst, std::uint16_t mode, const PictWalkState& st,
               const CanvasRegion* mask);
  bool paint(Places& p, const CanvasSourceRow& row, std::int32_t sy);


  // Counts the drawing's work: false once it passes the picture's budget,
  // or when the host, given its turn every kTurnWork units (a drawing of
  // many large shapes may take a while before its first band), says stop.
  bool charge(std::uint64_t units) {
    work_ += units;
    if (work_ > layout_.workBudget) {
      overBudget_ = true;
    }
    if (overBudget_ || stopped_) {
      return false;
    }
    if (work_ >= nextTurn_) {
      nextTurn_ = work_ + kTurnWork;
      stopped_ = waitBlock(b_) == 0;
    }
    return !stopped_;
  }

  PictDecodeBlock* b_;
  const PictCanvasLayout& layout_;
  Canvas canvas_;
  CanvasRegion clip_{};
  bool clipSet_ = false;
  // The last polygon's and region's bytes, held in their parts, for the
  // "same" opcodes (the walker resolves the other shapes' rectangles).
  std::uint32_t polyBytes_ = 0;
  std::uint32_t rgnBytes_ = 0;
  std::uint64_t work_ = 0;
  std::uint64_t nextTurn_ = kTurnWork;
  bool overBudget_ = false;
  bool stopped_ = false;
  CanvasRegion region_{};
  // A polygon's points, read out of the stream's big-endian words: at most
  // as many as its size word can count.
  static constexpr std::uint32_t kMaxPoints = (0x7FFF - 10) / 4;
  std::array<std::int16_t, 2 * kMaxPoints> points_{};
  // One row of a glyph (or its halo) as bits.
  static constexpr std::int32_t kGlyphRowPixels = 4096;
  std::array<std::uint8_t, kGlyphRowPixels / 8 + 1> glyphRow_{};
  TextEngine text_{};
};

} // namespace codec
