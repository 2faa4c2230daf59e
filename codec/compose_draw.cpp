// The first band call's drawing of a composed picture: the walker plays the
// stream again and the painter puts every record, QuickTime picture and
// shape on the canvas, from which the bands are then cut.
#include <algorithm>
#include <cstring>

#include "codec/compose.h"
#include "codec/compose_draw.h"
#include "codec/work_stream.h"
#include "codecs/qt_decode.h"
#include "codecs/registry.h"
#include "pixel/mac_colours.h"

namespace codec {
namespace {

// The JPEG boundary's reads, from the record's data.
struct JpegPull {
  PictDataReader* data;
  PictDecodeBlock* block;
};

std::int32_t pullJpeg(void* context, std::uint8_t* buffer, std::uint32_t count) {
  auto* pull = static_cast<JpegPull*>(context);
  std::uint32_t got = 0;
  const std::uint8_t* p = pull->data->window(count, &got);
  if (got == 0) {
    return 0;
  }
  std::memcpy(buffer, p, got);
  pull->data->skip(got);
  return static_cast<std::int32_t>(got);
}

std::int32_t waitJpeg(void* context) { return waitBlock(static_cast<JpegPull*>(context)->block); }

} // namespace

PictStatus DrawPainter::clip(std::span<const std::uint8_t> region, const PictWalkState&) {
  const auto bytes = static_cast<std::uint32_t>(region.size());
  if (bytes > layout_.clip.bytes) {
    return pictErrStream;
  }
  std::uint8_t* copy = part(layout_.clip).data();
  std::memcpy(copy, region.data(), bytes);
  clipSet_ = canvasReadRegion(copy, bytes, &clip_);
  return clipSet_ ? pictOk : pictErrStream;
}

PictStatus DrawPainter::record(const PictRecordOp& op, const PictWalkState& st) {
  const PictPixelRecord& rec = op.rec;
  const std::span<std::uint8_t> planes = part(layout_.palette);
  std::uint8_t* const red = planes.data();
  std::uint8_t* const green = planes.subspan(256).data();
  std::uint8_t* const blue = planes.subspan(512).data();
  if (rec.rows.kind == pictKindIndexed) {
    std::memcpy(red, rec.rows.redPlane, rec.ctEntries);
    std::memcpy(green, rec.rows.greenPlane, rec.ctEntries);
    std::memcpy(blue, rec.rows.bluePlane, rec.ctEntries);
    // Indices the record's table gives no colour are drawn through the
    // standard Mac table of its depth, as QuickDraw drew them through
    // the screen's: never through what the planes last held.
    const std::uint32_t bits = rec.rows.rowForm == pictRowsIndex2 ? 2 : rec.rows.rowForm == pictRowsIndex4 ? 4 : 8;
    for (std::uint32_t i = rec.ctEntries; i < pict::kPlaneEntries; ++i) {
      std::uint8_t rgb[3];
      pixelMacColour(bits, i, rgb);
      red[i] = rgb[0];
      green[i] = rgb[1];
      blue[i] = rgb[2];
    }
  }
  CanvasRegion mask{};
  if (!op.mask.empty()) {
    if (rec.maskBytes > layout_.mask.bytes) {
      return pictErrStream;
    }
    std::memcpy(part(layout_.mask).data(), op.mask.data(), rec.maskBytes);
    if (!canvasReadRegion(part(layout_.mask).data(), rec.maskBytes, &mask)) {
      return pictErrStream;
    }
  }
  if (!op.rows.begin()) {
    return pictErrStream;
  }
  PictImageInfo rows = rec.rows;
  CanvasSourceRow source{};
  source.row = part(layout_.row).data();
  source.left = rec.bounds.left;
  const auto width = static_cast<std::uint32_t>(rows.width);
  switch (rows.kind) {
  case pictKindBilevel:
    source.form = CanvasSourceForm::bits;
    source.pixels = std::min(width, rows.rowBytes * 8u);
    break;
  case pictKindIndexed:
    source.form = CanvasSourceForm::indices;
    source.pixels = std::min(width, rows.rowBytes);
    source.red = red;
    source.green = green;
    source.blue = blue;
    break;
  default:
    source.form = CanvasSourceForm::planes;
    source.pixels = width;
    source.planeWidth = width;
    break;
  }
  if (rows.rowBytes > layout_.row.bytes ||
      (rows.rowForm != pictRowsAsStored && rows.storedRowBytes > layout_.stored.bytes)) {
    return pictErrStream;
  }
  Places places = begin(rec.src, shifted(rec.dst, st), rec.mode, st, op.mask.empty() ? nullptr : &mask);
  for (std::uint32_t y = 0; y < op.rows.count(); ++y) {
    std::uint32_t got = 0;
    PictRowJob job{};
    job.src = op.rows.window(&got);
    job.srcBytes = got;
    job.dst = part(layout_.row).data();
    job.dstBytes = rows.rowBytes;
    job.scratch = part(layout_.stored).data();
    job.scratchBytes = rows.storedRowBytes;
    if (pictUnpackRows(&job, &rows) != pictOk || job.rows != 1 || !op.rows.next(job.consumed)) {
      return pictErrStream;
    }
    if (!paint(places, source, rec.bounds.top + static_cast<std::int32_t>(y))) {
      return pictErrStream;
    }
  }
  return pictOk;
}

PictStatus DrawPainter::quickTime(const PictQuickTimeOp& op, const PictWalkState& st) {
  const PictQuickTimeImage& image = op.image;
  // The record's bytes are gone once its data is read: what it says is
  // taken first.
  PictRect dst{};
  const std::uint16_t mode = image.mode;
  if (!placement(image, &dst)) {
    return pictErrStream;
  }
  // Its mask region clips it, in the picture's coordinates.
  CanvasRegion maskRegion{};
  const CanvasRegion* mask = nullptr;
  if (image.maskBytes != 0) {
    if (std::uint64_t{image.maskOffset} + image.maskBytes > op.record.size() || image.maskBytes > layout_.mask.bytes) {
      return pictErrStream;
    }
    std::memcpy(part(layout_.mask).data(), op.record.data() + image.maskOffset, image.maskBytes);
    if (!canvasReadRegion(part(layout_.mask).data(), image.maskBytes, &maskRegion)) {
      return pictErrStream;
    }
    mask = &maskRegion;
  }
  const QtCodec* codec = qtCodecOf(image.codec);
  if (codec == nullptr || codec->decoding != QtDecoding::jpeg) {
    return decoded(op, dst, mask, st);
  }
  if (!op.data.begin()) {
    return pictErrStream;
  }
  const VexlorJpegAllocator allocator = jpegAllocator(b_);
  JpegPull pull{&op.data, b_};
  VexlorJpegSource source{};
  source.read = pullJpeg;
  source.context = &pull;
  source.buffer = part(layout_.jpegInput).data();
  source.bufferBytes = layout_.jpegInput.bytes;
  source.dataBytes = image.dataBytes;
  source.wait = waitJpeg;
  VexlorJpeg* decoder = nullptr;
  VexlorJpegHeader header{};
  if (b_->memAlloc == nullptr || b_->memFree == nullptr || source.bufferBytes == 0 ||
      vexlorJpegOpen(&allocator, &source, &decoder, &header) == 0) {
    return pictErrStream;
  }
  b_->state->jpeg = decoder;
  const auto w = static_cast<std::uint32_t>(image.width);
  bool ok = header.width == w && header.height == static_cast<std::uint32_t>(image.height) &&
            header.rowComponents * w <= layout_.row.bytes && vexlorJpegStart(decoder, 0) != 0;
  CanvasSourceRow row{};
  row.form = header.rowComponents == 1 ? CanvasSourceForm::grey : CanvasSourceForm::rgb;
  row.row = part(layout_.row).data();
  row.pixels = w;
  const PictRect src{0, 0, image.height, image.width};
  Places places = begin(src, shifted(dst, st), mode, st, mask);
  for (std::int32_t y = 0; ok && y < image.height; ++y) {
    ok = vexlorJpegReadRows(decoder, part(layout_.row).data(), header.rowComponents * w, 1) != 0;
    ok = ok && paint(places, row, y);
  }
  jpegClose(b_);
  return ok ? pictOk : pictErrStream;
}

PictStatus DrawPainter::line(const PictLineOp& d, const PictWalkState& st) {
  CanvasShape shape{};
  shape.kind = CanvasShapeKind::line;
  shape.h0 = d.h0;
  shape.v0 = d.v0;
  shape.h1 = d.h1;
  shape.v1 = d.v1;
  shape.penWidth = st.penWidth;
  shape.penHeight = st.penHeight;
  return fill(shape, false, {false, &st.penPat, st.penMode}, lineBox(d.v0, d.h0, d.v1, d.h1, st), st);
}

PictStatus DrawPainter::shape(const PictShapeOp& d, const PictWalkState& st) {
  if (d.verb == PictVerb::none) {
    return pictOk;
  }
  const Ink ink{d.verb == PictVerb::frame, d.pattern, d.mode};
  CanvasShape shape{};
  CanvasRect box{};
  switch (d.family) {
  case PictFamily::line: // lines come to line()
  case PictFamily::rect:
  case PictFamily::roundRect:
  case PictFamily::oval:
  case PictFamily::arc:
    if (!d.hasRect) {
      return pictOk;
    }
    shape.kind = d.family == PictFamily::rect        ? CanvasShapeKind::rect
                 : d.family == PictFamily::roundRect ? CanvasShapeKind::roundRect
                 : d.family == PictFamily::oval      ? CanvasShapeKind::oval
                                                     : CanvasShapeKind::wedge;
    shape.rect = canvasRect(d.rect);
    shape.ovalWidth = st.ovalWidth;
    shape.ovalHeight = st.ovalHeight;
    shape.startAngle = d.startAngle;
    shape.arcAngle = d.arcAngle;
    box = shape.rect;
    break;
  case PictFamily::polygon:
  case PictFamily::region: {
    const std::span<std::uint8_t> held = part(d.family == PictFamily::polygon ? layout_.poly : layout_.rgn);
    std::uint32_t& bytes = d.family == PictFamily::polygon ? polyBytes_ : rgnBytes_;
    if (!d.same) {
      const std::int32_t size = d.size();
      if (size < 10 || static_cast<std::uint32_t>(size) > d.data.size() || static_cast<std::uint32_t>(size) > held.size()) {
        return pictErrStream;
      }
      std::memcpy(held.data(), d.data.data(), static_cast<std::size_t>(size));
      bytes = static_cast<std::uint32_t>(size);
    }
    if (bytes == 0) {
      return pictOk;
    }
    const std::uint8_t* copy = held.data();
    box = {pict::readS16(copy + 2), pict::readS16(copy + 4), pict::readS16(copy + 6), pict::readS16(copy + 8)};
    if (d.family == PictFamily::polygon) {
      shape.kind = CanvasShapeKind::polygon;
      shape.points = reinterpret_cast<const std::int16_t*>(points_.data());
      shape.pointCount = std::min<std::uint32_t>((bytes - 10) / 4, kMaxPoints);
      for (std::uint32_t i = 0; i < 2 * shape.pointCount; ++i) {
        points_[i] = static_cast<std::int16_t>(pictReadBE16(copy + 10 + 2 * i));
      }
      if (d.verb == PictVerb::frame) {
        return framePolygon(shape, st);
      }
    } else {
      if (!canvasReadRegion(copy, bytes, &region_)) {
        return pictErrStream;
      }
      box = region_.bbox;
    }
    break;
  }
  }
  return fill(shape, d.family == PictFamily::region, ink, box, st);
}

bool DrawPainter::drawRows(void* context, const std::uint8_t* rgb, std::int32_t top, std::int32_t count) {
  auto* d = static_cast<RowsDrawn*>(context);
  DrawPainter& self = *d->painter;
  CanvasSourceRow row{};
  row.form = self.layout_.indices != 0 ? CanvasSourceForm::indices : CanvasSourceForm::rgb;
  row.pixels = static_cast<std::uint32_t>(d->width);
  row.left = d->left;
  const std::size_t rowBytes = std::size_t{3} * static_cast<std::size_t>(d->width);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* line = rgb + rowBytes * static_cast<std::size_t>(i);
    row.row = line;
    if (self.layout_.indices != 0) {
      // Each colour back to its index: the decoder drew it from the
      // table the host was given.
      std::uint8_t* indices = self.part(self.layout_.row).data();
      for (std::int32_t x = 0; x < d->width; ++x) {
        indices[x] = d->palette.indexOf(line + 3 * x);
      }
      row.row = indices;
    }
    if (!self.paint(d->places, row, top + i)) {
      return false;
    }
  }
  return true;
}

