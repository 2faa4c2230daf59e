// The header call's scan of a composed picture: the walker plays the whole
// stream once to measure it, whether its bands stream as they stand, else
// the kind to deliver, the canvas it needs laid out part by part, and what
// drawing it will cost.
#include <algorithm>
#include <cstring>

#include "canvas/canvas.h"
#include "canvas/shapes.h"
#include "codec/block_palette.h"
#include "codec/compose.h"
#include "codec/quickdraw.h"
#include "codec/work_stream.h"
#include "codecs/qt_decode.h"
#include "codecs/registry.h"
#include "pict/framing.h"
#include "pict/header_reader.h"
#include "pict/walker.h"

namespace codec {
namespace {

// A record's colour i, as the walker parsed its table.
std::uint8_t tableColour(const PictPixelRecord& rec, std::uint32_t i, int c) {
  const std::uint8_t* planes[3] = {rec.rows.redPlane, rec.rows.greenPlane, rec.rows.bluePlane};
  return planes[c][i];
}

// What the scan learns.
class ScanPainter final : public PictVisitor {
public:
  explicit ScanPainter(PictDecodeBlock* b) : b_(b) {
    const PictImageInfo& first = b->state->info;
    bands_ = first.kind >= pictKindBilevel && first.kind <= pictKindDirect;
  }

  PictStatus clip(std::span<const std::uint8_t> region, const PictWalkState& st) override {
    const auto bytes = static_cast<std::uint32_t>(region.size());
    CanvasRegion r{};
    if (!canvasReadRegion(region.data(), bytes, &r)) {
      return pictErrHdrDamaged;
    }
    clipBytes = std::max(clipBytes, bytes);
    const CanvasRect box = shifted(r.bbox, st);
    clipCovers_ = canvasRegionIsRect(r) && canvasContains(box, canvasRect(st.frame));
    return pictOk;
  }

  PictStatus record(const PictRecordOp& op, const PictWalkState& st) override {
    const PictPixelRecord& rec = op.rec;
    checkBand(rec, st, op.at);
    work += boxWork(canvasRect(rec.dst), st, kRecordPixelWork);
    const PictImageInfo& rows = rec.rows;
    bilevel = bilevel && rows.kind == pictKindBilevel && blackOnWhite(st) &&
              (canvasModeOf(rec.mode) <= canvasNotSrcBic || canvasModeOf(rec.mode) == canvasTransparent);
    if (records == 0) {
      indexed = rows.kind == pictKindIndexed && canvasModeOf(rec.mode) == canvasSrcCopy && blackOnWhite(st) &&
                clipCovers_ && canvasContains(shifted(rec.dst, st), canvasRect(st.frame)) &&
                rec.src.left >= rec.bounds.left && rec.src.right <= rec.bounds.right &&
                rec.src.top >= rec.bounds.top && rec.src.bottom <= rec.bounds.bottom &&
                rec.src.right > rec.src.left && rec.src.bottom > rec.src.top &&
                (op.mask.empty() || maskCovers(op.mask.data(), rec.maskBytes, st));
      if (rows.kind == pictKindIndexed) {
        // The first record's table is the picture's if it alone is drawn.
        for (std::uint32_t i = 0; i < rec.ctEntries; ++i) {
          for (int c = 0; c < 3; ++c) {
            *paletteEntry(b_, i, c) = tableColour(rec, i, c);
          }
        }
      }
    }
    ++records;
    maskBytes = std::max(maskBytes, rec.maskBytes);
    if (rows.rowForm != pictRowsAsStored) {
      storedBytes = std::max(storedBytes, rows.storedRowBytes);
    }
    rowBytes = std::max(rowBytes, rows.rowBytes);
    return pictOk;
  }

