#include "pict/header_reader.h"

#include "pict/memory_stream.h"
#include "pict/opcodes.h"
#include "pict/quicktime.h"
#include "pict/records.h"
#include "pict/walker.h"

// The header call plays the picture's first bytes on the walker, which
// steps over the state and annotation opcodes as it always does, up to the
// first operation that draws: a pixel record, a QuickTime record, a line, a
// shape or text. That operation, the frame and resolution the walker read
// and the words of the state opcodes before it then say what the picture
// is.

namespace {

using Rect = PictRect;

// What the first-record visitor returns to stop the walk at what it found:
// no status of the format's.
constexpr PictStatus kFound = 0x7FFF;

bool covers(const Rect& r, const Rect& frame) {
  return r.top <= frame.top && r.left <= frame.left && r.bottom >= frame.bottom && r.right >= frame.right;
}

// A region that is a rectangle holding the frame.
bool rectangleHolds(std::span<const std::uint8_t> region, const Rect& frame) {
  return region.size() == 10 && pict::readS16(region.data()) == 10 && covers(pictReadRect(region.data() + 2), frame);
}

// Whether a state opcode's data keeps QuickDraw's drawing state as a
// picture starts, as far as a record's placement cares: no Origin, black on
// white, in the very words QuickDraw's defaults have.
bool keepsDefaults(std::uint16_t op, std::span<const std::uint8_t> d) {
  switch (op) {
  case 0x000C: return pictReadBE32(d.data()) == 0;  // Origin 0, 0
  case 0x000E: return pictReadBE32(d.data()) == 33; // FgColor blackColor
  case 0x000F: return pictReadBE32(d.data()) == 30; // BkColor whiteColor
  case 0x001A: return pictReadBE32(d.data()) == 0 && pictReadBE16(d.data() + 4) == 0;
  case 0x001B: return pictReadBE32(d.data()) == 0xFFFFFFFFu && pictReadBE16(d.data() + 4) == 0xFFFF;
  default: return true;
  }
}

// Stops the walk at the first operation that draws, keeping what the
// classification needs of it. A record streams as it stands only when
// nothing but the frame clips it, no Origin moves it and the colours are
// QuickDraw's black on white; a later Clip replaces what came before it.
class FirstRecord final : public PictVisitor {
public:
  enum class Found { none, record, quickTime, drawing };

  explicit FirstRecord(const PictStream& stream) : stream_(stream) {}

  void state(std::uint16_t op, std::span<const std::uint8_t> data, const PictWalkState&) override {
    plain = plain && keepsDefaults(op, data);
  }
  PictStatus clip(std::span<const std::uint8_t> region, const PictWalkState& st) override {
    plain = rectangleHolds(region, st.frame);
    return pictOk;
  }
  PictStatus record(const PictRecordOp& op, const PictWalkState& st) override {
    found = Found::record;
    rec = op.rec;
    at = op.at;
    plainMask = op.mask.empty() || rectangleHolds(op.mask, st.frame);
    return kFound;
  }
  PictStatus line(const PictLineOp&, const PictWalkState&) override { return drawing(); }
  PictStatus shape(const PictShapeOp&, const PictWalkState&) override { return drawing(); }
  PictStatus text(const PictTextOp&, const PictWalkState&, std::int32_t*) override { return drawing(); }
  PictStatus quickTime(const PictQuickTimeOp& op, const PictWalkState& st) override {
    found = Found::quickTime;
    image = op.image;
    at = stream_.offset();
    const std::span<const std::uint8_t> mask = op.record.subspan(image.maskOffset, image.maskBytes);
    plainMask = image.maskBytes == 0 ||
                (image.maskBytes >= 10 && pict::readS16(mask.data()) == 10 &&
                 covers(pictReadRect(mask.data() + 2), st.frame));
    return kFound;
  }

  Found found = Found::none;
  std::uint64_t at = 0; // the stream offset of its opcode (a word's, for a record)
  bool plain = true;
  bool plainMask = false;
  PictPixelRecord rec{};
  PictQuickTimeImage image{};

private:
  PictStatus drawing() {
    found = Found::drawing;
    at = stream_.offset();
    return kFound;
  }