PictStatus DrawPainter::decoded(const PictQuickTimeOp& op, const PictRect& dst, const CanvasRegion* mask,
                                const PictWalkState& st) {
  const PictQuickTimeImage& image = op.image;
  const std::uint16_t mode = image.mode;
  const QtVisible shown = qtVisible(image, dst, st);
  const bool byRows = qtDecodesRows(image.codec);
  if (image.dataBytes > layout_.qtData.bytes || (!byRows && shown.bandBytes() > layout_.qtRaster.bytes) ||
      (byRows && layout_.indices != 0 && static_cast<std::uint32_t>(image.width) > layout_.row.bytes)) {
    return pictErrStream;
  }
  // The description's colour table, where it says it has one and it is
  // at hand.
  QtSource source{};
  const std::uint8_t* table = nullptr;
  std::uint32_t tableBytes = 0;
  qtTableOf(image, op.record.data(), static_cast<std::uint32_t>(op.record.size()), &table, &tableBytes);
  if (table != nullptr) {
    std::memcpy(part(layout_.qtTable).data(), table, tableBytes);
    source.colourTable = part(layout_.qtTable).data();
    source.colourTableBytes = tableBytes;
  }
  if (!op.data.begin()) {
    return pictErrStream;
  }
  std::uint8_t* data = part(layout_.qtData).data();
  for (std::uint32_t held = 0; held < image.dataBytes;) {
    if (!charge(kRowWork)) {
      return pictErrStream;
    }
    std::uint32_t got = 0;
    const std::uint8_t* p = op.data.window(std::min<std::uint32_t>(image.dataBytes - held, 0x8000), &got);
    if (got == 0) {
      return pictErrStream;
    }
    std::memcpy(data + held, p, got);
    op.data.skip(got);
    held += got;
  }
  source.data = data;
  source.bytes = image.dataBytes;
  source.width = image.width;
  source.height = image.height;
  source.depth = image.depth;
  const VexlorJpegAllocator memory = jpegAllocator(b_);
  if (byRows) {
    const PictRect src{0, 0, image.height, image.width};
    RowsDrawn drawn{this, begin(src, shifted(dst, st), mode, st, mask), Palette(b_), 0, image.width};
    if (!qtDecodeRows(image.codec, source, {drawRows, &drawn}, {memory.alloc, memory.release, memory.context})) {
      return pictErrStream;
    }
    return pictOk;
  }
  // The window the frame shows, a band at a time, white where the data
  // draws nothing. The data decodes the same whatever the band: damage
  // fails the first.
  const PictRect src{0, 0, image.height, image.width};
  RowsDrawn drawn{this, begin(src, shifted(dst, st), mode, st, mask), Palette(b_), shown.left,
                  shown.right - shown.left};
  std::int32_t top = shown.top;
  do {
    const std::int32_t bottom = std::min(shown.bottom, top + shown.bandRows());
    QtRaster raster{part(layout_.qtRaster).data(), image.width, image.height, shown.left, top, shown.right, bottom};
    std::memset(raster.rgb, 0xFF, static_cast<std::size_t>(3 * std::uint64_t(shown.right - shown.left) *
                                                            std::uint64_t(bottom - top)));
    if (!qtDecode(image.codec, source, raster, {memory.alloc, memory.release, memory.context})) {
      return pictErrStream;
    }
    if (!drawRows(&drawn, raster.rgb, top, bottom - top)) {
      return pictErrStream;
    }
    top = bottom;
  } while (top < shown.bottom);
  return pictOk;
}