  PictStatus quickTime(const PictQuickTimeOp& op, const PictWalkState& st) override {
    const PictQuickTimeImage& image = op.image;
    const std::uint8_t* record = op.record.data();
    const auto window = static_cast<std::uint32_t>(op.record.size());
    const QtCodec* codec = qtCodecOf(image.codec);
    if (codec == nullptr) {
      return pictErrQuickTimeCodec;
    }
    PictRect dst{};
    if (!placement(image, &dst)) {
      return pictErrPixelForm;
    }
    bands_ = false;
    // Its mask region, whole and in the window, is held on the canvas's
    // side as a region record's is.
    if (image.maskBytes != 0) {
      if (std::uint64_t{image.maskOffset} + image.maskBytes > window ||
          !pictRegionWhole(record + image.maskOffset, image.maskBytes)) {
        return pictErrHdrDamaged;
      }
      maskBytes = std::max(maskBytes, image.maskBytes);
    }
    // The colours its pixels can take, from its description or the data's
    // own header in the window.
    QtSource source{};
    source.depth = image.depth;
    qtTableOf(image, record, window, &source.colourTable, &source.colourTableBytes);
    if (image.dataOffset < window) {
      source.data = record + image.dataOffset;
      source.bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(image.dataBytes, window - image.dataOffset));
    }
    QtPalette colours{};
    const bool known = qtPaletteOf(image.codec, source, &colours);
    const bool blackAndWhite = known && qtPaletteBlackAndWhite(colours);
    const std::uint16_t mode = image.mode;
    bilevel = bilevel && blackAndWhite && canvasModeOf(mode) == canvasSrcCopy;
    if (records == 0) {
      // One record of indices over the whole frame comes as indexed, with
      // its colours (of black and white alone, as bilevel).
      indexed = known && !blackAndWhite && canvasModeOf(mode) == canvasSrcCopy && blackOnWhite(st) && clipCovers_ &&
                canvasContains(shifted(dst, st), canvasRect(st.frame)) &&
                (image.maskBytes == 0 || maskCovers(record + image.maskOffset, image.maskBytes, st));
      if (indexed) {
        for (std::uint32_t i = 0; i < pict::kPlaneEntries; ++i) {
          for (int c = 0; c < 3; ++c) {
            *paletteEntry(b_, i, c) = colours.rgb[i][c];
          }
        }
        rowBytes = std::max(rowBytes, static_cast<std::uint32_t>(image.width));
      }
    }
    ++records;
    work += boxWork(canvasRect(dst), st, kRecordPixelWork);
    if (codec->decoding == QtDecoding::jpeg) {
      jpeg = true;
      rowBytes = std::max(rowBytes, 3u * static_cast<std::uint32_t>(image.width));
    } else {
      // The data is held whole; a PNG's or TIFF's rows are drawn as libpng
      // and libtiff make them, the other codecs' decoded into a raster of
      // their own first.
      // The raster holds only what the frame shows of the picture.
      qtDataBytes = std::max<std::uint64_t>(qtDataBytes, image.dataBytes);
      if (codec->decoding == QtDecoding::rows) {
        work += kPatternPixelWork * std::uint64_t(image.width) * std::uint64_t(image.height);
        rowBytes = std::max(rowBytes, static_cast<std::uint32_t>(image.width));
      } else {
        const QtVisible shown = qtVisible(image, dst, st);
        work += kPatternPixelWork * shown.pixels();
        qtRasterBytes = std::max<std::uint64_t>(qtRasterBytes, shown.bandBytes());
      }
    }
    return pictOk;
  }

  PictStatus text(const PictTextOp& t, const PictWalkState& st, std::int32_t*) override {
    if (!fontsLent(b_)) {
      return pictErrText;
    }
    // Each character made at most an em and a half square, with its
    // outline, and drawn row by row.
    const TextStyle style = textStyleOf(st);
    const std::uint64_t side = std::uint64_t(std::max(style.width, style.height)) * 3 / 2 + 4;
    work += t.count * (kGlyphPixelWork * side * side + kRowWork * side);
    drew = true;
    bands_ = false;
    bilevel = bilevel && blackOnWhite(st) && bilevelMode(textModeOf(st), st);
    return pictOk;
  }

  PictStatus line(const PictLineOp& d, const PictWalkState& st) override {
    work += boxWork(lineBox(d.v0, d.h0, d.v1, d.h1, st), st, kPatternPixelWork);
    drawn(&st.penPat, st.penMode, st);
    return pictOk;
  }

  PictStatus shape(const PictShapeOp& d, const PictWalkState& st) override {
    if (d.verb == PictVerb::none) {
      return pictOk;
    }
    if (d.family == PictFamily::region && d.verb == PictVerb::frame) {
      frameRgn = true;
    }
    if (!d.same && (d.family == PictFamily::polygon || d.family == PictFamily::region)) {
      // The size word counts itself, then the bounding box.
      const std::int32_t size = d.size();
      if (size < 10 || static_cast<std::uint32_t>(size) > d.data.size()) {
        return pictErrHdrDamaged;
      }
      std::uint32_t& most = d.family == PictFamily::polygon ? polyBytes : rgnBytes;
      most = std::max(most, static_cast<std::uint32_t>(size));
    }
    work += shapeCost(d, st);
    drawn(d.pattern, d.mode, st);
    return pictOk;
  }

  // Whether the header reader's first band and all that follow stream as
  // they stand: each later record the framing's band record, right after
  // the rows before it, continuing them down to the frame's bottom.
  bool bandsStream(const PictWalkState& st) const { return bands_ && bandBottom_ == st.frame.bottom; }

