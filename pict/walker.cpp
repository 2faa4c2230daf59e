#include "pict/walker.h"

#include <algorithm>
#include <cstring>

#include "pict/framing.h"
#include "pict/header_reader.h"
#include "pict/opcodes.h"

namespace {

using pict::readS16;

const std::uint8_t* need(PictStream& s, std::uint32_t n) {
  std::uint32_t got = 0;
  const std::uint8_t* p = s.window(n, &got);
  return got >= n ? p : nullptr;
}

// Opcodes stand on even offsets. After data of odd length a pad byte is
// taken where a zero byte stands before an opcode word starting with zero
// (some writers leave the pad out, and no opcode at the unpadded place
// starts with two zero bytes but a NOP), or before a QuickTime record's.
void align(PictStream& s) {
  if ((s.offset() & 1) == 0) {
    return;
  }
  const std::uint8_t* p = need(s, 3);
  if (p == nullptr) {
    p = need(s, 2);
    if (p != nullptr && p[0] == 0 && p[1] == 0) {
      s.skip(1);
    }
    return;
  }
  const std::uint16_t next = pictReadBE16(p + 1);
  if (p[0] == 0 && (p[1] == 0 || next == pict::kOpCompressedQuickTime || next == pict::kOpUncompressedQuickTime)) {
    s.skip(1);
  }
}

// QuickDraw's eight old colours (FgColor, BkColor), by their constants.
bool oldColour(std::uint32_t value, std::uint8_t rgb[3]) {
  struct Entry {
    std::uint32_t value;
    std::uint8_t r, g, b;
  };
  static constexpr Entry kColours[] = {
      {33, 0x00, 0x00, 0x00},  {30, 0xFF, 0xFF, 0xFF},  {205, 0xDD, 0x08, 0x06}, {341, 0x00, 0x80, 0x11},
      {409, 0x00, 0x00, 0xD4}, {273, 0x02, 0xAB, 0xEA}, {137, 0xF2, 0x08, 0x84}, {69, 0xFC, 0xF3, 0x05},
  };
  for (const Entry& e : kColours) {
    if (e.value == value) {
      rgb[0] = e.r;
      rgb[1] = e.g;
      rgb[2] = e.b;
      return true;
    }
  }
  return false;
}

// The picture comments that rotate text, as printers drew it.
constexpr std::uint16_t kCommentTextBegin = 150;
constexpr std::uint16_t kCommentTextEnd = 151;
constexpr std::uint16_t kCommentTextCenter = 154;

void setPattern(PictPattern* pat, const std::uint8_t* bits) {
  std::memcpy(pat->bits, bits, 8);
  pat->kind = pictPatternBits;
}

// Origins add up over the picture. Past a few frames' widths from the
// drawing's own coordinates (16-bit) everything drawn lies off the frame,
// so the sum is held there, never wrapped.
constexpr std::int32_t kOriginLimit = 0x100000;

std::int32_t addOrigin(std::int32_t origin, std::int32_t delta) {
  return std::clamp(origin + delta, -kOriginLimit, kOriginLimit);
}

// The state opcodes that change how records, lines, shapes and text are
// drawn.
void applyState(std::uint16_t op, const std::uint8_t* d, PictWalkState* st) {
  switch (op) {
  case 0x0002:
    setPattern(&st->backPat, d);
    break;
  case 0x0003:
    st->font = static_cast<std::int16_t>(readS16(d));
    break;
  case 0x0004:
    st->face = d[0];
    break;
  case 0x0005:
    st->textMode = pictReadBE16(d);
    break;
  case 0x0006:
    st->spExtra = pict::readS32((d));
    break;
  case 0x000D:
    st->size = static_cast<std::int16_t>(readS16(d));
    break;
  case 0x0010: // TxRatio: numerator (v, h), denominator (v, h)
    for (int i = 0; i < 4; ++i) {
      st->ratio[i] = readS16(d + 2 * i);
    }
    break;
  case 0x0016:
    st->chExtra = readS16(d);
    break;
  case 0x00A0: // ShortComment: TextEnd ends a rotation
    if (pictReadBE16(d) == kCommentTextEnd) {
      st->rotated = false;
    }
    break;
  case 0x0007: // PnSize: v, h
    st->penHeight = readS16(d);
    st->penWidth = readS16(d + 2);
    break;
  case 0x0008:
    st->penMode = pictReadBE16(d);
    break;
  case 0x0009:
    setPattern(&st->penPat, d);
    break;
  case 0x000A:
    setPattern(&st->fillPat, d);
    break;
  case 0x000B: // OvSize: v, h
    st->ovalHeight = readS16(d);
    st->ovalWidth = readS16(d + 2);
    break;
  case 0x000C: // Origin: dh, dv
    st->originH = addOrigin(st->originH, readS16(d));
    st->originV = addOrigin(st->originV, readS16(d + 2));
    break;
  case 0x000E:
    oldColour(pictReadBE32(d), st->fg);
    break;
  case 0x000F:
    oldColour(pictReadBE32(d), st->bg);
    break;
  case 0x001C:
    st->hilite = true;
    break;
  case 0x001D:
    for (int c = 0; c < 3; ++c) {
      st->hiliteRgb[c] = d[2 * c];
    }
    break;
  case 0x001E: // DefHilite
    std::memset(st->hiliteRgb, 0, 3);
    break;
  case 0x001A:
  case 0x001B:
  case 0x001F: {
    std::uint8_t* rgb = op == 0x001A ? st->fg : st->bg;
    for (int c = 0; c < 3; ++c) {
      if (op == 0x001F) {
        st->op[c] = pictReadBE16(d + 2 * c);
      } else {
        rgb[c] = d[2 * c];
      }
    }
    break;
  }
  default:
    break;
  }
}

// QuickDraw's state when a picture starts.
void startState(PictWalkState* st) {
  st->originH = st->originV = 0;
  for (int c = 0; c < 3; ++c) {
    st->fg[c] = 0x00;
    st->bg[c] = 0xFF;
    st->op[c] = 0;
  }
  st->placeholder = false;
  // QuickDraw's pen: 1 x 1, patCopy, black; the fill pattern black, the
  // background white.
  st->penH = st->penV = 0;
  st->penWidth = st->penHeight = 1;
  st->penMode = 8;
  static constexpr std::uint8_t kBlack[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static constexpr std::uint8_t kWhite[8] = {};
  setPattern(&st->penPat, kBlack);
  setPattern(&st->fillPat, kBlack);
  setPattern(&st->backPat, kWhite);
  st->ovalWidth = st->ovalHeight = 0;
  // Text: the application font at its own size, drawn in srcOr.
  st->textH = st->textV = 0;
  st->font = 1;
  st->face = 0;
  st->size = 0;
  st->textMode = 1;
  st->spExtra = st->chExtra = 0;
  st->ratio[0] = st->ratio[1] = st->ratio[2] = st->ratio[3] = 1;
  st->nameCount = 0;
  st->rotated = false;
  st->angle = st->centreH = st->centreV = 0;
  // The highlight colour of System 7's default, black and white.
  st->hilite = false;
  std::memset(st->hiliteRgb, 0, 3);
}

// The version 2 header, or version 1's two bytes; either way the frame
// and resolution, 72 dpi on the picFrame but for the extended header.
PictStatus header(PictStream& s, PictWalkState* st) {
  startState(st);
  const std::uint8_t* p = need(s, pict::kVersionOffset + 2);
  if (p == nullptr) {
    return pictErrHdrDamaged;
  }
  const std::uint8_t* r = p + pict::kPicFrameOffset;
  st->frame = {readS16(r), readS16(r + 2), readS16(r + 4), readS16(r + 6)};
  st->hRes = st->vRes = pict::kDpi72;
  st->extended = false;
  st->version1 = pictReadBE16(p + pict::kVersionOffset) == pict::kVersion1;
  if (st->version1) {
    return s.skip(pict::kVersionOffset + 2) ? pictOk : pictErrHdrDamaged;
  }
  constexpr std::uint32_t kBytes = pict::kHeaderOpOffset + 2 + 24;
  p = need(s, kBytes);
  if (p == nullptr) {
    return pictErrHdrDamaged;
  }
  if (pictReadBE16(p + pict::kVersionOffset) != pict::kOpVersion) {
    return pictErrHdrFormat;
  }
  if (pictReadBE16(p + pict::kVersionOffset + 2) != pict::kVersion2) {
    return pictErrHdrVersion;
  }
  if (pictReadBE16(p + pict::kHeaderOpOffset) != pict::kOpHeader) {
    return pictErrHdrFormat;
  }
  const std::uint8_t* h = p + pict::kHeaderOpOffset + 2;
  st->extended = pictReadBE16(h) == pict::kHeaderVersionExtended;
  if (st->extended) {
    r = h + 12;
    st->frame = {readS16(r), readS16(r + 2), readS16(r + 4), readS16(r + 6)};
    st->hRes = pictReadBE32(h + 4);
    st->vRes = pictReadBE32(h + 8);
  }
  return s.skip(kBytes) ? pictOk : pictErrHdrDamaged;
}

// A version 1 record, as the walker hands records on: behind a one-byte
// opcode, where the record parser and the row reader expect a word. The
// stream is shown to them with a zero byte in front, until they step past
// the header's first bytes.
class Version1Record final : public PictStream {
public:
  explicit Version1Record(PictStream& s) : s_(s) {}
  const std::uint8_t* window(std::uint32_t want, std::uint32_t* got) override {
    if (!pending_) {
      return s_.window(want, got);
    }
    std::uint32_t have = 0;
    const std::uint8_t* p = s_.window(std::min<std::uint32_t>(want, sizeof copy_ - 1), &have);
    copy_[0] = 0;
    std::memcpy(copy_ + 1, p, have);
    *got = have + 1;
    return copy_;
  }
  bool skip(std::uint64_t n) override {
    if (pending_ && n > 0) {
      pending_ = false;
      return s_.skip(n - 1);
    }
    return s_.skip(n);
  }
  std::uint64_t offset() const override { return s_.offset() - (pending_ ? 1 : 0); }

private:
  PictStream& s_;
  bool pending_ = true;
  std::uint8_t copy_[1 + kPictMaxRecordHeaderBytes];
};

// A pixel pattern (0x0012 BkPixPat, 0x0013 PnPixPat, 0x0014 FillPixPat):
// type 2 is an RGB colour; type 1 a PixMap, whose 1-bit stand-in is kept.
void pixelPattern(std::uint16_t op, const std::uint8_t* d, std::uint32_t bytes, PictWalkState* st) {
  const auto which = static_cast<std::uint8_t>(op - 0x0012);
  PictPattern* pat = op == 0x0012 ? &st->backPat : op == 0x0013 ? &st->penPat : &st->fillPat;
  setPattern(pat, d + 2);
  if (pictReadBE16(d) == 2) {
    pat->kind = pictPatternColour;
    for (int c = 0; c < 3; ++c) {
      pat->rgb[c] = d[10 + 2 * c];
    }
  } else if (pictReadColourPattern(d, bytes, &st->tiles[which])) {
    pat->kind = pictPatternPixMap;
    pat->tile = which;
  }
}

// A text opcode (its length checked): LongText gives the location, the
// others move the last one by a byte or two.
PictStatus text(PictVisitor& visitor, PictWalkState* st, std::uint16_t op, const std::uint8_t* a) {
  std::uint32_t at = 0;
  switch (op) {
  case 0x0028:
    st->textV = readS16(a);
    st->textH = readS16(a + 2);
    at = 4;
    break;
  case 0x0029:
    st->textH += a[0];
    at = 1;
    break;
  case 0x002A:
    st->textV += a[0];
    at = 1;
    break;
  default:
    st->textH += a[0];
    st->textV += a[1];
    at = 2;
    break;
  }
  st->textH = static_cast<std::int16_t>(st->textH);
  st->textV = static_cast<std::int16_t>(st->textV);
  const PictTextOp t{a + at + 1, a[at], st->textH, st->textV};
  std::int32_t advance = 0;
  const PictStatus status = visitor.text(t, *st, &advance);
  st->penH = static_cast<std::int16_t>(st->textH + advance);
  st->penV = st->textV;
  return status;
}

// The family a font's name stands for, by its first word: the classic Mac
// serif and monospaced fonts by name, Symbol by its whole name (its own
// encoding), everything else sans.
std::uint8_t pictFontFamilyOfName(const std::uint8_t* name, std::uint32_t length) {
  const auto starts = [&](const char* word) {
    std::uint32_t i = 0;
    for (; word[i] != 0; ++i) {
      if (i >= length || (name[i] | 0x20) != word[i]) {
        return false;
      }
    }
    return true;
  };
  if (starts("times") || starts("new york")) {
    return pictFontSerif;
  }
  if (starts("courier") || starts("monaco")) {
    return pictFontMono;
  }
  if (length == 6 && starts("symbol")) {
    return pictFontSymbol;
  }
  return pictFontSans;
}

// fontName (its length word read): a font number and the name it stands
// for, kept so that TxFont's numbers find their family.
void fontName(const std::uint8_t* d, std::uint32_t bytes, PictWalkState* st) {
  if (bytes < 3 || d[2] > bytes - 3) {
    return;
  }
  const auto number = static_cast<std::int16_t>(readS16(d));
  std::uint32_t i = 0;
  while (i < st->nameCount && st->names[i].number != number) {
    ++i;
  }
  if (i == kPictFontNames) {
    return;
  }
  st->names[i] = {number, pictFontFamilyOfName(d + 3, d[2])};
  st->nameCount = std::max(st->nameCount, i + 1);
}

// A long comment (kind, then its length word read): TextBegin's angle and
// TextCenter's centre.
void longComment(const std::uint8_t* d, std::uint32_t bytes, PictWalkState* st) {
  const std::uint16_t kind = pictReadBE16(d);
  const std::uint8_t* data = d + 4;
  if (kind == kCommentTextBegin && bytes >= 4) {
    st->angle = readS16(data + 2) % 360;
    st->rotated = st->angle != 0;
    st->centreH = st->centreV = 0;
  } else if (kind == kCommentTextCenter && bytes >= 8) {
    st->centreV = pict::readS32((data));
    st->centreH = pict::readS32((data + 4));
  }
}

// A shape's rectangle, resolved for the "same" opcodes from the last of its
// family's, and the arc's angles (a new arc gives its rectangle, then its
// angles; "same" its angles): what the visitors draw, remembered once.
void rememberShape(PictWalkState* st, const std::uint8_t* data, PictShapeOp* d) {
  if (d->verb != PictVerb::none && d->family != PictFamily::polygon) {
    const auto slot = static_cast<std::size_t>(d->family);
    if (!d->same) {
      st->shapeRect[slot] = pictReadRect(data + (d->family == PictFamily::region ? 2 : 0));
      st->shapeHad[slot] = true;
    }
    if (d->family == PictFamily::arc) {
      const std::uint32_t angles = d->same ? 0 : 8;
      st->arcStart = readS16(data + angles);
      st->arcAngle = readS16(data + angles + 2);
    }
    d->rect = st->shapeRect[slot];
    d->hasRect = st->shapeHad[slot];
  }
  d->startAngle = st->arcStart;
  d->arcAngle = st->arcAngle;
}

// The pattern and mode a verb draws with: the pen's for frame and paint,
// the background's and the fill pattern in patCopy for erase and fill, and
// patXor with no pattern (black) for invert.
void verbPaint(PictVerb verb, const PictWalkState& st, PictShapeOp* d) {
  switch (verb) {
  case PictVerb::erase:
    d->pattern = &st.backPat;
    d->mode = 8;
    break;
  case PictVerb::fill:
    d->pattern = &st.fillPat;
    d->mode = 8;
    break;
  case PictVerb::invert:
    d->pattern = nullptr;
    d->mode = 10;
    break;
  default:
    d->pattern = &st.penPat;
    d->mode = st.penMode;
    break;
  }
}

// A line: its path from the pen's location, which it then moves to its end.
PictLineOp lineOf(std::uint16_t op, const std::uint8_t* a, const PictWalkState& st) {
  PictLineOp d{st.penV, st.penH, st.penV, st.penH};
  switch (op) {
  case 0x0020: // Line: from, to (v, h each)
    d.v0 = readS16(a);
    d.h0 = readS16(a + 2);
    d.v1 = readS16(a + 4);
    d.h1 = readS16(a + 6);
    break;
  case 0x0021: // LineFrom: to
    d.v1 = readS16(a);
    d.h1 = readS16(a + 2);
    break;
  case 0x0022: // ShortLine: from, then dh and dv as signed bytes
    d.v0 = readS16(a);
    d.h0 = readS16(a + 2);
    d.h1 = d.h0 + static_cast<std::int8_t>(a[4]);
    d.v1 = d.v0 + static_cast<std::int8_t>(a[5]);
    break;
  default: // ShortLineFrom: dh, dv
    d.h1 = d.h0 + static_cast<std::int8_t>(a[0]);
    d.v1 = d.v0 + static_cast<std::int8_t>(a[1]);
    break;
  }
  return d;
}

// A line, a shape or text to the visitor.
PictStatus drawing(PictStream& s, PictVisitor& visitor, PictWalkState* st, std::uint16_t op, std::uint32_t w) {
  std::uint32_t got = 0;
  const std::uint8_t* p = s.window(0x8000 + w, &got);
  const std::int64_t bytes = pict::drawingBytes(op, p + w, got - w);
  if (bytes < 0 || static_cast<std::uint64_t>(bytes) + w > got) {
    return pictErrHdrDamaged;
  }
  // A region shape's data is the region (0x0088 on, the "same" opcodes, have none).
  if (op >= 0x0080 && op < 0x0088 && !pictRegionWhole(p + w, static_cast<std::uint32_t>(bytes))) {
    return pictErrHdrDamaged;
  }
  const std::uint64_t length = w + static_cast<std::uint64_t>(bytes);
  if (st->placeholder) {
    s.skip(length);
    return pictOk;
  }
  const std::uint8_t* data = p + w;
  PictStatus status = pictOk;
  if (op >= 0x0028 && op <= 0x002B) {
    status = text(visitor, st, op, data);
  } else if (op <= 0x0023) {
    const PictLineOp line = lineOf(op, data, *st);
    status = visitor.line(line, *st);
    // The coordinates stay 16-bit, as QuickDraw's own.
    st->penH = static_cast<std::int16_t>(line.h1);
    st->penV = static_cast<std::int16_t>(line.v1);
  } else {
    PictShapeOp d{};
    d.op = op;
    d.family = pictFamilyOf(op);
    d.verb = pictVerbOf(op);
    d.same = pictSameShape(op);
    if (!d.same && (d.family == PictFamily::polygon || d.family == PictFamily::region)) {
      d.data = {data, static_cast<std::size_t>(bytes)};
    }
    verbPaint(d.verb, *st, &d);
    rememberShape(st, data, &d);
    status = visitor.shape(d, *st);
  }
  st->hilite = false; // it lasts one drawing
  s.skip(length);
  return status;
}

// A pixel record to the visitor, then past what it left of the record:
// its header if it read no row, the rest of the rows its srcRect draws
// from, which must be there, and those below, which need not.
PictStatus record(PictStream& s, PictVisitor& visitor, PictWalkState* st, std::uint8_t* planes) {
  const std::uint64_t at = s.offset();
  std::uint32_t got = 0;
  const std::uint8_t* p = s.window(kPictMaxRecordHeaderBytes, &got);
  PictPixelRecord rec{};
  rec.rows.redPlane = planes;
  rec.rows.greenPlane = planes + pict::kPlaneEntries;
  rec.rows.bluePlane = planes + 2 * pict::kPlaneEntries;
  if (const PictStatus status = pictParsePixelRecord(p, got, &rec); status != pictOk) {
    return status;
  }
  if (st->placeholder) {
    // The raster that stands in for the QuickTime record before it.
    st->placeholder = false;
    if (!s.skip(rec.headerBytes)) {
      return pictErrHdrDamaged;
    }
    return pictSkipRows(s, rec.rows, static_cast<std::uint32_t>(rec.rows.height));
  }
  const std::uint32_t drawn = pictRowsDrawn(rec);
  PictRowReader rows(s, rec, drawn);
  const std::span<const std::uint8_t> mask =
      rec.maskBytes != 0 ? std::span<const std::uint8_t>{p + rec.maskAt, rec.maskBytes} : std::span<const std::uint8_t>{};
  const PictStatus status = visitor.record({rec, at, mask, rows}, *st);
  st->hilite = false;
  if (status != pictOk) {
    return status;
  }
  if ((!rows.begun() && !s.skip(rec.headerBytes)) || pictSkipRows(s, rec.rows, drawn - rows.read()) != pictOk) {
    return pictErrHdrDamaged;
  }
  // Rows below the srcRect are never drawn: a picture cut short there
  // ends there.
  pictSkipRows(s, rec.rows, static_cast<std::uint32_t>(rec.rows.height) - drawn);
  st->pixelsEnd = s.offset();
  return pictOk;
}

// Writers of pictures in bands put a 0x00 byte ahead of a later band's
// record whatever the offset, as the band framing allows: a zero byte that
// stands right before a pixel opcode is that pad.
void bandPad(PictStream& s) {
  const std::uint8_t* p = need(s, 3);
  if (p != nullptr && p[0] == 0 && p[1] == 0 && p[2] >= 0x90 && p[2] <= 0x9B) {
    s.skip(1);
  }
}

// A QuickTime record to the visitor, then past the rest of it.
PictStatus quickTime(PictStream& s, PictVisitor& visitor, PictWalkState* st, std::uint16_t op) {
  if (op == pict::kOpUncompressedQuickTime) {
    return pictErrQuickTime;
  }
  std::uint32_t got = 0;
  const std::uint8_t* p = s.window(kPictWalkWindowBytes, &got);
  PictQuickTimeImage image{};
  if (const PictStatus status = pictParseQuickTime(p, got, &image); status != pictOk) {
    return status;
  }
  const std::uint64_t recordBytes = 6 + std::uint64_t{pictReadBE32(p + 2)};
  st->placeholder = false;
  PictDataReader data(s, image.dataOffset);
  PictStatus status = visitor.quickTime({image, {p, got}, recordBytes, data}, *st);
  if (status == pictOk) {
    const std::uint64_t read = data.begun() ? data.consumed() : 0;
    status = read <= recordBytes && s.skip(recordBytes - read) ? pictOk : pictErrHdrDamaged;
  }
  st->placeholder = true;
  return status;
}

} // namespace

std::uint8_t pictFontFamily(const PictWalkState& st) {
  for (std::uint32_t i = 0; i < st.nameCount; ++i) {
    if (st.names[i].number == st.font) {
      return st.names[i].family;
    }
  }
  // The classic numbers: New York 2 and Times 20; Monaco 4 and Courier 22;
  // Symbol 23; the system font, the application font (Geneva), Helvetica
  // and the rest.
  switch (st.font) {
  case 2:
  case 20: return pictFontSerif;
  case 4:
  case 22: return pictFontMono;
  case 23: return pictFontSymbol;
  default: return pictFontSans;
  }
}

std::uint32_t pictRowsDrawn(const PictPixelRecord& rec) {
  const std::int32_t rows = std::min(rec.src.bottom, rec.bounds.bottom) - rec.bounds.top;
  return rows > 0 ? static_cast<std::uint32_t>(rows) : 0;
}

PictStatus pictSkipRows(PictStream& s, const PictImageInfo& rows, std::uint32_t height) {
  const std::uint32_t stored = rows.rowForm != pictRowsAsStored ? rows.storedRowBytes : rows.rowBytes;
  if (rows.packed == 0) {
    return s.skip(std::uint64_t{stored} * height) ? pictOk : pictErrHdrDamaged;
  }
  const std::uint32_t room = pictMaxStoredRowBytes(stored, true);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint32_t got = 0;
    const std::uint8_t* p = s.window(room, &got);
    std::uint32_t length = 0;
    if (!pictRowLength(p, got, &rows, &length) || !s.skip(length)) {
      return pictErrHdrDamaged;
    }
  }
  return pictOk;
}

