// Composed pictures: the walker (pict/walker.h) plays the stream twice. The
// header call's scan measures it: whether its bands stream as they stand,
// else the kind to deliver and the canvas it needs. The first band call's
// draw puts every record on the canvas, and the bands are then cut from it.
#include <algorithm>
#include <cstring>

#include "canvas/canvas.h"
#include "codec/embedded.h"
#include "pict/framing.h"
#include "pict/header_reader.h"
#include "pict/walker.h"

namespace codec {
namespace {

// The stream through the block's io, held in its work buffer.
class WorkStream final : public PictStream {
public:
  explicit WorkStream(PictDecodeBlock* b) : b_(b) {}

  const std::uint8_t* window(std::uint32_t want, std::uint32_t* got) override {
    want = std::min(want, b_->workBytes);
    if (end_ - pos_ < want) {
      fill(want);
    }
    *got = std::min(want, end_ - pos_);
    return b_->workBuf + pos_;
  }

  bool skip(std::uint64_t n) override {
    const std::uint32_t here = end_ - pos_;
    if (n <= here) {
      pos_ += static_cast<std::uint32_t>(n);
      offset_ += n;
      return true;
    }
    n -= here;
    offset_ += here;
    pos_ = end_ = 0;
    while (n != 0) {
      const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, b_->workBytes));
      const std::int32_t r = ended_ ? 0 : readBlock(b_, b_->workBuf, piece);
      if (r <= 0) {
        ended_ = true;
        return false;
      }
      n -= static_cast<std::uint32_t>(r);
      offset_ += static_cast<std::uint32_t>(r);
    }
    return true;
  }

