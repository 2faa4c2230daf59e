// Composed pictures: the walker (pict/walker.h) plays the stream twice. The
// header call's scan measures it: whether its bands stream as they stand,
// else the kind to deliver and the canvas it needs. The first band call's
// draw puts every record on the canvas, and the bands are then cut from it.
#include <algorithm>
#include <array>
#include <cstring>

#include "canvas/canvas.h"
#include "canvas/shapes.h"
#include "codec/embedded.h"
#include "codecs/qt_decode.h"
#include "pict/framing.h"
#include "pict/header_reader.h"
#include "pict/walker.h"
#include "pixel/mac_colours.h"
#include "text/typeface.h"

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

// A rectangle of the drawing's coordinates in the frame's: Origin moved it.
CanvasRect shifted(const CanvasRect& r, const PictWalkState& st) {
  return {r.top - st.originV, r.left - st.originH, r.bottom - st.originV, r.right - st.originH};
}

CanvasRect shifted(const PictRect& r, const PictWalkState& st) { return shifted(canvasRect(r), st); }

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

QtVisible qtVisible(const PictQuickTimeImage& image, const PictRect& dst, const PictWalkState& st) {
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


// What a drawing opcode draws: its shape family (0x0030 to 0x008F go by
// sixteen: rect, round rect, oval, arc, polygon, region) and its verb
// (frame, paint, erase, invert, fill; 5 to 7 reserved, drawing nothing).
enum class Family : std::uint8_t { line, rect, roundRect, oval, arc, polygon, region };
enum class Verb : std::uint8_t { frame, paint, erase, invert, fill, none };

Family familyOf(std::uint16_t op) {
  switch (op >> 4) {
  case 0x2: return Family::line;
  case 0x3: return Family::rect;
  case 0x4: return Family::roundRect;
  case 0x5: return Family::oval;
  case 0x6: return Family::arc;
  case 0x7: return Family::polygon;
  default: return Family::region;
  }
}

Verb verbOf(std::uint16_t op) {
  if (op < 0x30) {
    return Verb::paint; // a line is painted with the pen
  }
  const unsigned v = op & 7u;
  return v <= 4 ? static_cast<Verb>(v) : Verb::none;
}

// The "same" opcodes (bit 3) draw the last shape of their family again.
bool sameShape(std::uint16_t op) { return op >= 0x30 && (op & 8u) != 0; }

// The pattern a verb draws with, and its mode: the pen's for frame and paint
// (and lines), the background's in patCopy for erase, the fill pattern in
// patCopy for fill; invert is patXor with black.
const PictPattern* patternOf(Verb verb, const PictWalkState& st) {
  switch (verb) {
  case Verb::erase: return &st.backPat;
  case Verb::fill: return &st.fillPat;
  case Verb::invert: return nullptr;
  default: return &st.penPat;
  }
}

// Under HiliteMode what would invert highlights instead.
std::uint16_t modeOf(Verb verb, const PictWalkState& st) {
  switch (verb) {
  case Verb::erase:
  case Verb::fill: return 8;
  case Verb::invert: return st.hilite ? canvasHilite : 10;
  default: return st.hilite && (st.penMode == 10 || st.penMode == 2) ? std::uint16_t{canvasHilite} : st.penMode;
  }
}

void setPaintColours(CanvasPaint* paint, const PictWalkState& st) {
  std::memcpy(paint->fg, st.fg, 3);
  std::memcpy(paint->bg, st.bg, 3);
  std::memcpy(paint->op, st.op, sizeof paint->op);
  std::memcpy(paint->hilite, st.hiliteRgb, 3);
}

// The palette area in the layout the flags give it.
std::uint8_t* paletteEntry(PictDecodeBlock* b, std::uint32_t i, int component) {
  const bool planar = (b->flags & pictFlagPalettePlanar) != 0;
  const bool bgr = (b->flags & pictFlagPaletteBgr) != 0;
  const int at = bgr ? 2 - component : component;
  return planar ? b->palette + 256 * at + i : b->palette + 3 * i + static_cast<std::uint32_t>(at);
}

// The picture's palette (the block's, in its layout), searched by colour:
// the first index of each colour, and 0 for one it lacks.
class Palette {
public:
  explicit Palette(PictDecodeBlock* b) {
    for (std::uint32_t i = 0; i < pict::kPlaneEntries; ++i) {
      const std::uint32_t key = std::uint32_t{*paletteEntry(b, i, 0)} << 16 |
                                std::uint32_t{*paletteEntry(b, i, 1)} << 8 | *paletteEntry(b, i, 2);
      entries_[i] = std::uint64_t{key} << 8 | (255 - i);
    }
    // Sorted by colour, and of one colour the lowest index last.
    std::sort(entries_.begin(), entries_.end());
  }
  std::uint8_t indexOf(const std::uint8_t* rgb) const {
    const std::uint64_t key = (std::uint64_t{rgb[0]} << 16 | std::uint64_t{rgb[1]} << 8 | rgb[2]) << 8;
    const auto it = std::upper_bound(entries_.begin(), entries_.end(), key | 0xFF);
    if (it == entries_.begin() || (*(it - 1) >> 8) != (key >> 8)) {
      return 0;
    }
    return static_cast<std::uint8_t>(255 - (*(it - 1) & 0xFF));
  }

private:
  std::array<std::uint64_t, pict::kPlaneEntries> entries_{};
};

// The colour table entries of a record with one, at their fixed place in
// its header: after the opcode, the PixMap and the table's first 8 bytes.
constexpr std::uint32_t kTableEntriesAt = 2 + 46 + 8;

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
std::uint64_t drawingBudget(std::uint64_t framePixels, std::uint64_t streamBytes) {
  return std::min<std::uint64_t>(kPictMaxComposeWork, (std::uint64_t{64} << 20) + 1024 * framePixels + 4096 * streamBytes);
}

// The host is given its turn to stop every so much work: some 30 ms.
constexpr std::uint64_t kTurnWork = std::uint64_t{32} << 20;

// Where a line drawn with the pen lies: its path's box, and the pen hanging
// below and right of its far corner.
CanvasRect lineBox(std::int32_t v0, std::int32_t h0, std::int32_t v1, std::int32_t h1, const PictWalkState& st) {
  return {std::min(v0, v1), std::min(h0, h1), std::max(v0, v1) + std::max(st.penHeight, 0),
          std::max(h0, h1) + std::max(st.penWidth, 0)};
}

// Pixels of the box, in the drawing's coordinates, that fall in the frame.
std::uint64_t areaIn(const CanvasRect& box, const PictWalkState& st) {
  const std::int64_t top = std::max<std::int64_t>(box.top - st.originV, st.frame.top);
  const std::int64_t bottom = std::min<std::int64_t>(box.bottom - st.originV, st.frame.bottom);
  const std::int64_t left = std::max<std::int64_t>(box.left - st.originH, st.frame.left);
  const std::int64_t right = std::min<std::int64_t>(box.right - st.originH, st.frame.right);
  return top < bottom && left < right ? static_cast<std::uint64_t>((bottom - top) * (right - left)) : 0;
}

// Rows of the box, in the drawing's coordinates, that fall in the frame.
std::uint64_t rowsIn(const CanvasRect& box, const PictWalkState& st) {
  const std::int64_t top = std::max<std::int64_t>(box.top - st.originV, st.frame.top);
  const std::int64_t bottom = std::min<std::int64_t>(box.bottom - st.originV, st.frame.bottom);
  return top < bottom ? static_cast<std::uint64_t>(bottom - top) : 0;
}

// What drawing a box costs: its rows and its pixels at a pixel's weight.
std::uint64_t boxWork(const CanvasRect& box, const PictWalkState& st, std::uint64_t pixelWork) {
  return kRowWork * rowsIn(box, st) + pixelWork * areaIn(box, st);
}

std::int32_t sword(const std::uint8_t* p) { return static_cast<std::int16_t>(pictReadBE16(p)); }

// Text's em in pixels: TxSize (the font's own 12 when 0), stretched by
// TxRatio, kept to what glyphs are made at.
struct TextStyle {
  std::uint32_t family;
  std::uint32_t face; // textBold, textItalic
  std::int32_t width, height;
};

TextStyle textStyleOf(const PictWalkState& st) {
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
std::uint16_t textModeOf(const PictWalkState& st) {
  if (st.hilite && (st.textMode == 2 || st.textMode == 10)) {
    return canvasHilite;
  }
  return st.textMode == 49 ? std::uint16_t{canvasSrcOr} : canvasModeOf(st.textMode);
}

// Whether a drawing in this mode, in black on white, stays black and white.
bool bilevelMode(std::uint16_t mode, const PictWalkState& st) {
  const bool blackHilite = st.hiliteRgb[0] == 0 && st.hiliteRgb[1] == 0 && st.hiliteRgb[2] == 0;
  return mode <= canvasNotSrcBic || mode == canvasTransparent || (mode == canvasHilite && blackHilite);
}

bool fontsLent(const PictDecodeBlock* b) {
  return b->font != nullptr && b->memAlloc != nullptr && b->memFree != nullptr;
}

// The colour table an image description holds after its 86 bytes, where
// it says it has one (clutID 0) and it is in the window at hand: entries
// past 256 are never indexed.
void qtTableOf(const PictQuickTimeImage& image, const std::uint8_t* record, std::uint32_t window,
               const std::uint8_t** table, std::uint32_t* bytes) {
  const std::uint64_t at = image.tableOffset;
  const std::uint32_t held = std::min(image.tableBytes, kQtTableBytes);
  const bool has = held >= 8 && at + held <= window;
  *table = has ? record + static_cast<std::size_t>(at) : nullptr;
  *bytes = has ? held : 0;
}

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
    const CanvasRect box = shifted(r.bbox, st);
    clipCovers_ = canvasRegionIsRect(r) && canvasContains(box, canvasRect(st.frame));
    return pictOk;
  }

  PictStatus pixels(const PictPixelRecord& rec, const std::uint8_t* header, const PictWalkState& st,
                    PictStream& s) override {
    const std::uint64_t at = s.offset();
    checkBand(rec, header, st, at);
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

  PictStatus quickTime(const PictQuickTimeImage& image, const std::uint8_t* record, std::uint32_t window,
                       std::uint64_t recordBytes, const PictWalkState& st, PictStream& s) override {
    if (!pict::quickTimeCodecRead(image.codec)) {
      return pictErrQuickTimeCodec;
    }
    PictRect dst{};
    if (!placement(record, image, &dst)) {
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
    const std::uint16_t mode = pictReadBE16(record + 2 + 4 + 2 + 36 + 4 + 8);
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
    if (image.codec == pict::kCodecJpeg) {
      jpeg = true;
      rowBytes = std::max(rowBytes, 3u * static_cast<std::uint32_t>(image.width));
    } else {
      // The data is held whole; a PNG's or TIFF's rows are drawn as libpng
      // and libtiff make them, the other codecs' decoded into a raster of
      // their own first.
      // The raster holds only what the frame shows of the picture.
      qtDataBytes = std::max<std::uint64_t>(qtDataBytes, image.dataBytes);
      if (qtDecodesRows(image.codec)) {
        work += kPatternPixelWork * std::uint64_t(image.width) * std::uint64_t(image.height);
        rowBytes = std::max(rowBytes, static_cast<std::uint32_t>(image.width));
      } else {
        const QtVisible shown = qtVisible(image, dst, st);
        work += kPatternPixelWork * shown.pixels();
        qtRasterBytes = std::max<std::uint64_t>(qtRasterBytes, shown.bandBytes());
      }
    }
    return s.skip(recordBytes) ? pictOk : pictErrHdrDamaged;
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

  PictStatus draw(const PictDrawOp& d, const PictWalkState& st) override {
    const Family family = familyOf(d.op);
    const Verb verb = verbOf(d.op);
    if (verb == Verb::none) {
      return pictOk;
    }
    const PictPattern* pattern = patternOf(verb, st);
    if (family == Family::region && verb == Verb::frame) {
      frameRgn = true;
    }
    if (!sameShape(d.op) && (family == Family::polygon || family == Family::region)) {
      // The size word counts itself, then the bounding box.
      const std::int32_t size = d.bytes >= 2 ? static_cast<std::int16_t>(pictReadBE16(d.data)) : 0;
      if (size < 10 || static_cast<std::uint32_t>(size) > d.bytes) {
        return pictErrHdrDamaged;
      }
      (family == Family::polygon ? polyBytes : rgnBytes) =
          std::max(family == Family::polygon ? polyBytes : rgnBytes, static_cast<std::uint32_t>(size));
    }
    work += drawCost(d, family, verb, st);
    drew = true;
    bands_ = false;
    bilevel = bilevel && blackOnWhite(st) && (pattern == nullptr || pattern->kind == pictPatternBits) &&
              bilevelMode(canvasModeOf(modeOf(verb, st)), st);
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
  // The pixels a line or shape will look at: its box's, a polygon's once
  // more for each of its points per row, a framed polygon's each edge's.
  std::uint64_t drawCost(const PictDrawOp& d, Family family, Verb verb, const PictWalkState& st) {
    const bool same = sameShape(d.op);
    const auto slot = static_cast<std::size_t>(family);
    switch (family) {
    case Family::line:
      return boxWork(lineBox(d.v0, d.h0, d.v1, d.h1, st), st, kPatternPixelWork);
    case Family::polygon:
      if (!same) {
        const std::uint32_t points = (pictReadBE16(d.data) - 10u) / 4u;
        const CanvasRect box{sword(d.data + 2), sword(d.data + 4), sword(d.data + 6), sword(d.data + 8)};
        const std::uint64_t rows = static_cast<std::uint64_t>(std::max(0, box.height()));
        polyPaint_ = boxWork(box, st, kPatternPixelWork) + rows * points;
        polyFrame_ = 0;
        for (std::uint32_t i = 0; i + 1 < points; ++i) {
          const std::uint8_t* p = d.data + 10 + 4 * i;
          const std::int32_t v0 = sword(p), h0 = sword(p + 2), v1 = sword(p + 4), h1 = sword(p + 6);
          polyFrame_ += boxWork(lineBox(v0, h0, v1, h1, st), st, kPatternPixelWork);
        }
      }
      return verb == Verb::frame ? polyFrame_ : polyPaint_;
    default:
      if (!same) {
        const std::uint32_t at = family == Family::region ? 2 : 0;
        if (d.bytes >= at + 8) {
          box_[slot] = {sword(d.data + at), sword(d.data + at + 2), sword(d.data + at + 4), sword(d.data + at + 6)};
        }
      }
      return boxWork(box_[slot], st, kPatternPixelWork);
    }
  }

  CanvasRect box_[7]{};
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
  DrawPainter(PictDecodeBlock* b, Canvas canvas) : b_(b), layout_(b->state->canvas), canvas_(canvas) {
    const VexlorJpegAllocator memory = jpegAllocator(b);
    textBegin(&text_, {memory.alloc, memory.release, memory.context}, fontOf, b);
  }
  DrawPainter(const DrawPainter&) = delete;
  DrawPainter& operator=(const DrawPainter&) = delete;
  ~DrawPainter() { textClose(&text_); }

  // Text: each character's glyph at the pen, in the text mode and the
  // foreground colour, the pen moved by its advance and the extra spacing.
  PictStatus text(const PictTextOp& t, const PictWalkState& st, std::int32_t* advance) override {
    *advance = 0;
    if (!fontsLent(b_)) {
      return pictErrText;
    }
    const TextStyle style = textStyleOf(st);
    const std::int32_t degrees = st.rotated ? st.angle : 0;
    if (!textSelect(&text_, style.family, style.face, style.width, style.height, degrees)) {
      return pictErrStream;
    }
    // The pen in 1/64 pixel, in the canvas's coordinates. A rotated text's
    // start turns about its centre with it.
    std::int64_t x = std::int64_t{t.h - st.originH} * 64;
    std::int64_t y = std::int64_t{t.v - st.originV} * 64;
    const TextTurn turn = textTurn(degrees);
    if (degrees != 0) {
      // From 16.16 to 1/64 pixel.
      const std::int64_t ch = st.centreH / 1024;
      const std::int64_t cv = st.centreV / 1024;
      x += ch - ((ch * turn.cosine - cv * turn.sine) >> 16);
      y += cv - ((ch * turn.sine + cv * turn.cosine) >> 16);
    }
    const std::int64_t startX = x;
    // Condense and extend take a pixel from each character or give one;
    // ChExtra is 4.12, SpExtra 16.16.
    std::int64_t extra = st.chExtra / 64;
    extra += (st.face & pictFaceCondense) != 0 ? -64 : 0;
    extra += (st.face & pictFaceExtend) != 0 ? 64 : 0;
    const std::int64_t spaceExtra = st.spExtra / 1024;
    const std::uint32_t halo = (st.face & (pictFaceOutline | pictFaceShadow)) == 0 ? 0
                               : (st.face & pictFaceShadow) != 0                 ? 2
                                                                                 : 1;
    const std::uint16_t mode = textModeOf(st);
    for (std::uint32_t i = 0; i < t.count; ++i) {
      const std::uint8_t c = t.chars[i];
      TextGlyph g{};
      if (c < 0x20) {
        continue; // control characters draw nothing and do not move the pen
      }
      // A character the font lacks draws its missing glyph: a glyph that
      // cannot be made is FreeType failing, memory most likely.
      if (!charge(kGlyphPixelWork * static_cast<std::uint64_t>(style.width) * static_cast<std::uint64_t>(style.height)) ||
          !textGlyph(&text_, style.family == pictFontSymbol ? textMacSymbol(c) : textMacRoman(c), &g)) {
        return pictErrStream;
      }
      const auto px = static_cast<std::int32_t>((x + 32) >> 6);
      const auto py = static_cast<std::int32_t>((y + 32) >> 6);
      if (const PictStatus status = glyph(g, px + g.left, py + g.top, halo, mode, st); status != pictOk) {
        return status;
      }
      const std::int64_t step = extra + (c == ' ' ? spaceExtra : 0);
      x += g.advanceX + ((step * turn.cosine) >> 16);
      y += g.advanceY + ((step * turn.sine) >> 16);
    }
    if ((st.face & pictFaceUnderline) != 0 && degrees == 0) {
      underline(startX, x, t.v - st.originV, style.height, mode, st);
    }
    *advance = static_cast<std::int32_t>((x - startX + 32) >> 6);
    return pictOk;
  }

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
    if (rec.rows.kind == pictKindIndexed) {
      // Indices the record's table gives no colour are drawn through the
      // standard Mac table of its depth, as QuickDraw drew them through
      // the screen's: never through what the planes last held.
      const std::uint32_t bits = rec.rows.rowForm == pictRowsIndex2 ? 2 : rec.rows.rowForm == pictRowsIndex4 ? 4 : 8;
      for (std::uint32_t i = rec.ctEntries; i < pict::kPlaneEntries; ++i) {
        std::uint8_t rgb[3];
        pixelMacColour(bits, i, rgb);
        rec.rows.redPlane[i] = rgb[0];
        rec.rows.greenPlane[i] = rgb[1];
        rec.rows.bluePlane[i] = rgb[2];
      }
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
    if (rows.rowBytes > layout_.poly - layout_.row ||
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
      if (!paint(places, source, rec.bounds.top + static_cast<std::int32_t>(y))) {
        return pictErrStream;
      }
    }
    pictSkipRows(s, rows, static_cast<std::uint32_t>(rows.height) - drawn);
    return pictOk;
  }

  PictStatus quickTime(const PictQuickTimeImage& image, const std::uint8_t* record, std::uint32_t window,
                       std::uint64_t recordBytes, const PictWalkState& st, PictStream& s) override {
    // The record's bytes are gone once the stream moves on: what it says
    // is taken first.
    PictRect dst{};
    const std::uint16_t mode = pictReadBE16(record + 2 + 4 + 2 + 36 + 4 + 8);
    if (!placement(record, image, &dst)) {
      return pictErrStream;
    }
    // Its mask region clips it, in the picture's coordinates.
    CanvasRegion maskRegion{};
    const CanvasRegion* mask = nullptr;
    if (image.maskBytes != 0) {
      if (std::uint64_t{image.maskOffset} + image.maskBytes > window || image.maskBytes > layout_.maskPoints - layout_.mask) {
        return pictErrStream;
      }
      std::memcpy(part(layout_.mask), record + image.maskOffset, image.maskBytes);
      if (!canvasReadRegion(part(layout_.mask), image.maskBytes, &maskRegion)) {
        return pictErrStream;
      }
      mask = &maskRegion;
    }
    if (image.codec != pict::kCodecJpeg) {
      return decoded(image, record, window, recordBytes, dst, mode, mask, st, s);
    }
    if (!s.skip(image.dataOffset)) {
      return pictErrStream;
    }
    const VexlorJpegAllocator allocator = jpegAllocator(b_);
    JpegPull pull{&s, 0, b_};
    VexlorJpegSource source{};
    source.read = pullJpeg;
    source.context = &pull;
    source.buffer = part(layout_.jpegInput);
    source.bufferBytes = layout_.qtTable - layout_.jpegInput;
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
              header.rowComponents * w <= layout_.poly - layout_.row && vexlorJpegStart(decoder, 0) != 0;
    CanvasSourceRow row{};
    row.form = header.rowComponents == 1 ? CanvasSourceForm::grey : CanvasSourceForm::rgb;
    row.row = part(layout_.row);
    row.pixels = w;
    const PictRect src{0, 0, image.height, image.width};
    Places places = begin(src, shifted(dst, st), mode, st, mask);
    for (std::int32_t y = 0; ok && y < image.height; ++y) {
      ok = vexlorJpegReadRows(decoder, part(layout_.row), header.rowComponents * w, 1) != 0;
      ok = ok && paint(places, row, y);
    }
    jpegClose(b_);
    const std::uint64_t read = image.dataOffset + pull.pulled;
    return ok && read <= recordBytes && s.skip(recordBytes - read) ? pictOk : pictErrStream;
  }

  PictStatus draw(const PictDrawOp& d, const PictWalkState& st) override {
    const Family family = familyOf(d.op);
    const Verb verb = verbOf(d.op);
    if (verb == Verb::none) {
      return pictOk;
    }
    const auto word = [&](std::uint32_t at) { return static_cast<std::int16_t>(pictReadBE16(d.data + at)); };
    CanvasShape shape{};
    CanvasRect box{};
    const bool same = sameShape(d.op);
    const auto slot = static_cast<std::size_t>(family) - 1;
    switch (family) {
    case Family::line:
      shape.kind = CanvasShapeKind::line;
      shape.h0 = d.h0;
      shape.v0 = d.v0;
      shape.h1 = d.h1;
      shape.v1 = d.v1;
      shape.penWidth = st.penWidth;
      shape.penHeight = st.penHeight;
      box = lineBox(d.v0, d.h0, d.v1, d.h1, st);
      break;
    case Family::rect:
    case Family::roundRect:
    case Family::oval:
    case Family::arc:
      if (!same) {
        last_[slot] = {word(0), word(2), word(4), word(6)};
        had_[slot] = true;
      }
      if (family == Family::arc) {
        // A new arc gives its rectangle, then its angles; "same" its angles.
        const std::uint32_t angles = same ? 0 : 8;
        arcStart_ = word(angles);
        arcAngle_ = word(angles + 2);
      }
      if (!had_[slot]) {
        return pictOk;
      }
      shape.kind = family == Family::rect        ? CanvasShapeKind::rect
                   : family == Family::roundRect ? CanvasShapeKind::roundRect
                   : family == Family::oval      ? CanvasShapeKind::oval
                                                 : CanvasShapeKind::wedge;
      shape.rect = last_[slot];
      shape.ovalWidth = st.ovalWidth;
      shape.ovalHeight = st.ovalHeight;
      shape.startAngle = arcStart_;
      shape.arcAngle = arcAngle_;
      box = shape.rect;
      break;
    case Family::polygon:
    case Family::region: {
      const std::uint32_t part = family == Family::polygon ? layout_.poly : layout_.rgn;
      std::uint32_t& bytes = family == Family::polygon ? polyBytes_ : rgnBytes_;
      if (!same) {
        const std::uint32_t size = pictReadBE16(d.data);
        const std::uint32_t room = (family == Family::polygon ? layout_.rgn : layout_.rgnPoints) - part;
        if (size < 10 || size > d.bytes || size > room) {
          return pictErrStream;
        }
        std::memcpy(this->part(part), d.data, size);
        bytes = size;
      }
      if (bytes == 0) {
        return pictOk;
      }
      const std::uint8_t* copy = this->part(part);
      box = {static_cast<std::int16_t>(pictReadBE16(copy + 2)), static_cast<std::int16_t>(pictReadBE16(copy + 4)),
             static_cast<std::int16_t>(pictReadBE16(copy + 6)), static_cast<std::int16_t>(pictReadBE16(copy + 8))};
      if (family == Family::polygon) {
        shape.kind = CanvasShapeKind::polygon;
        shape.points = reinterpret_cast<const std::int16_t*>(points_.data());
        shape.pointCount = std::min<std::uint32_t>((bytes - 10) / 4, kMaxPoints);
        for (std::uint32_t i = 0; i < 2 * shape.pointCount; ++i) {
          points_[i] = static_cast<std::int16_t>(pictReadBE16(copy + 10 + 2 * i));
        }
        if (verb == Verb::frame) {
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
    return fill(shape, family == Family::region, verb, box, st);
  }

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

  std::uint8_t* part(std::uint32_t offset) { return b_->canvas + offset; }

  // A QuickTime record of a codec other than JPEG: its data read whole,
  // decoded into the raster (white where the data draws nothing), the
  // raster drawn at the record's place.
  // A QuickTime record's decoded rows, drawn where its matrix places them.
  struct RowsDrawn {
    DrawPainter* painter;
    Places places;
    Palette palette;
    std::int32_t left, width; // the rows' first column and their pixels
  };

  static bool drawRows(void* context, const std::uint8_t* rgb, std::int32_t top, std::int32_t count) {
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
        std::uint8_t* indices = self.part(self.layout_.row);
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

  PictStatus decoded(const PictQuickTimeImage& image, const std::uint8_t* record, std::uint32_t window,
                     std::uint64_t recordBytes, const PictRect& dst, std::uint16_t mode, const CanvasRegion* mask,
                     const PictWalkState& st, PictStream& s) {
    const QtVisible shown = qtVisible(image, dst, st);
    const bool byRows = qtDecodesRows(image.codec);
    if (image.dataBytes > layout_.qtRaster - layout_.qtData ||
        (!byRows && shown.bandBytes() > layout_.bytes - layout_.qtRaster) ||
        (byRows && layout_.indices != 0 && static_cast<std::uint32_t>(image.width) > layout_.poly - layout_.row)) {
      return pictErrStream;
    }
    // The description's colour table, where it says it has one and it is
    // at hand.
    QtSource source{};
    const std::uint8_t* table = nullptr;
    std::uint32_t tableBytes = 0;
    qtTableOf(image, record, window, &table, &tableBytes);
    if (table != nullptr) {
      std::memcpy(part(layout_.qtTable), table, tableBytes);
      source.colourTable = part(layout_.qtTable);
      source.colourTableBytes = tableBytes;
    }
    if (!s.skip(image.dataOffset)) {
      return pictErrStream;
    }
    std::uint8_t* data = part(layout_.qtData);
    for (std::uint32_t held = 0; held < image.dataBytes;) {
      if (!charge(kRowWork)) {
        return pictErrStream;
      }
      std::uint32_t got = 0;
      const std::uint8_t* p = s.window(std::min<std::uint32_t>(image.dataBytes - held, 0x8000), &got);
      if (got == 0) {
        return pictErrStream;
      }
      std::memcpy(data + held, p, got);
      s.skip(got);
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
      const std::uint64_t read = std::uint64_t{image.dataOffset} + image.dataBytes;
      return read <= recordBytes && s.skip(recordBytes - read) ? pictOk : pictErrStream;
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
      QtRaster raster{part(layout_.qtRaster), image.width, image.height, shown.left, top, shown.right, bottom};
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
    const std::uint64_t read = std::uint64_t{image.dataOffset} + image.dataBytes;
    return read <= recordBytes && s.skip(recordBytes - read) ? pictOk : pictErrStream;
  }

  static TextFontFile fontOf(void* context, std::uint32_t family, std::uint32_t face) {
    auto* b = static_cast<PictDecodeBlock*>(context);
    std::uint32_t bytes = 0;
    const std::uint8_t* data = b->font(b, family, face, &bytes);
    return {data, data != nullptr ? bytes : 0};
  }

  // A glyph's rows at (left, top) of the canvas's coordinates. With a halo
  // (outline 1, shadow 2) the glyph grown by a pixel each way (the shadow's
  // a pixel further to the lower right) is drawn in the text's mode, then
  // the glyph's own shape in the background colour over it: QuickDraw's
  // outlined and shadowed letters are hollow, their inside the background
  // whatever lies beneath, so white-on-black labels keep their letters.
  PictStatus glyph(const TextGlyph& g, std::int32_t left, std::int32_t top, std::uint32_t halo, std::uint16_t mode,
                   const PictWalkState& st) {
    const auto grow = static_cast<std::int32_t>(halo);
    const std::int32_t width = g.width + (halo != 0 ? 1 + grow : 0);
    const std::int32_t rows = g.rows + (halo != 0 ? 1 + grow : 0);
    if (g.width <= 0 || g.rows <= 0 || width > kGlyphRowPixels) {
      return pictOk;
    }
    const auto glyphBytes = static_cast<std::size_t>(g.width + 7) / 8;
    const auto glyphRow = [&g](std::int32_t r) { return g.bits + static_cast<std::size_t>(r) * static_cast<std::size_t>(g.pitch); };
    CanvasSourceRow row{};
    row.form = CanvasSourceForm::bits;
    row.pixels = static_cast<std::uint32_t>(g.width);
    if (halo != 0) {
      const std::int32_t x0 = left - 1;
      const std::int32_t y0 = top - 1;
      Places grown = begin(PictRect{0, 0, rows, width}, CanvasRect{y0, x0, y0 + rows, x0 + width}, mode, st, nullptr);
      row.row = glyphRow_.data();
      row.pixels = static_cast<std::uint32_t>(width);
      const auto rowBytes = static_cast<std::size_t>(width + 7) / 8;
      for (std::int32_t r = 0; r < rows; ++r) {
        // Output pixel (c, r) is set where glyph pixel (c - 1 - dx, r - 1 - dy)
        // is, for dx and dy from -1 to grow: each glyph row ORed in at each
        // shift, a byte at a time.
        std::memset(glyphRow_.data(), 0, rowBytes + 1);
        for (std::int32_t dy = -1; dy <= grow; ++dy) {
          const std::int32_t sr = r - 1 - dy;
          if (sr < 0 || sr >= g.rows) {
            continue;
          }
          const std::uint8_t* bits = glyphRow(sr);
          for (std::int32_t shift = 0; shift <= 1 + grow; ++shift) {
            for (std::size_t i = 0; i < glyphBytes; ++i) {
              // The pad bits past the glyph's width are not its pixels.
              const std::uint8_t last = i + 1 == glyphBytes && (g.width & 7) != 0
                                            ? static_cast<std::uint8_t>(0xFF00u >> (g.width & 7))
                                            : std::uint8_t{0xFF};
              const std::uint32_t v = static_cast<std::uint32_t>(bits[i] & last) << (8 - shift);
              glyphRow_[i] = static_cast<std::uint8_t>(glyphRow_[i] | (v >> 8));
              glyphRow_[i + 1] = static_cast<std::uint8_t>(glyphRow_[i + 1] | (v & 0xFF));
            }
          }
        }
        if (!paint(grown, row, r)) {
          return pictErrStream;
        }
      }
      row.pixels = static_cast<std::uint32_t>(g.width);
      mode = canvasSrcBic;
    }
    Places places = begin(PictRect{0, 0, g.rows, g.width}, CanvasRect{top, left, top + g.rows, left + g.width}, mode,
                          st, nullptr);
    for (std::int32_t r = 0; r < g.rows; ++r) {
      row.row = glyphRow(r);
      if (!paint(places, row, r)) {
        return pictErrStream;
      }
    }
    return pictOk;
  }

  // The underline: a line a pixel below the baseline from the text's start
  // to its end, thicker for larger text.
  void underline(std::int64_t fromX, std::int64_t toX, std::int32_t baseline, std::int32_t em, std::uint16_t mode,
                 const PictWalkState& st) {
    static constexpr std::uint8_t kSet[1] = {0x80};
    const auto from = static_cast<std::int32_t>((fromX + 32) >> 6);
    const auto to = static_cast<std::int32_t>((toX + 32) >> 6);
    if (to <= from) {
      return;
    }
    const std::int32_t thickness = std::max(1, em / 12);
    CanvasSourceRow row{};
    row.form = CanvasSourceForm::bits;
    row.row = kSet;
    row.pixels = 1;
    Places places = begin(PictRect{0, 0, 1, 1}, CanvasRect{baseline + 1, from, baseline + 1 + thickness, to}, mode,
                          st, nullptr);
    static_cast<void>(paint(places, row, 0)); // a stop or the budget ends the walk at its next row
  }

  // A polygon's frame: the pen along each edge, point to point as stored.
  PictStatus framePolygon(const CanvasShape& poly, const PictWalkState& st) {
    for (std::uint32_t i = 0; i + 1 < poly.pointCount; ++i) {
      CanvasShape line{};
      line.kind = CanvasShapeKind::line;
      line.v0 = poly.points[2 * i];
      line.h0 = poly.points[2 * i + 1];
      line.v1 = poly.points[2 * i + 2];
      line.h1 = poly.points[2 * i + 3];
      line.penWidth = st.penWidth;
      line.penHeight = st.penHeight;
      if (const PictStatus status = fill(line, false, Verb::paint, lineBox(line.v0, line.h0, line.v1, line.h1, st), st);
          status != pictOk) {
        return status;
      }
    }
    return pictOk;
  }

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

public:
  bool overBudget() const { return overBudget_; }

private:

  // Paints the rows of the shape (a region when `region`, the one read into
  // region_) that the frame and the Clip region let through, in the verb's
  // pattern and mode. box: where the shape lies, in the drawing's
  // coordinates.
  PictStatus fill(const CanvasShape& shape, bool region, Verb verb, const CanvasRect& box, const PictWalkState& st) {
    static constexpr std::uint8_t kBlack[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const PictPattern* pattern = patternOf(verb, st);
    const std::uint8_t* bits = pattern != nullptr ? pattern->bits : kBlack;
    const std::uint8_t* rgb = pattern != nullptr && pattern->kind == pictPatternColour ? pattern->rgb : nullptr;
    const PictColourPattern* tile =
        pattern != nullptr && pattern->kind == pictPatternPixMap ? &st.tiles[pattern->tile] : nullptr;
    CanvasPaint paint{};
    paint.mode = canvasModeOf(modeOf(verb, st));
    setPaintColours(&paint, st);
    const CanvasRect dst = shifted(box, st);
    CanvasRegionRows clipRows{};
    if (clipSet_) {
      canvasRegionRowsBegin(&clipRows, clip_, reinterpret_cast<std::int16_t*>(part(layout_.clipPoints)),
                            (layout_.mask - layout_.clipPoints) / 2);
    }
    CanvasRegionRows shapeRows{};
    if (region) {
      canvasRegionRowsBegin(&shapeRows, region_, reinterpret_cast<std::int16_t*>(part(layout_.rgnPoints)),
                            (layout_.jpegInput - layout_.rgnPoints) / 2);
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
    const bool framed = region && verb == Verb::frame;
    if (framed) {
      canvasRegionFrameBegin(&frameRows, region_, st.penWidth, st.penHeight, left, width, part(layout_.rgnFrame),
                             layout_.jpegInput - layout_.rgnFrame);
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
      } else if (verb == Verb::frame) {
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

  Places begin(const PictRect& src, const CanvasRect& dst, std::uint16_t mode, const PictWalkState& st,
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

  // Draws source row sy of a record, glyph or raster into the rows its
  // place stretches it over; false once the work passes its budget or the
  // host stops.
  bool paint(Places& p, const CanvasSourceRow& row, std::int32_t sy) {
    std::int32_t first = 0;
    std::int32_t last = 0;
    canvasRowsOf(p.src, p.dst, sy, &first, &last);
    first = std::max(first, canvas_.frame.top);
    last = std::min(last, canvas_.frame.bottom);
    // The cover and the regions are looked at in dst's columns only.
    const CanvasRect& f = canvas_.frame;
    const std::int32_t from = std::max(p.dst.left, f.left) - f.left;
    const std::int32_t to = std::min(p.dst.right, f.right) - f.left;
    if (from >= to) {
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

  PictDecodeBlock* b_;
  const PictCanvasLayout& layout_;
  Canvas canvas_;
  CanvasRegion clip_{};
  bool clipSet_ = false;
  // The last shape of each family, for the "same" opcodes.
  CanvasRect last_[4]{};
  bool had_[4]{};
  std::int32_t arcStart_ = 0;
  std::int32_t arcAngle_ = 0;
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
  if (draw.overBudget()) {
    return pictErrDrawingWork;
  }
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