  std::uint64_t work = 0; // what drawing the records, shapes and text costs
  std::uint32_t records = 0;
  bool bilevel = true;
  bool indexed = false;
  bool jpeg = false;
  bool drew = false; // a line or a shape
  bool frameRgn = false; // a region framed
  std::uint64_t qtDataBytes = 0;   // the largest QuickTime data decoded here
  std::uint64_t qtRasterBytes = 0; // and its raster
  std::uint32_t polyBytes = 0;
  std::uint32_t rgnBytes = 0;
  std::uint32_t clipBytes = 0;
  std::uint32_t maskBytes = 0;
  std::uint32_t storedBytes = 0;
  std::uint32_t rowBytes = 0;

private:
  // A line or shape drawn: nothing streams, and the picture stays bilevel
  // only where black on white in bits' patterns.
  void drawn(const PictPattern* pattern, std::uint16_t mode, const PictWalkState& st) {
    drew = true;
    bands_ = false;
    bilevel = bilevel && blackOnWhite(st) && (pattern == nullptr || pattern->kind == pictPatternBits) &&
              bilevelMode(canvasModeOf(drawModeOf(mode, st)), st);
  }

  // The pixels a shape will look at: its box's, a polygon's once more for
  // each of its points per row, a framed polygon's each edge's.
  std::uint64_t shapeCost(const PictShapeOp& d, const PictWalkState& st) {
    if (d.family != PictFamily::polygon) {
      return boxWork(canvasRect(d.rect), st, kPatternPixelWork);
    }
    if (!d.same) {
      const std::uint32_t points = d.points();
      const CanvasRect box = canvasRect(pictReadRect(d.data.data() + 2));
      const std::uint64_t rows = static_cast<std::uint64_t>(std::max(0, box.height()));
      polyPaint_ = boxWork(box, st, kPatternPixelWork) + rows * points;
      polyFrame_ = 0;
      for (std::uint32_t i = 0; i + 1 < points; ++i) {
        polyFrame_ += boxWork(lineBox(d.pointV(i), d.pointH(i), d.pointV(i + 1), d.pointH(i + 1), st), st,
                              kPatternPixelWork);
      }
    }
    return d.verb == PictVerb::frame ? polyFrame_ : polyPaint_;
  }

  std::uint64_t polyPaint_ = 0;
  std::uint64_t polyFrame_ = 0;

  bool maskCovers(const std::uint8_t* mask, std::uint32_t bytes, const PictWalkState& st) const {
    CanvasRegion r{};
    if (!canvasReadRegion(mask, bytes, &r) || !canvasRegionIsRect(r)) {
      return false;
    }
    const CanvasRect box = shifted(r.bbox, st);
    return canvasContains(box, canvasRect(st.frame));
  }

  void checkBand(const PictPixelRecord& rec, const PictWalkState& st, std::uint64_t at) {
    if (!bands_) {
      return;
    }
    const PictImageInfo& first = b_->state->info;
    const PictImageInfo& rows = rec.rows;
    if (records == 0) {
      // The header reader's own first record.
      bands_ = at + rec.headerBytes == b_->state->skipBytes;
      bandBottom_ = rec.dst.bottom;
      op_ = rec.op;
      return;
    }
    const std::uint32_t expected = first.kind == pictKindDirect ? pict::kBandRecordDirect
                                   : first.cmpSize == 8          ? pict::kBandRecordIndexed
                                                                 : pict::kBandRecordBitMap;
    bool same = rec.op == op_ && (at == st.pixelsEnd || at == st.pixelsEnd + 1) && rec.headerBytes == expected &&
                rec.maskBytes == 0 && rows.kind == first.kind && rows.rowBytes == first.rowBytes &&
                rows.rowForm == pictRowsAsStored && rows.packed == first.packed &&
                rows.cmpSize == first.cmpSize && rec.bounds == rec.src && rec.src == rec.dst &&
                rec.dst.left == st.frame.left && rec.dst.right == st.frame.right &&
                rec.dst.top == bandBottom_ && canvasModeOf(rec.mode) == canvasSrcCopy;
    if (same && first.kind == pictKindIndexed) {
      for (std::uint32_t i = 0; same && i < rec.ctEntries; ++i) {
        for (int c = 0; c < 3; ++c) {
          same = same && *paletteEntry(b_, i, c) == tableColour(rec, i, c);
        }
      }
    }
    bands_ = same;
    bandBottom_ = rec.dst.bottom;
  }

  PictDecodeBlock* b_;
  bool bands_ = false;
  bool clipCovers_ = true;
  std::int32_t bandBottom_ = 0;
  std::uint16_t op_ = 0;
};

std::uint32_t align8(std::uint64_t n) { return static_cast<std::uint32_t>((n + 7) & ~std::uint64_t{7}); }

} // namespace