  const PictStream& stream_;
};

void greyRamp(PictImageInfo* info) {
  for (std::uint32_t i = 0; i < pict::kPlaneEntries; ++i) {
    const auto v = static_cast<std::uint8_t>(255u - i);
    info->redPlane[i] = v;
    info->greenPlane[i] = v;
    info->bluePlane[i] = v;
  }
}

// A picture to compose: only the frame is known from its first bytes, and
// the opcode the walk must start drawing from.
PictStatus composed(const Rect& frame, std::uint64_t at, PictImageInfo* info, std::uint32_t* headerBytes) {
  info->walk = 1;
  info->kind = 0;
  info->width = frame.width();
  info->height = frame.height();
  info->rowBytes = 0;
  info->imageBytes = 0;
  info->rowForm = pictRowsAsStored;
  info->storedRowBytes = 0;
  info->packed = 0;
  info->bandRowsDone = 0;
  info->bandRowsTotal = 0;
  info->compressedBytes = 0;
  *headerBytes = static_cast<std::uint32_t>(at);
  return frame.width() > 0 && frame.height() > 0 ? pictOk : pictErrHdrDamaged;
}

// QuickTime's identity matrix: no scale, no skew, no perspective, moved to
// the frame's corner. Fixed 16.16 everywhere but the last column's Fract
// 2.30.
bool matrixPlaces(const std::int32_t (&m)[9], const Rect& frame) {
  return m[0] == 0x10000 && m[1] == 0 && m[2] == 0 && m[3] == 0 && m[4] == 0x10000 && m[5] == 0 &&
         m[6] == frame.left * 65536 && m[7] == frame.top * 65536 && m[8] == 0x40000000;
}

// A QuickTime record holds the picture. The raster record some writers put
// after it is a placeholder (ImageMagick's is all black), so the picture
// must never be opened from that. One JPEG placed over the whole frame
// streams, the header ending where the JPEG stream begins (its own size is
// checked against the picture's when it is opened). Any other placement is
// drawn on a canvas.
PictStatus quickTimeFirst(const FirstRecord& first, const Rect& frame, PictImageInfo* info,
                          std::uint32_t* headerBytes) {
  const PictQuickTimeImage& image = first.image;
  if (frame.width() <= 0 || frame.height() <= 0) {
    return pictErrHdrDamaged;
  }
  if (image.codec != pict::kCodecJpeg) {
    // The other codecs' pictures are drawn on the canvas, wherever they lie;
    // the walk that plans it refuses a codec that is not read.
    return composed(frame, first.at, info, headerBytes);
  }
  info->width = frame.width();
  info->height = frame.height();
  info->cmpSize = 8;
  info->cmpCount = 0;
  info->packed = 0;
  info->bandRowsDone = 0;
  info->bandRowsTotal = 0;
  info->rowBytes = 0;
  info->imageBytes = 0;
  // A mask narrower than the frame clips the picture, which is then composed.
  const bool whole = first.plain && first.plainMask && image.width == frame.width() &&
                     image.height == frame.height() && matrixPlaces(image.matrix, frame);
  if (!whole) {
    return composed(frame, first.at, info, headerBytes);
  }
  info->kind = pictKindQuickTimeJpeg;
  info->compressedBytes = image.dataBytes;
  // The opcode lies inside the bytes given (at most 2^32) and the data
  // offset below 2^34: the stream offset of the JPEG is checked to fit
  // before it is kept.
  const std::uint64_t start = first.at + image.dataOffset;
  if (start > 0xFFFFFFFFu) {
    return pictErrHdrDamaged;
  }
  *headerBytes = static_cast<std::uint32_t>(start);
  return pictOk;
}

// The record's table, as the walker parsed it, into the caller's planes.
void tableInto(const PictPixelRecord& rec, PictImageInfo* info) {
  for (std::uint32_t i = 0; i < rec.ctEntries; ++i) {
    info->redPlane[i] = rec.rows.redPlane[i];
    info->greenPlane[i] = rec.rows.greenPlane[i];
    info->bluePlane[i] = rec.rows.bluePlane[i];
  }
}

// Version 1: a BitMap record (its opcode byte at `at`) that fills the
// frame as it stands, under QuickDraw's defaults, streams; every other
// picture (a record placed or cut, in bands, under a Clip, through a mask,
// a drawing) is composed on the picFrame. Its fields are read where they
// stand, whether the walker's reading of the record took them or not: a
// record composed is judged by the whole stream's walk.
PictStatus recordFirstVersion1(const pict::Bytes& b, std::uint64_t at, bool plain, const Rect& frame,
                               PictImageInfo* info, std::uint32_t* headerBytes) {
  const std::uint8_t op = b.byte(at);
  if (op != (pict::kOpBitsRect & 0xFF) && op != (pict::kOpPackBitsRect & 0xFF)) {
    return composed(frame, at, info, headerBytes);
  }
  // The BitMap's rowBytes, bounds, srcRect, dstRect and mode.
  if (!b.fits(at + 1, 28)) {
    return pictErrHdrDamaged;
  }
  const Rect bounds = pictReadRect(b.data + at + 3);
  const Rect src = pictReadRect(b.data + at + 11);
  const Rect dst = pictReadRect(b.data + at + 19);
  const std::uint16_t mode = b.u16(at + 27);
  if (!plain || bounds != frame || src != frame || dst != frame || (mode & ~pict::kModeDitherCopy) != 0) {
    return composed(frame, at, info, headerBytes);
  }
  const std::int32_t rowBytes = b.s16(at + 1);
  if (rowBytes <= 0) {
    return pictErrHdrDamaged;
  }
  info->packed = op == (pict::kOpBitsRect & 0xFF) ? 0 : 1;
  info->rowBytes = static_cast<std::uint32_t>(rowBytes);
  info->kind = pictKindBilevel;
  info->cmpSize = 1;
  info->cmpCount = 1;
  info->height = bounds.height();
  info->width = bounds.width();
  info->bandRowsTotal = static_cast<std::uint32_t>(dst.height());
  if (info->width <= 0 || info->height <= 0) {
    return pictErrHdrDamaged;
  }
  greyRamp(info);
  // The row is at most 32767 bytes and height at most 65535: no overflow.
  info->imageBytes = info->rowBytes * static_cast<std::uint32_t>(info->height);
  info->bandRowsDone = 0;
  *headerBytes = static_cast<std::uint32_t>(at + 1 + 28);
  return pictOk;
}

// Whether a record draws its rows as they stand into the frame's rows from
// the top: bounds, srcRect and dstRect one rectangle, as wide as the frame,
// srcCopy, and no mask narrower than it.
bool drawsAsStored(const FirstRecord& first, const Rect& f) {
  const PictPixelRecord& rec = first.rec;
  return rec.bounds == rec.src && rec.src == rec.dst && rec.dst.left == f.left && rec.dst.right == f.right &&
         rec.dst.top == f.top && rec.dst.bottom <= f.bottom && (rec.mode & ~pict::kModeDitherCopy) == 0 &&
         first.plainMask;
}

PictStatus recordFirst(const FirstRecord& first, const PictWalkState& st, PictImageInfo* info,
                       std::uint32_t* headerBytes) {
  const PictPixelRecord& rec = first.rec;
  const Rect& frame = st.frame;
  tableInto(rec, info);
  std::uint8_t* const planes[3] = {info->redPlane, info->greenPlane, info->bluePlane};
  const std::uint32_t hRes = info->hRes;
  const std::uint32_t vRes = info->vRes;
  *info = rec.rows;
  info->redPlane = planes[0];
  info->greenPlane = planes[1];
  info->bluePlane = planes[2];
  info->walk = 0;
  // A PixMap's own resolution is the picture's, as the extended header's
  // is beside it; the original header means 72 dpi. A BitMap has none.
  if (!rec.pixMap) {
    info->hRes = hRes;
    info->vRes = vRes;
  } else if (!st.extended) {
    info->hRes = pict::kDpi72;
    info->vRes = pict::kDpi72;
  }
  if (!first.plain || !drawsAsStored(first, frame)) {
    // Drawn on a canvas: nothing of this record is the picture's geometry.
    info->hRes = hRes;
    info->vRes = vRes;
    return composed(frame, first.at, info, headerBytes);
  }
  info->width = frame.width();
  info->height = frame.height();
  info->bandRowsTotal = static_cast<std::uint32_t>(rec.bounds.height());
  // In bands: they stream when every later band continues the first in the
  // writer's forms, which only the whole stream tells.
  if (info->bandRowsTotal != static_cast<std::uint32_t>(info->height)) {
    info->walk = 1;
  }
  if (info->kind == pictKindBilevel) {
    greyRamp(info);
  }
  info->imageBytes = info->rowBytes * static_cast<std::uint32_t>(info->height);
  *headerBytes = static_cast<std::uint32_t>(first.at + rec.headerBytes);
  return pictOk;
}

// The header's fixed fields, in the order the format gives them, each
// refused with its own status before the walker reads them again.
PictStatus headerFields(const pict::Bytes& b, bool* version1) {
  std::uint64_t c = pict::kVersionOffset;
  if (!b.fits(c, 2)) {
    return pictErrHdrDamaged;
  }
  const std::uint16_t version = b.u16(c);
  *version1 = version == pict::kVersion1;
  if (*version1) {
    return pictOk;
  }
  if (version != pict::kOpVersion) {
    return pictErrHdrFormat;
  }
  c += 2;
  if (!b.fits(c, 2)) {
    return pictErrHdrDamaged;
  }
  if (b.u16(c) != pict::kVersion2) {
    return pictErrHdrVersion;
  }
  c += 2;
  if (!b.fits(c, 2)) {
    return pictErrHdrDamaged;
  }
  if (b.u16(c) != pict::kOpHeader) {
    return pictErrHdrFormat;
  }
  return b.fits(c + 2, 24) ? pictOk : pictErrHdrDamaged;
}

} // namespace

