#include "pict/header_reader.h"

#include "pict/opcodes.h"
#include "pict/quicktime.h"

namespace {

// A signed 16-bit rectangle: top, left, bottom, right.
struct Rect {
  std::int32_t top, left, bottom, right;
  std::int32_t height() const { return bottom - top; }
  std::int32_t width() const { return right - left; }
};

// The bytes the reader may look at. Offsets are 64-bit so that sizes taken
// from the stream can be added to them without wrapping: a header that runs
// past the end is then simply one whose end does not fit.
struct Bytes {
  const std::uint8_t* data;
  std::uint64_t size;

  bool fits(std::uint64_t at, std::uint64_t n) const { return at <= size && n <= size - at; }
  std::uint8_t byte(std::uint64_t at) const { return data[at]; }
  std::int32_t word(std::uint64_t at) const { return static_cast<std::int16_t>(pictReadBE16(data + at)); }
  std::uint16_t uword(std::uint64_t at) const { return pictReadBE16(data + at); }
  std::uint32_t u32(std::uint64_t at) const { return pictReadBE32(data + at); }
  Rect rect(std::uint64_t at) const { return {word(at), word(at + 2), word(at + 4), word(at + 6)}; }
};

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
  const std::int32_t size = b.word(k.c);
  k.add(2);
  return addSize(k, size) ? size : -1;
}

// After data of odd length the next opcode stands one pad byte further on.
// Some writers (and this reader's first pictures) leave the pad out after a
// LongComment; a pad is taken only where two zero bytes stand, which no
// opcode word at the unpadded place gives but a NOP.
void stepPad(const Bytes& b, Cursor& k, std::uint64_t dataBytes) {
  if ((dataBytes & 1) != 0 && b.fits(k.c, 2) && b.uword(k.c) == 0x0000) {
    k.add(1);
  }
}