// A polygon's frame: the pen along each edge, point to point as stored.
PictStatus DrawPainter::framePolygon(const CanvasShape& poly, const PictWalkState& st) {
  for (std::uint32_t i = 0; i + 1 < poly.pointCount; ++i) {
    CanvasShape line{};
    line.kind = CanvasShapeKind::line;
    line.v0 = poly.points[2 * i];
    line.h0 = poly.points[2 * i + 1];
    line.v1 = poly.points[2 * i + 2];
    line.h1 = poly.points[2 * i + 3];
    line.penWidth = st.penWidth;
    line.penHeight = st.penHeight;
    if (const PictStatus status =
            fill(line, false, {false, &st.penPat, st.penMode}, lineBox(line.v0, line.h0, line.v1, line.h1, st), st);
        status != pictOk) {
      return status;
    }
  }
  return pictOk;
}


// Paints the rows of the shape (a region when `region`, the one read into
// region_) that the frame and the Clip region let through, in the ink's
// pattern and mode. box: where the shape lies, in the drawing's
// coordinates.
PictStatus DrawPainter::fill(const CanvasShape& shape, bool region, const Ink& ink, const CanvasRect& box,
                             const PictWalkState& st) {
  static constexpr std::uint8_t kBlack[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const PictPattern* pattern = ink.pattern;
  const std::uint8_t* bits = pattern != nullptr ? pattern->bits : kBlack;
  const std::uint8_t* rgb = pattern != nullptr && pattern->kind == pictPatternColour ? pattern->rgb : nullptr;
  const PictColourPattern* tile =
      pattern != nullptr && pattern->kind == pictPatternPixMap ? &st.tiles[pattern->tile] : nullptr;
  CanvasPaint paint{};
  paint.mode = canvasModeOf(drawModeOf(ink.mode, st));
  setPaintColours(&paint, st);
  const CanvasRect dst = shifted(box, st);
  CanvasRegionRows clipRows{};
  if (clipSet_) {
    rowsBegin(&clipRows, clip_, layout_.clipPoints);
  }
  CanvasRegionRows shapeRows{};
  if (region) {
    rowsBegin(&shapeRows, region_, layout_.rgnPoints);
  }
  // Only the columns of the shape's box are looked at: a shape costs its
  // own area, not the frame's width for each of its rows.
  const std::int32_t first = std::max(dst.top, canvas_.frame.top);
  const std::int32_t last = std::min(dst.bottom, canvas_.frame.bottom);
  const std::int32_t from = std::max(dst.left, canvas_.frame.left) - canvas_.frame.left;
  const std::int32_t to = std::min(dst.right, canvas_.frame.right) - canvas_.frame.left;
  if (from >= to) {
    return pictOk;
  }
  const std::int32_t left = canvas_.frame.left + st.originH + from;
  const std::int32_t width = to - from;
  std::uint8_t* const cover = canvas_.cover + from;
  CanvasRegionFrameRows frameRows{};
  const bool framed = region && ink.frame;
  if (framed) {
    const std::span<std::uint8_t> scratch = part(layout_.rgnFrame);
    canvasRegionFrameBegin(&frameRows, region_, st.penWidth, st.penHeight, left, width, scratch.data(),
                           static_cast<std::uint32_t>(scratch.size()));
  }
  std::uint64_t visited = 0;
  for (std::int32_t y = first; y < last; ++y) {
    const std::uint64_t walked = clipRows.visited + shapeRows.visited + frameRows.inside.visited +
                                 frameRows.ahead.visited;
    if (!charge(kRowWork + kPatternPixelWork * static_cast<std::uint64_t>(width) + walked - visited)) {
      return pictErrStream;
    }
    visited = walked;
    std::memset(cover, 1, static_cast<std::size_t>(width));
    if (clipSet_) {
      canvasRegionClipRow(&clipRows, y + st.originV, left, width, cover);
    }
    if (framed) {
      canvasRegionFrameClipRow(&frameRows, y + st.originV, cover);
    } else if (region) {
      canvasRegionClipRow(&shapeRows, y + st.originV, left, width, cover);
    } else if (ink.frame) {
      canvasShapeFrameClipRow(shape, st.penWidth, st.penHeight, y + st.originV, left, width, cover);
    } else {
      canvasShapeClipRow(shape, y + st.originV, left, width, cover);
    }
    if (tile != nullptr) {
      canvasPaintTileRow(&canvas_, tile->rgb, tile->width, tile->height, st.originH, st.originV, y, from, to, paint);
    } else {
      canvasPaintPatternRow(&canvas_, bits, rgb, st.originH, st.originV, y, from, to, paint);
    }
  }
  return pictOk;
}

DrawPainter::Places DrawPainter::begin(const PictRect& src, const CanvasRect& dst, std::uint16_t mode, const PictWalkState& st,
                                       const CanvasRegion* mask) {
  Places p{};
  p.src = canvasRect(src);
  p.dst = dst;
  p.paint.mode = canvasModeOf(mode);
  setPaintColours(&p.paint, st);
  p.dx = st.originH;
  p.dy = st.originV;
  p.clip = clipSet_;
  if (p.clip) {
    rowsBegin(&p.clipRows, clip_, layout_.clipPoints);
  }
  p.mask = mask != nullptr;
  if (p.mask) {
    rowsBegin(&p.maskRows, *mask, layout_.maskPoints);
  }
  return p;
}

// Draws source row sy of a record, glyph or raster into the rows its
// place stretches it over; false once the work passes its budget or the
// host stops.
bool DrawPainter::paint(Places& p, const CanvasSourceRow& row, std::int32_t sy) {
  std::int32_t first = 0;
  std::int32_t last = 0;
  canvasRowsOf(p.src, p.dst, sy, &first, &last);
  first = std::max(first, canvas_.frame.top);
  last = std::min(last, canvas_.frame.bottom);
  // The cover and the regions are looked at in dst's columns only.
  const CanvasRect& f = canvas_.frame;
  std::int32_t from = 0;
  std::int32_t to = 0;
  if (!canvasColumnsOf(&canvas_, p.dst, &from, &to)) {
    return true;
  }
  const auto width = static_cast<std::size_t>(to - from);
  std::uint8_t* const cover = canvas_.cover + from;
  for (std::int32_t y = first; y < last; ++y) {
    const std::uint64_t walked = p.clipRows.visited + p.maskRows.visited;
    if (!charge(kRowWork + kRecordPixelWork * width + walked - p.visited)) {
      return false;
    }
    p.visited = walked;
    std::memset(cover, 1, width);
    if (p.clip) {
      canvasRegionClipRow(&p.clipRows, y + p.dy, f.left + from + p.dx, to - from, cover);
    }
    if (p.mask) {
      canvasRegionClipRow(&p.maskRows, y + p.dy, f.left + from + p.dx, to - from, cover);
    }
    canvasPaintRow(&canvas_, row, p.src, p.dst, y, p.paint);
  }
  return true;
}

PictStatus composeDraw(PictDecodeBlock* b) {
  const PictCanvasLayout& L = b->state->canvas;
  Canvas canvas{};
  canvas.pixels = b->canvas;
  canvas.cover = b->canvas + L.cover.at;
  canvas.width = L.frameRight - L.frameLeft;
  canvas.height = L.frameBottom - L.frameTop;
  canvas.comps = L.comps;
  canvas.frame = {L.frameTop, L.frameLeft, L.frameBottom, L.frameRight};
  canvasClear(&canvas, L.indices != 0);
  WorkStream stream(b);
  DrawPainter draw(b, canvas);
  PictWalkState st{};
  const PictStatus status = pictWalk(stream, draw, &st);
  jpegClose(b);
  if (draw.overBudget()) {
    return pictErrDrawingWork;
  }
  return status == pictOk ? pictOk : pictErrStream;
}

} // namespace codec