void pictWriteBE16(std::uint32_t value, std::uint8_t* dst) {
  dst[0] = static_cast<std::uint8_t>(value >> 8);
  dst[1] = static_cast<std::uint8_t>(value);
}

void pictWriteBE32(std::uint32_t value, std::uint8_t* dst) {
  dst[0] = static_cast<std::uint8_t>(value >> 24);
  dst[1] = static_cast<std::uint8_t>(value >> 16);
  dst[2] = static_cast<std::uint8_t>(value >> 8);
  dst[3] = static_cast<std::uint8_t>(value);
}

PictStatus pictParseHeader(const std::uint8_t* data, std::uint32_t dataBytes, PictImageInfo* info,
                           std::uint32_t* headerBytes) {
  const pict::Bytes b{data, dataBytes};
  info->packed = 1;
  info->rowForm = pictRowsAsStored;
  info->storedRowBytes = 0;
  bool version1 = false;
  if (const PictStatus status = headerFields(b, &version1); status != pictOk) {
    return status;
  }
  pict::MemoryStream stream(data, dataBytes);
  FirstRecord first(stream);
  PictWalkState st{};
  const PictStatus walked = pictWalk(stream, first, &st);
  info->hRes = st.hRes;
  info->vRes = st.vRes;
  if (walked != kFound) {
    const std::uint64_t at = stream.offset();
    const std::uint32_t w = version1 ? 1 : 2;
    if (walked == pictOk) {
      // The end opcode, or the bytes given end before any record.
      return b.fits(at, w) ? pictErrPixelOp : pictErrHdrDamaged;
    }
    if (!b.fits(at, w)) {
      return walked;
    }
    // The walker stops at the opcode it cannot step over. A line, shape or
    // text first makes the picture composed whatever its data holds, as
    // does a version 1 record placed otherwise: the whole stream's walk
    // judges those.
    const std::uint16_t op = version1 ? b.byte(at) : b.u16(at);
    pict::OpLength len{};
    if (version1 && !pict::version1OpLength(op, &len)) {
      return pictErrPixelOp; // no opcode of version 1's
    }
    const pict::OpClass kind = pict::opLength(op).kind;
    if (version1 && kind == pict::OpClass::pixels) {
      return recordFirstVersion1(b, at, first.plain, st.frame, info, headerBytes);
    }
    if (walked == pictErrHdrDamaged && kind == pict::OpClass::drawing) {
      return composed(st.frame, at, info, headerBytes);
    }
    return walked;
  }
  switch (first.found) {
  case FirstRecord::Found::quickTime:
    return quickTimeFirst(first, st.frame, info, headerBytes);
  case FirstRecord::Found::record:
    return version1 ? recordFirstVersion1(b, first.at + 1, first.plain, st.frame, info, headerBytes)
                    : recordFirst(first, st, info, headerBytes);
  default:
    // Lines, shapes and text are drawn on a canvas, which only the whole
    // stream settles.
    return composed(st.frame, first.at, info, headerBytes);
  }
}