// Steps over the state and annotation opcodes between the HeaderOp and the
// first pixel record, each by the length its table entry gives, and stops
// with c at the pixel record's opcode, or at a QuickTime record's. afterClip
// tells whether a Clip region directly precedes it.
PictStatus stepToPixels(const Bytes& b, Cursor& k, bool* afterClip) {
  *afterClip = false;
  for (;;) {
    if (!b.fits(k.c, 2)) {
      return pictErrHdrDamaged;
    }
    const std::uint16_t op = b.uword(k.c);
    const pict::OpLength len = pict::opLength(op);
    bool clip = false;
    switch (len.kind) {
    case pict::OpClass::pixels:
      return pictOk;
    case pict::OpClass::end:
      return pictErrPixelOp;
    case pict::OpClass::drawing:
      return pictErrDrawing;
    case pict::OpClass::unstated:
      return pictErrOpLength;
    case pict::OpClass::quickTime:
      return pictOk; // c at the record, which quickTimeRecord reads
    case pict::OpClass::fixed:
      k.add(2u + len.bytes);
      break;
    case pict::OpClass::region:
      k.add(2);
      if (!b.fits(k.c, 2) || !addSize(k, b.word(k.c))) {
        return pictErrHdrDamaged;
      }
      clip = true;
      break;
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
    *afterClip = clip;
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
    if (!b.fits(k.length, 2) || b.word(k.length) < 10) {
      return pictErrHdrDamaged;
    }
    k.length += static_cast<std::uint64_t>(b.word(k.length));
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

PictStatus parseVersion1(const Bytes& b, Cursor& k, PictImageInfo* info, std::uint32_t* headerBytes) {
  k.add(2);
  if (!b.fits(k.c, 1)) {
    return pictErrHdrDamaged;
  }
  if (b.byte(k.c) == 0xA0) {
    k.add(3);
  }
  if (!b.fits(k.c, 1)) {
    return pictErrHdrDamaged;
  }
  if (b.byte(k.c) == 0xA1) {
    k.add(3);
    if (stepSized(b, k) < 0) {
      return pictErrHdrDamaged;
    }
  }
  if (!b.fits(k.c, 1)) {
    return pictErrHdrDamaged;
  }
  if (b.byte(k.c) == 0x01) {
    k.add(1);
    if (!b.fits(k.c, 2) || !addSize(k, b.word(k.c))) {
      return pictErrHdrDamaged;
    }
  }
  if (!b.fits(k.c, 1)) {
    return pictErrHdrDamaged;
  }
  info->packed = b.byte(k.c) == (pict::kOpBitsRect & 0xFF) ? 0 : 1;
  k.add(1);

  // The BitMap: rowBytes, bounds, srcRect, dstRect, mode.
  if (!b.fits(k.c, 28)) {
    return pictErrHdrDamaged;
  }
  const std::int32_t rowBytes = b.word(k.c);
  if (rowBytes <= 0) {
    return pictErrHdrDamaged;
  }
  info->rowBytes = static_cast<std::uint32_t>(rowBytes);
  k.c += 2;
  info->kind = pictKindBilevel;
  info->cmpSize = 1;
  info->cmpCount = 1;
  const Rect bounds = b.rect(k.c);
  info->height = bounds.height();
  info->width = bounds.width();
  info->bandRowsTotal = static_cast<std::uint32_t>(b.rect(k.c + 16).height());
  k.length += 28;
  info->hRes = pict::kDpi72;
  info->vRes = pict::kDpi72;
  return finish(b, k, info, headerBytes);
}

// The component size each pixel size has. Direct pixels of 16 bits have
// 5-bit components; indexed pixels of 2 and 4 bits an index as wide as the
// pixel; the rest 8.
std::uint8_t componentSizeFor(std::uint16_t pixelSize) {
  return pixelSize == 16 ? 5 : pixelSize == 2 || pixelSize == 4 ? static_cast<std::uint8_t>(pixelSize) : 8;
}

// QuickDraw stores rows shorter than 8 bytes unpacked, whatever the opcode
// or packType say.
constexpr std::uint32_t kMinPackedRowBytes = 8;

// How a direct PixMap's rows are stored, from its pixel size and packType.
// The writer's own form (32-bit pixels in three planes, packType 0 or 4)
// keeps the row length set before.
PictStatus directForm(PictImageInfo* info, std::uint16_t field, std::uint16_t pixelSize,
                      std::uint16_t packType) {
  const std::uint32_t rowField = field & 0x7FFFu;
  if (pixelSize == 16) {
    info->rowForm = pictRowsRgb555;
    info->storedRowBytes = rowField;
    if (packType == 1 || rowField < kMinPackedRowBytes) {
      info->packed = 0;
    } else if (packType != 0 && packType != 3) {
      return pictErrPixelForm;
    }
    return pictOk;
  }
  if (pixelSize != 32) {
    return pictErrPixelForm;
  }
  switch (packType) {
  case 0:
  case pict::kPackTypeDirect:
    if (info->cmpCount == 4) {
      info->rowForm = pictRowsArgbPlanes;
      info->storedRowBytes = rowField / 4 * 4;
    }
    return pictOk;
  case 1:
    info->rowForm = pictRowsXrgb;
    info->storedRowBytes = rowField;
    info->packed = 0;
    return pictOk;
  case 2:
    info->rowForm = pictRowsRgb;
    info->storedRowBytes = rowField / 4 * 3;
    info->packed = 0;
    return pictOk;
  default:
    return pictErrPixelForm;
  }
}

// From the PixMap's bounds on: resolution, components and, for an indexed
// picture, its colour table.
PictStatus parsePixMapBody(const Bytes& b, Cursor& k, PictImageInfo* info, bool direct,
                           std::uint16_t field, std::uint32_t* headerBytes) {
  info->bandRowsTotal = static_cast<std::uint32_t>(b.rect(k.c).height());
  const std::uint16_t packType = b.uword(k.c + 10);
  const std::uint16_t pixelSize = b.uword(k.c + 26);
  k.add(16);
  info->hRes = b.u32(k.c);
  k.add(4);
  info->vRes = b.u32(k.c);
  k.add(8); // vRes, pixelType, pixelSize
  info->cmpCount = b.byte(k.c + 1);
  k.add(2);
  info->cmpSize = b.byte(k.c + 1);
  if (info->cmpSize != componentSizeFor(pixelSize)) {
    return pictErrCmpSize;
  }
  k.add(14); // cmpSize, planeBytes, pmTable, pmReserved

  // DirectBitsRect carries no colour table, whatever its cmpCount says.
  if (direct) {
    if (const PictStatus status = directForm(info, field, pixelSize, packType); status != pictOk) {
      return status;
    }
  } else {
    // A PixMap under BitsRect or PackBitsRect with several components is
    // no kind this system reads.
    if (info->cmpCount != 1) {
      return pictErrPixelOp;
    }
    if (pixelSize == 2 || pixelSize == 4) {
      info->rowForm = pixelSize == 2 ? pictRowsIndex2 : pictRowsIndex4;
      info->storedRowBytes = info->rowBytes;
      if (info->storedRowBytes < kMinPackedRowBytes) {
        info->packed = 0;
      }
    } else if (pixelSize != 8) {
      return pictErrPixelForm;
    }
    info->kind = pictKindIndexed;
    k.add(6); // ctSeed, ctFlags
    if (!b.fits(k.c, 2)) {
      return pictErrHdrDamaged;
    }
    // ctSize is the last entry's index; the planes hold 256 entries, and -1
    // (no entries) is the least a table can say.
    const std::int32_t last = b.word(k.c);
    if (last < -1 || last >= static_cast<std::int32_t>(pict::kPlaneEntries)) {
      return pictErrHdrDamaged;
    }
    k.add(2);
    const auto entries = static_cast<std::uint32_t>(last + 1);
    if (!b.fits(k.c, 8u * std::uint64_t{entries})) {
      return pictErrHdrDamaged;
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
      // The high byte of each colour word; the entry's value word is not used.
      info->redPlane[i] = b.byte(k.c + 2);
      info->greenPlane[i] = b.byte(k.c + 4);
      info->bluePlane[i] = b.byte(k.c + 6);
      k.add(8);
    }
  }
  k.add(18); // srcRect, dstRect, mode
  return finish(b, k, info, headerBytes);
}

// A QuickTime record holds the picture: it is read here, in one place. The
// raster record some writers put after it is a placeholder (ImageMagick's is
// all black), so the picture must never be opened from that. Of the records'
// codecs only JPEG is read, by the plug-in; the header ends where the JPEG
// stream begins, and the JPEG's own size is checked against the picture's
// when it is opened.
PictStatus quickTimeRecord(const Bytes& b, const Cursor& k, std::uint16_t op, const Rect& frame,
                           PictImageInfo* info, std::uint32_t* headerBytes) {
  if (op == pict::kOpUncompressedQuickTime) {
    return pictErrQuickTime;
  }
  PictQuickTimeImage image{};
  const PictStatus status =
      pictParseQuickTime(b.data + k.c, static_cast<std::uint32_t>(b.size - k.c), &image);
  if (status != pictOk) {
    return status;
  }
  if (image.codec != pict::kCodecJpeg) {
    return pictErrQuickTimeCodec;
  }
  // The description and the picture's frame must tell one size: a
  // disagreement has no right answer to pick.
  if (frame.width() <= 0 || frame.height() <= 0 || image.width != frame.width() ||
      image.height != frame.height()) {
    return pictErrHdrDamaged;
  }
  info->kind = pictKindQuickTimeJpeg;
  info->width = frame.width();
  info->height = frame.height();
  info->rowBytes = 0;
  info->imageBytes = 0;
  info->cmpSize = 8;
  info->cmpCount = 0;
  info->packed = 0;
  info->bandRowsDone = 0;
  info->bandRowsTotal = 0;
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

PictStatus parseVersion2(const Bytes& b, Cursor& k, PictImageInfo* info, std::uint32_t* headerBytes) {
  k.add(2);
  if (!b.fits(k.c, 2)) {
    return pictErrHdrDamaged;
  }
  if (b.uword(k.c) != pict::kVersion2) {
    return pictErrHdrVersion;
  }
  k.add(2);
  if (!b.fits(k.c, 2)) {
    return pictErrHdrDamaged;
  }
  if (b.uword(k.c) != pict::kOpHeader) {
    return pictErrHdrFormat;
  }
  k.add(2);
  if (!b.fits(k.c, 24)) {
    return pictErrHdrDamaged;
  }
  info->hRes = b.u32(k.c + 4);
  info->vRes = b.u32(k.c + 8);
  const Rect frame = b.rect(k.c + 12);
  k.add(24);

  bool afterClip = false;
  if (const PictStatus status = stepToPixels(b, k, &afterClip); status != pictOk) {
    return status;
  }

  // The region records carry a mask region after the mode; it is stepped
  // over and the pixels delivered whole.
  const std::uint16_t op = b.uword(k.c);
  if (op == pict::kOpCompressedQuickTime || op == pict::kOpUncompressedQuickTime) {
    return quickTimeRecord(b, k, op, frame, info, headerBytes);
  }
  k.maskRegion = op == pict::kOpBitsRgn || op == pict::kOpPackBitsRgn || op == pict::kOpDirectBitsRgn;
  if (op == pict::kOpDirectBitsRect || op == pict::kOpDirectBitsRgn) {
    info->kind = pictKindDirect;
    k.add(6); // opcode, baseAddr
    if (!b.fits(k.c, 46)) { // rowBytes through pmReserved
      return pictErrHdrDamaged;
    }
    // Three planes of 8 bits for every four bytes of 32-bit pixels; a field
    // without the PixMap bit is taken as it stands.
    const std::uint16_t field = b.uword(k.c);
    info->rowBytes = (field & 0x7FFFu) / 4u * 3u;
    k.add(2);
    info->height = frame.height();
    info->width = frame.width();
    return parsePixMapBody(b, k, info, true, field, headerBytes);
  }
  const bool unpacked = op == pict::kOpBitsRect || op == pict::kOpBitsRgn;
  if (!unpacked && op != pict::kOpPackBitsRect && op != pict::kOpPackBitsRgn) {
    return pictErrPixelOp;
  }
  info->packed = unpacked ? 0 : 1;
  k.add(2);
  if (!b.fits(k.c, 2)) {
    return pictErrHdrDamaged;
  }
  const std::uint16_t rb = b.uword(k.c);

  if ((rb & pict::kPixMapFlag) == 0) {
    // BitMap: rowBytes, bounds, srcRect, dstRect, mode.
    if (!b.fits(k.c, 28)) {
      return pictErrHdrDamaged;
    }
    info->kind = pictKindBilevel;
    info->rowBytes = rb;
    info->cmpSize = 1;
    info->cmpCount = 1;
    info->height = frame.height();
    info->width = frame.width();
    info->bandRowsTotal = static_cast<std::uint32_t>(b.rect(k.c + 2).height());
    k.add(28);
    return finish(b, k, info, headerBytes);
  }

  if (!b.fits(k.c, 46)) { // rowBytes through pmReserved
    return pictErrHdrDamaged;
  }
  info->rowBytes = rb & 0x7FFFu;
  // Its size comes from the four words before the opcode when a Clip region
  // stands there: in the pictures this system writes, the region's
  // rectangle. They lie behind c, so inside the bytes already checked.
  // Without one, the PixMap's own bounds give it.
  const Rect size = afterClip ? b.rect(k.c - 10) : b.rect(k.c + 2);
  info->height = size.height();
  info->width = size.width();
  if (b.uword(k.c + 28) != 1) {
    k.add(2);
    return parsePixMapBody(b, k, info, false, rb, headerBytes);
  }

  // 1-bit PixMap, with a colour table of two entries that is stepped over.
  info->kind = pictKindBilevel;
  if (!b.fits(k.c, 88)) { // rowBytes through dstRect and mode
    return pictErrHdrDamaged;
  }
  k.add(18); // rowBytes, bounds, pmVersion, packType, packSize
  info->hRes = b.u32(k.c);
  k.add(4);
  info->vRes = b.u32(k.c);
  k.add(4);
  k.add(52); // pixelType..pmReserved, the two-entry table, srcRect
  info->bandRowsTotal = static_cast<std::uint32_t>(b.rect(k.c).height());
  k.add(8);
  info->cmpSize = 1;
  info->cmpCount = 1;
  k.length += 2; // mode
  return finish(b, k, info, headerBytes);
}

} // namespace

std::uint16_t pictReadBE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t pictReadBE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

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
  const std::uint16_t version = b.uword(k.c);
  if (version == pict::kOpVersion) {
    return parseVersion2(b, k, info, headerBytes);
  }
  if (version == pict::kVersion1) {
    return parseVersion1(b, k, info, headerBytes);
  }
  return pictErrHdrFormat;
}
