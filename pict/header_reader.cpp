#include "pict/header_reader.h"

#include "pict/opcodes.h"
#include "pict/quicktime.h"
#include "pict/records.h"

namespace {

using pict::Bytes;
using Rect = PictRect;

// The reader's cursor c and the running header length L. They part only
// where a record is read by fixed offsets and then stepped over whole.
struct Cursor {
  std::uint64_t c = pict::kVersionOffset;
  std::uint64_t length = pict::kVersionOffset;
  bool maskRegion = false; // a region record: its mask region follows the mode
  void add(std::uint64_t n) {
    c += n;
    length += n;
  }
};

// Sizes in the stream are signed words. A negative one would step backwards,
// out of the header and possibly before the first byte: nothing any writer
// means, so it counts as damage.
bool addSize(Cursor& k, std::int32_t size) {
  if (size < 0) {
    return false;
  }
  k.add(static_cast<std::uint64_t>(size));
  return true;
}

// Steps over a signed size word at c and the bytes it counts; the size, or
// -1 when its word lies past the bytes or it is negative.
std::int64_t stepSized(const Bytes& b, Cursor& k) {
  if (!b.fits(k.c, 2)) {
    return -1;
  }
  const std::int32_t size = b.s16(k.c);
  k.add(2);
  return addSize(k, size) ? size : -1;
}

// After data of odd length the next opcode stands one pad byte further on.
// Some writers (and this reader's first pictures) leave the pad out after a
// LongComment; a pad is taken only where two zero bytes stand, which no
// opcode word at the unpadded place gives but a NOP.
void stepPad(const Bytes& b, Cursor& k, std::uint64_t dataBytes) {
  if ((dataBytes & 1) != 0 && b.fits(k.c, 2) && b.u16(k.c) == 0x0000) {
    k.add(1);
  }
}

// What the opcodes ahead of the first record leave the picture's drawing
// state in, as far as the record's placement cares: a record streams as it
// stands only when nothing but the frame clips it, no Origin moves it and
// the colours are QuickDraw's black on white.
struct Prelude {
  bool plain = true;
};

bool rectangleHolds(const Bytes& b, std::uint64_t at, std::int32_t size, const Rect& frame) {
  if (size != 10) {
    return false;
  }
  const Rect r = pictReadRect(b.data + at + 2);
  return r.top <= frame.top && r.left <= frame.left && r.bottom >= frame.bottom && r.right >= frame.right;
}

// Whether a state opcode's data keeps the default drawing state.
bool keepsDefaults(std::uint16_t op, const Bytes& b, std::uint64_t data) {
  switch (op) {
  case 0x000C: return b.u32(data) == 0;                  // Origin 0, 0
  case 0x000E: return b.u32(data) == 33;                 // FgColor blackColor
  case 0x000F: return b.u32(data) == 30;                 // BkColor whiteColor
  case 0x001A: return b.u32(data) == 0 && b.u16(data + 4) == 0;
  case 0x001B: return b.u32(data) == 0xFFFFFFFFu && b.u16(data + 4) == 0xFFFF;
  default: return true;
  }
}

// Steps over the state and annotation opcodes between the HeaderOp and the
// first pixel record, each by the length its table entry gives, and stops
// with c at the pixel record's opcode, or at a QuickTime record's.
PictStatus stepToPixels(const Bytes& b, Cursor& k, const Rect& frame, Prelude* prelude) {
  for (;;) {
    if (!b.fits(k.c, 2)) {
      return pictErrHdrDamaged;
    }
    const std::uint16_t op = b.u16(k.c);
    const pict::OpLength len = pict::opLength(op);
    switch (len.kind) {
    case pict::OpClass::pixels:
      return pictOk;
    case pict::OpClass::end:
      return pictErrPixelOp;
    case pict::OpClass::drawing:
    case pict::OpClass::quickTime:
      return pictOk; // c at the opcode, which the caller reads
    case pict::OpClass::unstated: {
      // A pixel pattern: it fills shapes, which come after it if at all.
      const std::int64_t bytes = pict::pixPatBytes(b.data + k.c + 2, b.size - k.c - 2);
      if (bytes < 0) {
        return pictErrHdrDamaged;
      }
      k.add(2u + static_cast<std::uint64_t>(bytes));
      stepPad(b, k, static_cast<std::uint64_t>(bytes));
      break;
    }
    case pict::OpClass::fixed:
      if (!b.fits(k.c, 2u + len.bytes)) {
        return pictErrHdrDamaged;
      }
      prelude->plain = prelude->plain && keepsDefaults(op, b, k.c + 2);
      k.add(2u + len.bytes);
      break;
    case pict::OpClass::region: {
      k.add(2);
      if (!b.fits(k.c, 2)) {
        return pictErrHdrDamaged;
      }
      const std::int32_t size = b.s16(k.c);
      if (size >= 10 && b.fits(k.c, static_cast<std::uint64_t>(size)) &&
          !pictRegionWhole(b.data + k.c, static_cast<std::uint32_t>(size))) {
        return pictErrHdrDamaged;
      }
      if (size >= 10 && b.fits(k.c, 10)) {
        // A later Clip replaces an earlier one.
        prelude->plain = rectangleHolds(b, k.c, size, frame);
      }
      if (!addSize(k, size)) {
        return pictErrHdrDamaged;
      }
      break;
    }
    case pict::OpClass::wordLength: {
      k.add(2u + len.bytes);
      const std::int64_t size = stepSized(b, k);
      if (size < 0) {
        return pictErrHdrDamaged;
      }
      stepPad(b, k, static_cast<std::uint64_t>(size));
      break;
    }
    case pict::OpClass::longLength: {
      k.add(2);
      if (!b.fits(k.c, 4)) {
        return pictErrHdrDamaged;
      }
      const std::uint32_t size = b.u32(k.c);
      k.add(4u + std::uint64_t{size});
      stepPad(b, k, size);
      break;
    }
    }
  }
}

void greyRamp(PictImageInfo* info) {
  for (std::uint32_t i = 0; i < pict::kPlaneEntries; ++i) {
    const auto v = static_cast<std::uint8_t>(255u - i);
    info->redPlane[i] = v;
    info->greenPlane[i] = v;
    info->bluePlane[i] = v;
  }
}

// Every accepted header must lie inside the bytes given and describe rows the
// later steps can hold: a row length and size that are positive, direct
// colour rows that carry three full planes of the width (the plane transforms
// write that much into every row), and stored rows of the other forms long
// enough for the pixels of the width.
PictStatus finish(const Bytes& b, Cursor& k, PictImageInfo* info, std::uint32_t* headerBytes) {
  if (k.maskRegion) {
    // The mask region after the mode: its size word counts itself, and even
    // a rectangular region has its bounding box behind it.
    if (!b.fits(k.length, 2) || b.s16(k.length) < 10) {
      return pictErrHdrDamaged;
    }
    k.length += static_cast<std::uint64_t>(b.s16(k.length));
  }
  if (k.length > b.size || info->width <= 0 || info->height <= 0) {
    return pictErrHdrDamaged;
  }
  const auto width = static_cast<std::uint32_t>(info->width);
  if (info->rowForm != pictRowsAsStored) {
    if (info->storedRowBytes < pictStoredRowMinimum(info->rowForm, width)) {
      return pictErrHdrDamaged;
    }
    info->rowBytes = pictDeliveredRowBytes(info->rowForm, width);
  }
  if (info->rowBytes == 0) {
    return pictErrHdrDamaged;
  }
  if (info->kind == pictKindDirect && std::uint64_t{info->rowBytes} < 3u * std::uint64_t{width}) {
    return pictErrHdrDamaged;
  }
  // The later bands' records are stepped over by the fixed sizes of the
  // writer's three forms only.
  if ((info->rowForm != pictRowsAsStored || k.maskRegion) &&
      info->bandRowsTotal != static_cast<std::uint32_t>(info->height)) {
    return pictErrPixelForm;
  }
  if (info->kind == pictKindBilevel) {
    greyRamp(info);
  }
  // The delivered row is at most 3 x 16383 bytes (rgb555) or 65535 (one byte
  // a pixel) and height at most 65535: no overflow.
  info->imageBytes = info->rowBytes * static_cast<std::uint32_t>(info->height);
  info->bandRowsDone = 0;
  *headerBytes = static_cast<std::uint32_t>(k.length);
  return pictOk;
}

PictStatus composed(const Rect& frame, const Cursor& k, PictImageInfo* info, std::uint32_t* headerBytes);

// Version 1: opcodes of a byte, no pad. Any number of state opcodes and
// comments may stand before what the picture draws, as in version 2. A
// BitMap record that fills the frame as it stands, under QuickDraw's
// defaults, streams; every other picture (a record placed or cut, in
// bands, under a Clip, a drawing) is composed on the picFrame.
PictStatus parseVersion1(const Bytes& b, Cursor& k, PictImageInfo* info, std::uint32_t* headerBytes) {
  if (!b.fits(pict::kPicFrameOffset, 8)) {
    return pictErrHdrDamaged;
  }
  const Rect frame = pictReadRect(b.data + pict::kPicFrameOffset);
  // Version 1 has no resolution of its own.
  info->hRes = pict::kDpi72;
  info->vRes = pict::kDpi72;
  k.add(2);
  Prelude prelude;
  std::uint8_t op = 0;
  for (bool ahead = true; ahead;) {
    if (!b.fits(k.c, 1)) {
      return pictErrHdrDamaged;
    }
    op = b.byte(k.c);
    pict::OpLength len{};
    if (!pict::version1OpLength(op, &len)) {
      return pictErrPixelOp;
    }
    switch (len.kind) {
    case pict::OpClass::end:
      return pictErrPixelOp;
    case pict::OpClass::drawing:
      return composed(frame, k, info, headerBytes);
    case pict::OpClass::pixels:
      // The region records are drawn through their masks.
      if (op != (pict::kOpBitsRect & 0xFF) && op != (pict::kOpPackBitsRect & 0xFF)) {
        return composed(frame, k, info, headerBytes);
      }
      ahead = false;
      break;
    case pict::OpClass::fixed:
      if (!b.fits(k.c, 1u + len.bytes)) {
        return pictErrHdrDamaged;
      }
      prelude.plain = prelude.plain && keepsDefaults(op, b, k.c + 1);
      k.add(1u + len.bytes);
      break;
    case pict::OpClass::region: {
      k.add(1);
      if (!b.fits(k.c, 2)) {
        return pictErrHdrDamaged;
      }
      const std::int32_t size = b.s16(k.c);
      if (size < 10 || !b.fits(k.c, 10) ||
          (b.fits(k.c, static_cast<std::uint64_t>(size)) &&
           !pictRegionWhole(b.data + k.c, static_cast<std::uint32_t>(size)))) {
        return pictErrHdrDamaged;
      }
      prelude.plain = rectangleHolds(b, k.c, size, frame);
      if (!addSize(k, size)) {
        return pictErrHdrDamaged;
      }
      break;
    }
    case pict::OpClass::wordLength:
      k.add(1u + len.bytes);
      if (stepSized(b, k) < 0) {
        return pictErrHdrDamaged;
      }
      break;
    default:
      return pictErrPixelOp;
    }
  }
  // The BitMap's rowBytes, bounds, srcRect, dstRect and mode.
  if (!b.fits(k.c + 1, 28)) {
    return pictErrHdrDamaged;
  }
  const Rect placed = pictReadRect(b.data + k.c + 3);
  const Rect src = pictReadRect(b.data + k.c + 11);
  const Rect dst = pictReadRect(b.data + k.c + 19);
  const auto same = [](const Rect& x, const Rect& y) {
    return x.top == y.top && x.left == y.left && x.bottom == y.bottom && x.right == y.right;
  };
  const std::uint16_t mode = b.u16(k.c + 27);
  if (!prelude.plain || !same(placed, frame) || !same(src, frame) || !same(dst, frame) ||
      (mode & ~pict::kModeDitherCopy) != 0) {
    return composed(frame, k, info, headerBytes);
  }
  info->packed = op == (pict::kOpBitsRect & 0xFF) ? 0 : 1;
  k.add(1);

  // The BitMap: rowBytes, bounds, srcRect, dstRect, mode.
  if (!b.fits(k.c, 28)) {
    return pictErrHdrDamaged;
  }
  const std::int32_t rowBytes = b.s16(k.c);
  if (rowBytes <= 0) {
    return pictErrHdrDamaged;
  }
  info->rowBytes = static_cast<std::uint32_t>(rowBytes);
  k.c += 2;
  info->kind = pictKindBilevel;
  info->cmpSize = 1;
  info->cmpCount = 1;
  const Rect bounds = pictReadRect(b.data + k.c);
  info->height = bounds.height();
  info->width = bounds.width();
  info->bandRowsTotal = static_cast<std::uint32_t>(pictReadRect(b.data + k.c + 16).height());
  k.length += 28;
  return finish(b, k, info, headerBytes);
}

// A picture to compose: only the frame is known from its first bytes, and
// the opcode the walk must start drawing from.
PictStatus composed(const Rect& frame, const Cursor& k, PictImageInfo* info, std::uint32_t* headerBytes) {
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
  *headerBytes = static_cast<std::uint32_t>(k.c);
  return frame.width() > 0 && frame.height() > 0 ? pictOk : pictErrHdrDamaged;
}

// QuickTime's identity matrix: no scale, no skew, no perspective. Fixed
// 16.16 everywhere but the last column's Fract 2.30.
bool matrixPlaces(const Bytes& b, std::uint64_t matrix, const Rect& frame) {
  return b.u32(matrix) == 0x10000 && b.u32(matrix + 4) == 0 && b.u32(matrix + 8) == 0 &&
         b.u32(matrix + 12) == 0 && b.u32(matrix + 16) == 0x10000 && b.u32(matrix + 20) == 0 &&
         static_cast<std::int32_t>(b.u32(matrix + 24)) == frame.left * 65536 &&
         static_cast<std::int32_t>(b.u32(matrix + 28)) == frame.top * 65536 &&
         b.u32(matrix + 32) == 0x40000000;
}

// A QuickTime record holds the picture. The raster record some writers put
// after it is a placeholder (ImageMagick's is all black), so the picture
// must never be opened from that. One JPEG placed over the whole frame streams, the header ending where the
// JPEG stream begins (its own size is checked against the picture's when it
// is opened). Any other placement is drawn on a canvas.
PictStatus quickTimeRecord(const Bytes& b, const Cursor& k, std::uint16_t op, const Rect& frame,
                           const Prelude& prelude, PictImageInfo* info, std::uint32_t* headerBytes) {
  if (op == pict::kOpUncompressedQuickTime) {
    return pictErrQuickTime;
  }
  PictQuickTimeImage image{};
  const PictStatus status =
      pictParseQuickTime(b.data + k.c, static_cast<std::uint32_t>(b.size - k.c), &image);
  if (status != pictOk) {
    return status;
  }
  if (!pict::quickTimeCodecRead(image.codec)) {
    return pictErrQuickTimeCodec;
  }
  if (frame.width() <= 0 || frame.height() <= 0) {
    return pictErrHdrDamaged;
  }
  if (image.codec != pict::kCodecJpeg) {
    // The other codecs' pictures are drawn on the canvas, wherever they lie.
    return composed(frame, k, info, headerBytes);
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
  // The matrix stands at a fixed offset from the opcode.
  // A mask narrower than the frame clips the picture, which is then composed.
  const std::uint64_t mask = k.c + image.maskOffset;
  const bool unmasked = image.maskBytes == 0 ||
                        (image.maskBytes >= 10 && rectangleHolds(b, mask, b.s16(mask), frame));
  const bool whole = prelude.plain && unmasked && image.width == frame.width() && image.height == frame.height() &&
                     matrixPlaces(b, k.c + 2 + 4 + 2, frame);
  if (!whole) {
    return composed(frame, k, info, headerBytes);
  }
  info->kind = pictKindQuickTimeJpeg;
  info->compressedBytes = image.dataBytes;
  // c lies inside the bytes given (at most 2^32) and the data offset below
  // 2^34: the stream offset of the JPEG is checked to fit before it is kept.
  const std::uint64_t start = k.c + image.dataOffset;
  if (start > 0xFFFFFFFFu) {
    return pictErrHdrDamaged;
  }
  *headerBytes = static_cast<std::uint32_t>(start);
  return pictOk;
}

// Whether a record draws its rows as they stand into the frame's rows from
// the top: bounds, srcRect and dstRect one rectangle, as wide as the frame,
// srcCopy, and no mask narrower than it.
bool drawsAsStored(const PictPixelRecord& rec, const Bytes& b, std::uint64_t op, const Rect& frame) {
  const PictRect f{frame.top, frame.left, frame.bottom, frame.right};
  const bool plainMask =
      rec.maskBytes == 0 || rectangleHolds(b, op + rec.maskAt, static_cast<std::int32_t>(rec.maskBytes), frame);
  return rec.bounds == rec.src && rec.src == rec.dst && rec.dst.left == f.left && rec.dst.right == f.right &&
         rec.dst.top == f.top && rec.dst.bottom <= f.bottom && (rec.mode & ~pict::kModeDitherCopy) == 0 &&
         plainMask;
}

PictStatus parseVersion2(const Bytes& b, Cursor& k, PictImageInfo* info, std::uint32_t* headerBytes) {
  k.add(2);
  if (!b.fits(k.c, 2)) {
    return pictErrHdrDamaged;
  }
  if (b.u16(k.c) != pict::kVersion2) {
    return pictErrHdrVersion;
  }
  k.add(2);
  if (!b.fits(k.c, 2)) {
    return pictErrHdrDamaged;
  }
  if (b.u16(k.c) != pict::kOpHeader) {
    return pictErrHdrFormat;
  }
  k.add(2);
  if (!b.fits(k.c, 24)) {
    return pictErrHdrDamaged;
  }
  // Only the extended header (version word -2) gives resolution and frame
  // here. The original one (-1, then a Fixed bounding box; some writers put
  // 0) means the picFrame at 72 dpi.
  const bool extended = b.u16(k.c) == pict::kHeaderVersionExtended;
  const Rect frame = extended ? pictReadRect(b.data + k.c + 12) : pictReadRect(b.data + pict::kPicFrameOffset);
  info->hRes = extended ? b.u32(k.c + 4) : pict::kDpi72;
  info->vRes = extended ? b.u32(k.c + 8) : pict::kDpi72;
  k.add(24);

  Prelude prelude;
  if (const PictStatus status = stepToPixels(b, k, frame, &prelude); status != pictOk) {
    return status;
  }
  const std::uint16_t op = b.u16(k.c);
  if (op == pict::kOpCompressedQuickTime || op == pict::kOpUncompressedQuickTime) {
    return quickTimeRecord(b, k, op, frame, prelude, info, headerBytes);
  }
  if (pict::opLength(op).kind == pict::OpClass::drawing) {
    // Lines and shapes are drawn on a canvas, which only the whole stream
    // settles.
    return composed(frame, k, info, headerBytes);
  }
  PictPixelRecord rec{};
  rec.rows.redPlane = info->redPlane;
  rec.rows.greenPlane = info->greenPlane;
  rec.rows.bluePlane = info->bluePlane;
  if (const PictStatus status =
          pictParsePixelRecord(b.data + k.c, static_cast<std::uint32_t>(b.size - k.c), &rec);
      status != pictOk) {
    return status;
  }
  const std::uint32_t hRes = info->hRes;
  const std::uint32_t vRes = info->vRes;
  *info = rec.rows;
  info->walk = 0;
  // A PixMap's own resolution is the picture's, as the extended header's
  // is beside it; the original header means 72 dpi. A BitMap has none.
  if (!rec.pixMap) {
    info->hRes = hRes;
    info->vRes = vRes;
  } else if (!extended) {
    info->hRes = pict::kDpi72;
    info->vRes = pict::kDpi72;
  }
  const bool stored = prelude.plain && drawsAsStored(rec, b, k.c, frame);
  if (!stored) {
    // Drawn on a canvas: nothing of this record is the picture's geometry.
    info->hRes = hRes;
    info->vRes = vRes;
    return composed(frame, k, info, headerBytes);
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
  const std::uint64_t end = k.c + rec.headerBytes;
  *headerBytes = static_cast<std::uint32_t>(end);
  return pictOk;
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
  const Bytes b{data, dataBytes};
  Cursor k;
  info->packed = 1;
  info->rowForm = pictRowsAsStored;
  info->storedRowBytes = 0;
  if (!b.fits(k.c, 2)) {
    return pictErrHdrDamaged;
  }
  const std::uint16_t version = b.u16(k.c);
  if (version == pict::kOpVersion) {
    return parseVersion2(b, k, info, headerBytes);
  }
  if (version == pict::kVersion1) {
    return parseVersion1(b, k, info, headerBytes);
  }
  return pictErrHdrFormat;
}