PictStatus pictWalk(PictStream& s, PictVisitor& visitor, PictWalkState* st) {
  if (const PictStatus status = header(s, st); status != pictOk) {
    return status;
  }
  // Version 1 opcodes are a byte each, with no padding; version 2 opcodes
  // are words on even offsets.
  const std::uint32_t w = st->version1 ? 1 : 2;
  // The colour table of the record at hand, parsed once for its visitor.
  std::uint8_t planes[3 * pict::kPlaneEntries] = {};
  for (;;) {
    if (!st->version1) {
      align(s);
    }
    const std::uint8_t* p = need(s, w);
    if (p == nullptr) {
      // A picture that stops without its end opcode ends there.
      return pictOk;
    }
    const std::uint16_t op = st->version1 ? p[0] : pictReadBE16(p);
    pict::OpLength len = pict::opLength(op);
    if (st->version1 && !pict::version1OpLength(op, &len)) {
      return pictErrHdrDamaged;
    }
    PictStatus status = pictOk;
    switch (len.kind) {
    case pict::OpClass::end:
      return pictOk;
    case pict::OpClass::pixels:
      if (st->version1) {
        Version1Record shown(s);
        status = record(shown, visitor, st, planes);
        break;
      }
      status = record(s, visitor, st, planes);
      if (status == pictOk) {
        bandPad(s);
      }
      break;
    case pict::OpClass::quickTime:
      status = quickTime(s, visitor, st, op);
      break;
    case pict::OpClass::fixed:
      p = need(s, w + len.bytes);
      if (p == nullptr) {
        return pictErrHdrDamaged;
      }
      applyState(op, p + w, st);
      visitor.state(op, {p + w, len.bytes}, *st);
      if (op == 0x00A0 && !st->placeholder) {
        visitor.comment(pictReadBE16(p + w), {}, *st);
      }
      s.skip(w + len.bytes);
      break;
    case pict::OpClass::region: {
      p = need(s, w + 2);
      const std::int32_t size = p == nullptr ? -1 : readS16(p + w);
      if (size < 10 || (p = need(s, w + static_cast<std::uint32_t>(size))) == nullptr ||
          !pictRegionWhole(p + w, static_cast<std::uint32_t>(size))) {
        return pictErrHdrDamaged;
      }
      status = visitor.clip({p + w, static_cast<std::size_t>(size)}, *st);
      s.skip(w + static_cast<std::uint32_t>(size));
      break;
    }
    case pict::OpClass::wordLength: {
      p = need(s, w + 2 + len.bytes);
      if (p == nullptr) {
        return pictErrHdrDamaged;
      }
      const std::uint32_t bytes = pictReadBE16(p + w + len.bytes);
      if ((op == 0x002C || op == 0x00A1) && !st->placeholder) {
        if (const std::uint8_t* q = need(s, w + 2 + len.bytes + bytes); q != nullptr) {
          if (op == 0x002C) {
            fontName(q + w + 2, bytes, st);
          } else {
            longComment(q + w, bytes, st);
            visitor.comment(pictReadBE16(q + w), {q + w + 4, bytes}, *st);
          }
        }
      }
      if (!s.skip(w + 2 + len.bytes + std::uint64_t{bytes})) {
        return pictErrHdrDamaged;
      }
      break;
    }
    case pict::OpClass::longLength: {
      p = need(s, 6);
      if (p == nullptr || !s.skip(6 + std::uint64_t{pictReadBE32(p + 2)})) {
        return pictErrHdrDamaged;
      }
      break;
    }
    case pict::OpClass::unstated: {
      std::uint32_t got = 0;
      p = s.window(kPictWalkWindowBytes, &got);
      const std::int64_t bytes = pict::pixPatBytes(p + 2, got - 2);
      if (bytes < 0) {
        return pictErrHdrDamaged;
      }
      pixelPattern(op, p + 2, static_cast<std::uint32_t>(bytes), st);
      s.skip(2 + static_cast<std::uint64_t>(bytes));
      break;
    }
    case pict::OpClass::drawing:
      status = drawing(s, visitor, st, op, w);
      break;
    }
    if (status != pictOk) {
      return status;
    }
  }
}