PictStatus composeScan(PictDecodeBlock* b) {
  PictPrivateState& s = *b->state;
  WorkStream stream(b);
  ScanPainter scan(b);
  PictWalkState st{};
  if (const PictStatus status = pictWalk(stream, scan, &st); status != pictOk) {
    return status;
  }
  if (scan.records == 0 && !scan.drew) {
    return pictErrPixelOp;
  }
  if (scan.bandsStream(st)) {
    s.run = pictRunRows;
    s.info.walk = 0;
    return pictOk;
  }
  const std::int32_t width = st.frame.width();
  const std::int32_t height = st.frame.height();
  if (width <= 0 || height <= 0 || width > static_cast<std::int32_t>(kPictMaxDimension) ||
      height > static_cast<std::int32_t>(kPictMaxDimension)) {
    return pictErrHdrDamaged;
  }
  const bool indexed = scan.indexed && scan.records == 1 && !scan.drew;
  const bool bilevel = !indexed && scan.bilevel;
  PictCanvasLayout& L = s.canvas;
  L = PictCanvasLayout{};
  L.frameTop = st.frame.top;
  L.frameLeft = st.frame.left;
  L.frameBottom = st.frame.bottom;
  L.frameRight = st.frame.right;
  L.comps = indexed || bilevel ? 1 : 3;
  L.indices = indexed ? 1 : 0;
  const auto w = static_cast<std::uint64_t>(width);
  std::uint64_t at = align8(w * static_cast<std::uint64_t>(height) * L.comps);
  // Each part from where the last ended; a layout past the canvas's limit
  // is refused below, before any part is used.
  const auto place = [&at](PictCanvasPart& part, std::uint64_t bytes) {
    const auto offset = [](std::uint64_t v) {
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
    };
    part.at = offset(at);
    at = std::min<std::uint64_t>(at + align8(bytes), std::uint64_t{1} << 40);
    part.bytes = offset(at) - part.at;
  };
  const auto regionPoints = [](std::uint32_t bytes) {
    return bytes > 10 ? 2u * canvasRegionScratchEntries(bytes) : 0u;
  };
  place(L.cover, w);
  place(L.clip, scan.clipBytes);
  place(L.clipPoints, regionPoints(scan.clipBytes));
  place(L.mask, scan.maskBytes);
  place(L.maskPoints, regionPoints(scan.maskBytes));
  place(L.palette, 3 * pict::kPlaneEntries);
  place(L.stored, scan.storedBytes);
  place(L.row, scan.rowBytes);
  place(L.poly, scan.polyBytes);
  place(L.rgn, scan.rgnBytes);
  place(L.rgnPoints, regionPoints(scan.rgnBytes));
  place(L.rgnFrame, scan.frameRgn ? canvasRegionFrameScratchBytes(scan.rgnBytes, width) : 0);
  place(L.jpegInput, scan.jpeg ? 0x4000 : 0);
  place(L.qtTable, scan.qtDataBytes != 0 ? kQtTableBytes : 0);
  place(L.qtData, scan.qtDataBytes);
  place(L.qtRaster, scan.qtRasterBytes);
  if (at > kPictMaxCanvasBytes) {
    return pictErrCanvasSize;
  }
  const std::uint64_t budget = drawingBudget(w * static_cast<std::uint64_t>(height), stream.offset());
  if (scan.work > budget) {
    return pictErrDrawingWork;
  }
  L.bytes = static_cast<std::uint32_t>(at);
  L.workBudget = budget;

  PictImageInfo& info = s.info;
  info.width = width;
  info.height = height;
  info.kind = indexed ? pictKindIndexed : bilevel ? pictKindBilevel : pictKindDirect;
  info.rowBytes = bilevel ? (static_cast<std::uint32_t>(width) + 7) / 8
                          : static_cast<std::uint32_t>(width) * (indexed ? 1u : 3u);
  info.hRes = st.hRes;
  info.vRes = st.vRes;
  b->kind = info.kind;
  b->width = static_cast<std::uint16_t>(width);
  b->height = static_cast<std::uint16_t>(height);
  b->rowBytes = info.rowBytes;
  b->lineBytes = info.rowBytes;
  b->hRes = static_cast<std::uint16_t>(st.hRes >> 16);
  b->vRes = static_cast<std::uint16_t>(st.vRes >> 16);
  b->canvasBytes = L.bytes;
  if (bilevel) {
    // Entry 0 white, entry 1 black: the meaning of a clear and a set bit.
    for (int c = 0; c < 3; ++c) {
      *paletteEntry(b, 0, c) = 0xFF;
      *paletteEntry(b, 1, c) = 0x00;
    }
  }
  s.run = pictRunCanvas;
  return pictOk;
}

} // namespace codec