  std::uint64_t offset() const override { return offset_; }

private:
  void fill(std::uint32_t want) {
    if (pos_ != 0) {
      std::memmove(b_->workBuf, b_->workBuf + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    while (end_ < want && !ended_) {
      const std::int32_t r = readBlock(b_, b_->workBuf + end_, b_->workBytes - end_);
      if (r <= 0) {
        ended_ = true;
      } else {
        end_ += static_cast<std::uint32_t>(r);
      }
    }
  }

  PictDecodeBlock* b_;
  std::uint32_t pos_ = 0;
  std::uint32_t end_ = 0;
  std::uint64_t offset_ = 0;
  bool ended_ = false;
};

CanvasRect canvasRect(const PictRect& r) { return {r.top, r.left, r.bottom, r.right}; }

CanvasRect shifted(const PictRect& r, const PictWalkState& st) {
  return {r.top - st.originV, r.left - st.originH, r.bottom - st.originV, r.right - st.originH};
}

bool blackOnWhite(const PictWalkState& st) {
  return st.fg[0] == 0 && st.fg[1] == 0 && st.fg[2] == 0 && st.bg[0] == 0xFF && st.bg[1] == 0xFF &&
         st.bg[2] == 0xFF;
}

// Where a QuickTime record's image goes: its matrix's scale and
// translation. Skews and perspective are no placement this reader draws.
bool placement(const std::uint8_t* record, const PictQuickTimeImage& image, PictRect* dst) {
  const std::uint8_t* m = record + 2 + 4 + 2;
  const auto fixed = [&](int i) { return static_cast<std::int32_t>(pictReadBE32(m + 4 * i)); };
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

// The palette area in the layout the flags give it.
std::uint8_t* paletteEntry(PictDecodeBlock* b, std::uint32_t i, int component) {
  const bool planar = (b->flags & pictFlagPalettePlanar) != 0;
  const bool bgr = (b->flags & pictFlagPaletteBgr) != 0;
  const int at = bgr ? 2 - component : component;
  return planar ? b->palette + 256 * at + i : b->palette + 3 * i + static_cast<std::uint32_t>(at);
}

// The colour table entries of a record with one, at their fixed place in
// its header: after the opcode, the PixMap and the table's first 8 bytes.
constexpr std::uint32_t kTableEntriesAt = 2 + 46 + 8;

// What the scan learns.
class ScanPainter final : public PictPainter {
public:
  explicit ScanPainter(PictDecodeBlock* b) : b_(b) {
    const PictImageInfo& first = b->state->info;
    bands_ = first.kind >= pictKindBilevel && first.kind <= pictKindDirect;
  }

  PictStatus clip(const std::uint8_t* region, std::uint32_t bytes, const PictWalkState& st) override {
    CanvasRegion r{};
    if (!canvasReadRegion(region, bytes, &r)) {
      return pictErrHdrDamaged;
    }
    clipBytes = std::max(clipBytes, bytes);
    const CanvasRect box{r.bbox.top - st.originV, r.bbox.left - st.originH, r.bbox.bottom - st.originV,
                         r.bbox.right - st.originH};
    clipCovers_ = canvasRegionIsRect(r) && canvasContains(box, canvasRect(st.frame));
    return pictOk;
  }

  PictStatus pixels(const PictPixelRecord& rec, const std::uint8_t* header, const PictWalkState& st,
                    PictStream& s) override {
    const std::uint64_t at = s.offset();
    checkBand(rec, header, st, at);
    const PictImageInfo& rows = rec.rows;
    bilevel = bilevel && rows.kind == pictKindBilevel && blackOnWhite(st) &&
              (canvasModeOf(rec.mode) <= canvasNotSrcBic || canvasModeOf(rec.mode) == canvasTransparent);
    if (records == 0) {
      indexed = rows.kind == pictKindIndexed && canvasModeOf(rec.mode) == canvasSrcCopy && blackOnWhite(st) &&
                clipCovers_ && canvasContains(shifted(rec.dst, st), canvasRect(st.frame)) &&
                rec.src.left >= rec.bounds.left && rec.src.right <= rec.bounds.right &&
                rec.src.top >= rec.bounds.top && rec.src.bottom <= rec.bounds.bottom &&
                rec.src.right > rec.src.left && rec.src.bottom > rec.src.top &&
                (rec.maskBytes == 0 || maskCovers(header + rec.maskAt, rec.maskBytes, st));
      if (rows.kind == pictKindIndexed) {
        // The first record's table is the picture's if it alone is drawn.
        for (std::uint32_t i = 0; i < rec.ctEntries; ++i) {
          for (int c = 0; c < 3; ++c) {
            *paletteEntry(b_, i, c) = header[kTableEntriesAt + 8 * i + 2 + 2 * static_cast<std::uint32_t>(c)];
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
    if (!s.skip(rec.headerBytes)) {
      return pictErrHdrDamaged;
    }
    const std::uint32_t drawn = pictRowsDrawn(rec);
    if (const PictStatus status = pictSkipRows(s, rows, drawn); status != pictOk) {
      return status;
    }
    // Rows below the srcRect are never drawn: a picture cut short there
    // ends there.
    pictSkipRows(s, rows, static_cast<std::uint32_t>(rows.height) - drawn);
    bandEnd_ = s.offset();
    return pictOk;
  }

  PictStatus quickTime(const PictQuickTimeImage& image, const std::uint8_t* record, std::uint32_t,
                       std::uint64_t recordBytes, const PictWalkState&, PictStream& s) override {
    if (image.codec != pict::kCodecJpeg) {
      return pictErrQuickTimeCodec;
    }
    PictRect dst{};
    if (!placement(record, image, &dst)) {
      return pictErrPixelForm;
    }
    bands_ = false;
    bilevel = false;
    jpeg = true;
    ++records;
    rowBytes = std::max(rowBytes, 3u * static_cast<std::uint32_t>(image.width));
    return s.skip(recordBytes) ? pictOk : pictErrHdrDamaged;
  }

  // Whether the header reader's first band and all that follow stream as
  // they stand: each later record the framing's band record, right after
  // the rows before it, continuing them down to the frame's bottom.
  bool bandsStream(const PictWalkState& st) const { return bands_ && bandBottom_ == st.frame.bottom; }

  std::uint32_t records = 0;
  bool bilevel = true;
  bool indexed = false;
  bool jpeg = false;
  std::uint32_t clipBytes = 0;
  std::uint32_t maskBytes = 0;
  std::uint32_t storedBytes = 0;
  std::uint32_t rowBytes = 0;

private:
  bool maskCovers(const std::uint8_t* mask, std::uint32_t bytes, const PictWalkState& st) const {
    CanvasRegion r{};
    if (!canvasReadRegion(mask, bytes, &r) || !canvasRegionIsRect(r)) {
      return false;
    }
    const CanvasRect box{r.bbox.top - st.originV, r.bbox.left - st.originH, r.bbox.bottom - st.originV,
                         r.bbox.right - st.originH};
    return canvasContains(box, canvasRect(st.frame));
  }

  void checkBand(const PictPixelRecord& rec, const std::uint8_t* header, const PictWalkState& st,
                 std::uint64_t at) {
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
    bool same = rec.op == op_ && (at == bandEnd_ || at == bandEnd_ + 1) && rec.headerBytes == expected &&
                rec.maskBytes == 0 && rows.kind == first.kind && rows.rowBytes == first.rowBytes &&
                rows.rowForm == pictRowsAsStored && rows.packed == first.packed &&
                rows.cmpSize == first.cmpSize && rec.bounds == rec.src && rec.src == rec.dst &&
                rec.dst.left == st.frame.left && rec.dst.right == st.frame.right &&
                rec.dst.top == bandBottom_ && canvasModeOf(rec.mode) == canvasSrcCopy;
    if (same && first.kind == pictKindIndexed) {
      for (std::uint32_t i = 0; same && i < rec.ctEntries; ++i) {
        for (int c = 0; c < 3; ++c) {
          same = same && *paletteEntry(b_, i, c) == header[kTableEntriesAt + 8 * i + 2 + 2 * static_cast<std::uint32_t>(c)];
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
  std::uint64_t bandEnd_ = 0;
};

// The JPEG boundary's reads, from the stream.
struct JpegPull {
  PictStream* stream;
  std::uint64_t pulled;
  PictDecodeBlock* block;
};

std::int32_t pullJpeg(void* context, std::uint8_t* buffer, std::uint32_t count) {
  auto* pull = static_cast<JpegPull*>(context);
  std::uint32_t got = 0;
  const std::uint8_t* p = pull->stream->window(count, &got);
  if (got == 0) {
    return 0;
  }
  std::memcpy(buffer, p, got);
  pull->stream->skip(got);
  pull->pulled += got;
  return static_cast<std::int32_t>(got);
}

std::int32_t waitJpeg(void* context) { return waitBlock(static_cast<JpegPull*>(context)->block); }

// Draws every record on the canvas.
class DrawPainter final : public PictPainter {
public:
  DrawPainter(PictDecodeBlock* b, Canvas canvas) : b_(b), layout_(b->state->canvas), canvas_(canvas) {}

  PictStatus clip(const std::uint8_t* region, std::uint32_t bytes, const PictWalkState&) override {
    if (bytes > layout_.clipPoints - layout_.clip) {
      return pictErrStream;
    }
    std::uint8_t* copy = part(layout_.clip);
    std::memcpy(copy, region, bytes);
    clipSet_ = canvasReadRegion(copy, bytes, &clip_);
    return clipSet_ ? pictOk : pictErrStream;
  }

  PictStatus pixels(const PictPixelRecord& seen, const std::uint8_t* header, const PictWalkState& st,
                    PictStream& s) override {
    PictPixelRecord rec{};
    rec.rows.redPlane = part(layout_.palette);
    rec.rows.greenPlane = part(layout_.palette) + 256;
    rec.rows.bluePlane = part(layout_.palette) + 512;
    if (pictParsePixelRecord(header, seen.headerBytes, &rec) != pictOk) {
      return pictErrStream;
    }
    CanvasRegion mask{};
    if (rec.maskBytes != 0) {
      if (rec.maskBytes > layout_.maskPoints - layout_.mask) {
        return pictErrStream;
      }
      std::memcpy(part(layout_.mask), header + rec.maskAt, rec.maskBytes);
      if (!canvasReadRegion(part(layout_.mask), rec.maskBytes, &mask)) {
        return pictErrStream;
      }
    }
    if (!s.skip(rec.headerBytes)) {
      return pictErrStream;
    }
    PictImageInfo rows = rec.rows;
    CanvasSourceRow source{};
    source.row = part(layout_.row);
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
      source.red = rec.rows.redPlane;
      source.green = rec.rows.greenPlane;
      source.blue = rec.rows.bluePlane;
      break;
    default:
      source.form = CanvasSourceForm::planes;
      source.pixels = width;
      source.planeWidth = width;
      break;
    }
    if (rows.rowBytes > layout_.jpegInput - layout_.row ||
        (rows.rowForm != pictRowsAsStored && rows.storedRowBytes > layout_.row - layout_.stored)) {
      return pictErrStream;
    }
    Places places = begin(rec.src, shifted(rec.dst, st), rec.mode, st, rec.maskBytes != 0 ? &mask : nullptr);
    const std::uint32_t stored = rows.rowForm != pictRowsAsStored ? rows.storedRowBytes : rows.rowBytes;
    const std::uint32_t room = pictMaxStoredRowBytes(stored, rows.packed != 0);
    const std::uint32_t drawn = pictRowsDrawn(rec);
    for (std::uint32_t y = 0; y < drawn; ++y) {
      std::uint32_t got = 0;
      PictRowJob job{};
      job.src = s.window(room, &got);
      job.srcBytes = got;
      job.dst = part(layout_.row);
      job.dstBytes = rows.rowBytes;
      job.scratch = part(layout_.stored);
      job.scratchBytes = rows.storedRowBytes;
      if (pictUnpackRows(&job, &rows) != pictOk || job.rows != 1 || !s.skip(job.consumed)) {
        return pictErrStream;
      }
      paint(places, source, rec.bounds.top + static_cast<std::int32_t>(y));
    }
    pictSkipRows(s, rows, static_cast<std::uint32_t>(rows.height) - drawn);
    return pictOk;
  }

  PictStatus quickTime(const PictQuickTimeImage& image, const std::uint8_t* record, std::uint32_t,
                       std::uint64_t recordBytes, const PictWalkState& st, PictStream& s) override {
    // The record's bytes are gone once the stream moves on: what it says
    // is taken first.
    PictRect dst{};
    const std::uint16_t mode = pictReadBE16(record + 2 + 4 + 2 + 36 + 4 + 8);
    if (!placement(record, image, &dst) || !s.skip(image.dataOffset)) {
      return pictErrStream;
    }
    const VexlorJpegAllocator allocator = jpegAllocator(b_);
    JpegPull pull{&s, 0, b_};
    VexlorJpegSource source{};
    source.read = pullJpeg;
    source.context = &pull;
    source.buffer = part(layout_.jpegInput);
    source.bufferBytes = layout_.bytes - layout_.jpegInput;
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
              header.rowComponents * w <= layout_.jpegInput - layout_.row && vexlorJpegStart(decoder, 0) != 0;
    CanvasSourceRow row{};
    row.form = header.rowComponents == 1 ? CanvasSourceForm::grey : CanvasSourceForm::rgb;
    row.row = part(layout_.row);
    row.pixels = w;
    const PictRect src{0, 0, image.height, image.width};
    Places places = begin(src, shifted(dst, st), mode, st, nullptr);
    for (std::int32_t y = 0; ok && y < image.height; ++y) {
      ok = vexlorJpegReadRows(decoder, part(layout_.row), header.rowComponents * w, 1) != 0;
      if (ok) {
        paint(places, row, y);
      }
    }
    jpegClose(b_);
    const std::uint64_t read = image.dataOffset + pull.pulled;
    return ok && read <= recordBytes && s.skip(recordBytes - read) ? pictOk : pictErrStream;
  }

private:
  struct Places {
    CanvasRect src;
    CanvasRect dst;
    CanvasPaint paint;
    std::int32_t dx, dy; // from the canvas's coordinates to the regions'
    bool clip, mask;
    CanvasRegionRows clipRows, maskRows;
  };

  std::uint8_t* part(std::uint32_t offset) { return b_->canvas + offset; }

  Places begin(const PictRect& src, const CanvasRect& dst, std::uint16_t mode, const PictWalkState& st,
               const CanvasRegion* mask) {
    Places p{};
    p.src = canvasRect(src);
    p.dst = dst;
    p.paint.mode = canvasModeOf(mode);
    std::memcpy(p.paint.fg, st.fg, 3);
    std::memcpy(p.paint.bg, st.bg, 3);
    std::memcpy(p.paint.op, st.op, sizeof p.paint.op);
    p.dx = st.originH;
    p.dy = st.originV;
    p.clip = clipSet_;
    if (p.clip) {
      canvasRegionRowsBegin(&p.clipRows, clip_, reinterpret_cast<std::int16_t*>(part(layout_.clipPoints)),
                            (layout_.mask - layout_.clipPoints) / 2);
    }
    p.mask = mask != nullptr;
    if (p.mask) {
      canvasRegionRowsBegin(&p.maskRows, *mask, reinterpret_cast<std::int16_t*>(part(layout_.maskPoints)),
                            (layout_.palette - layout_.maskPoints) / 2);
    }
    return p;
  }

  void paint(Places& p, const CanvasSourceRow& row, std::int32_t sy) {
    std::int32_t first = 0;
    std::int32_t last = 0;
    canvasRowsOf(p.src, p.dst, sy, &first, &last);
    first = std::max(first, canvas_.frame.top);
    last = std::min(last, canvas_.frame.bottom);
    for (std::int32_t y = first; y < last; ++y) {
      canvasCoverRow(&canvas_, p.dst);
      if (p.clip) {
        canvasRegionClipRow(&p.clipRows, y + p.dy, canvas_.frame.left + p.dx, canvas_.width, canvas_.cover);
      }
      if (p.mask) {
        canvasRegionClipRow(&p.maskRows, y + p.dy, canvas_.frame.left + p.dx, canvas_.width, canvas_.cover);
      }
      canvasPaintRow(&canvas_, row, p.src, p.dst, y, p.paint);
    }
  }

  PictDecodeBlock* b_;
  const PictCanvasLayout& layout_;
  Canvas canvas_;
  CanvasRegion clip_{};
  bool clipSet_ = false;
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
  if (scan.records == 0) {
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
  const bool indexed = scan.indexed && scan.records == 1;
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
  const auto place = [&at](std::uint32_t& part, std::uint64_t bytes) {
    part = static_cast<std::uint32_t>(std::min<std::uint64_t>(at, 0xFFFFFFFFu));
    at = std::min<std::uint64_t>(at + align8(bytes), std::uint64_t{1} << 40);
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
  place(L.jpegInput, scan.jpeg ? 0x4000 : 0);
  if (at > kPictMaxCanvasBytes) {
    return pictErrCanvasSize;
  }
  L.bytes = static_cast<std::uint32_t>(at);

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

PictStatus composeDraw(PictDecodeBlock* b) {
  const PictCanvasLayout& L = b->state->canvas;
  Canvas canvas{};
  canvas.pixels = b->canvas;
  canvas.cover = b->canvas + L.cover;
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
  return status == pictOk ? pictOk : pictErrStream;
}

PictStatus composeBand(PictDecodeBlock* b) {
  PictPrivateState& s = *b->state;
  const PictCanvasLayout& L = s.canvas;
  const auto width = static_cast<std::uint32_t>(L.frameRight - L.frameLeft);
  const auto height = static_cast<std::uint32_t>(L.frameBottom - L.frameTop);
  const std::uint32_t rowBytes = s.info.rowBytes;
  if (b->rowBytes < rowBytes || s.rowsTotal >= height) {
    return pictErrStream;
  }
  const std::uint32_t rows =
      std::min({b->lineBytes / b->rowBytes, height - s.rowsTotal, std::uint32_t{0xFFFF}});
  if (rows == 0) {
    return pictErrStream;
  }
  const bool planar = (b->flags & pictFlagRowsPlanar) != 0;
  const bool bgr = (b->flags & pictFlagRowsBgr) != 0;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* in = b->canvas + std::size_t{s.rowsTotal + r} * width * L.comps;
    std::uint8_t* out = b->lineBuf + std::size_t{r} * b->rowBytes;
    if (L.comps == 3) {
      for (std::uint32_t x = 0; x < width; ++x) {
        for (std::uint32_t c = 0; c < 3; ++c) {
          const std::uint32_t to = bgr ? 2 - c : c;
          out[planar ? to * width + x : 3 * x + to] = in[3 * x + c];
        }
      }
    } else if (L.indices != 0) {
      std::memcpy(out, in, width);
    } else {
      std::memset(out, 0, rowBytes);
      for (std::uint32_t x = 0; x < width; ++x) {
        if (in[x] < 0x80) {
          out[x >> 3] = static_cast<std::uint8_t>(out[x >> 3] | (0x80u >> (x & 7)));
        }
      }
    }
  }
  b->bandRows = static_cast<std::uint16_t>(rows);
  s.rowsTotal += rows;
  return pictOk;
}

} // namespace codec
