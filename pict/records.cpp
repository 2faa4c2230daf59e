#include "pict/records.h"

#include "pict/header_reader.h"
#include "pixel/rowforms.h"

namespace {

using pict::Bytes;

// QuickDraw stores rows shorter than 8 bytes unpacked, whatever the opcode
// or packType say.
constexpr std::uint32_t kMinPackedRowBytes = 8;

// The component size each pixel size has. Direct pixels of 16 bits have
// 5-bit components; indexed pixels of 2 and 4 bits an index as wide as the
// pixel; the rest 8.
std::uint8_t componentSizeFor(std::uint16_t pixelSize) {
  return pixelSize == 16 ? 5 : pixelSize == 2 || pixelSize == 4 ? static_cast<std::uint8_t>(pixelSize) : 8;
}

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
    } else if (info->cmpCount != 3) {
      // Planes are counted by cmpCount: any other count would split each
      // row wrongly and colour every pixel wrong.
      return pictErrPixelForm;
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

// The colour table at `at`: ctSeed, ctFlags, ctSize (the last entry's
// index; -1 for none), entries. Its colours go into the planes when given.
PictStatus colourTable(const Bytes& b, std::uint64_t& at, PictPixelRecord* rec) {
  at += 6; // ctSeed, ctFlags
  if (!b.fits(at, 2)) {
    return pictErrHdrDamaged;
  }
  const std::int32_t last = b.s16(at);
  if (last < -1 || last >= static_cast<std::int32_t>(pict::kPlaneEntries)) {
    return pictErrHdrDamaged;
  }
  at += 2;
  const auto entries = static_cast<std::uint32_t>(last + 1);
  if (!b.fits(at, 8u * std::uint64_t{entries})) {
    return pictErrHdrDamaged;
  }
  rec->ctEntries = static_cast<std::uint16_t>(entries);
  PictImageInfo& info = rec->rows;
  if (info.redPlane != nullptr && info.greenPlane != nullptr && info.bluePlane != nullptr) {
    for (std::uint32_t i = 0; i < entries; ++i) {
      // The high byte of each colour word; the entry's value word is not used.
      info.redPlane[i] = b.data[at + 8 * i + 2];
      info.greenPlane[i] = b.data[at + 8 * i + 4];
      info.bluePlane[i] = b.data[at + 8 * i + 6];
    }
  }
  at += 8u * std::uint64_t{entries};
  return pictOk;
}

// A PixMap from its rowBytes field at `at` on: form, resolution and, for an
// indexed one, its colour table.
PictStatus pixMap(const Bytes& b, std::uint64_t& at, bool direct, PictPixelRecord* rec) {
  if (!b.fits(at, 46)) {
    return pictErrHdrDamaged;
  }
  PictImageInfo& info = rec->rows;
  const std::uint16_t field = b.u16(at);
  rec->bounds = pictReadRect(b.data + at + 2);
  const std::uint16_t packType = b.u16(at + 12);
  info.hRes = b.u32(at + 18);
  info.vRes = b.u32(at + 22);
  const std::uint16_t pixelSize = b.u16(at + 28);
  info.cmpCount = b.data[at + 31];
  info.cmpSize = b.data[at + 33];
  at += 46;
  if (direct) {
    info.kind = pictKindDirect;
    // Three planes of 8 bits for every four bytes of 32-bit pixels; a field
    // without the PixMap bit is taken as it stands.
    info.rowBytes = (field & 0x7FFFu) / 4u * 3u;
    if (info.cmpSize != componentSizeFor(pixelSize)) {
      return pictErrCmpSize;
    }
    return directForm(&info, field, pixelSize, packType);
  }
  info.rowBytes = field & 0x7FFFu;
  if (pixelSize == 1) {
    // A 1-bit PixMap reads as a BitMap; its colour table is stepped over.
    info.kind = pictKindBilevel;
    info.cmpSize = 1;
    info.cmpCount = 1;
    PictImageInfo none = info;
    none.redPlane = none.greenPlane = none.bluePlane = nullptr;
    PictPixelRecord skip = *rec;
    skip.rows = none;
    return colourTable(b, at, &skip);
  }
  if (info.cmpSize != componentSizeFor(pixelSize)) {
    return pictErrCmpSize;
  }
  // A PixMap under BitsRect or PackBitsRect with several components is
  // no kind this system reads.
  if (info.cmpCount != 1) {
    return pictErrPixelOp;
  }
  if (pixelSize == 2 || pixelSize == 4) {
    info.rowForm = pixelSize == 2 ? pictRowsIndex2 : pictRowsIndex4;
    info.storedRowBytes = info.rowBytes;
    if (info.storedRowBytes < kMinPackedRowBytes) {
      info.packed = 0;
    }
  } else if (pixelSize != 8) {
    return pictErrPixelForm;
  }
  info.kind = pictKindIndexed;
  return colourTable(b, at, rec);
}

// Every accepted record describes rows the later steps can hold: a row
// length that is positive, direct colour rows that carry three full planes
// of the width (the plane transforms write that much into every row), and
// stored rows of the other forms long enough for the pixels of the width.
PictStatus checkRows(PictPixelRecord* rec) {
  PictImageInfo& info = rec->rows;
  info.width = rec->bounds.width();
  info.height = rec->bounds.height();
  if (info.width <= 0 || info.height <= 0) {
    return pictErrHdrDamaged;
  }
  const auto width = static_cast<std::uint32_t>(info.width);
  if (info.rowForm != pictRowsAsStored) {
    if (info.storedRowBytes < pictStoredRowMinimum(info.rowForm, width)) {
      return pictErrHdrDamaged;
    }
    info.rowBytes = pictDeliveredRowBytes(info.rowForm, width);
  }
  if (info.rowBytes == 0) {
    return pictErrHdrDamaged;
  }
  if (info.kind == pictKindDirect && std::uint64_t{info.rowBytes} < 3u * std::uint64_t{width}) {
    return pictErrHdrDamaged;
  }
  info.bandRowsTotal = static_cast<std::uint32_t>(info.height);
  info.bandRowsDone = 0;
  // The delivered row is at most 3 x 16383 bytes (rgb555) or 65535 (one byte
  // a pixel) and height at most 65535: no overflow.
  info.imageBytes = info.rowBytes * static_cast<std::uint32_t>(info.height);
  return pictOk;
}

// Whether `bytes` bytes of PackBits packets at p unpack to exactly `row`
// bytes.
bool packsTo(const std::uint8_t* p, std::uint32_t bytes, std::uint32_t row) {
  std::uint32_t at = 0;
  std::uint32_t out = 0;
  while (at < bytes) {
    const std::uint8_t flag = p[at++];
    if (flag < 128) {
      out += flag + 1u;
      at += flag + 1u;
    } else if (flag > 128) {
      out += 257u - flag;
      at += 1;
    }
    if (out > row || at > bytes) {
      return false;
    }
  }
  return out == row;
}

// QuickDraw stores the rows of an 8-bit PixMap under 8 bytes as they
// stand, whatever the opcode; ImageMagick and GraphicsMagick put each
// behind a count as they do longer rows. The rows after the record tell
// the two apart: counted rows each unpack to exactly a row. Where no row
// is at hand, the counts are taken as they were.
bool shortRowsCounted(const Bytes& b, std::uint64_t at, std::uint32_t rowBytes, std::int32_t height) {
  for (std::int32_t y = 0; y < height && b.fits(at, 1); ++y) {
    const std::uint8_t count = b.data[at];
    if (!b.fits(at + 1, count)) {
      break;
    }
    if (count == 0 || !packsTo(b.data + at + 1, count, rowBytes)) {
      return false;
    }
    at += 1u + count;
  }
  return true;
}

} // namespace

PictStatus pictParsePixelRecord(const std::uint8_t* p, std::uint32_t avail, PictPixelRecord* rec) {
  const Bytes b{p, avail};
  PictImageInfo& info = rec->rows;
  info.packed = 1;
  info.rowForm = pictRowsAsStored;
  info.storedRowBytes = 0;
  info.compressedBytes = 0;
  rec->ctEntries = 0;
  rec->maskAt = 0;
  rec->maskBytes = 0;
  if (!b.fits(0, 2)) {
    return pictErrHdrDamaged;
  }
  const std::uint16_t op = b.u16(0);
  rec->op = op;
  const bool direct = op == pict::kOpDirectBitsRect || op == pict::kOpDirectBitsRgn;
  const bool unpacked = op == pict::kOpBitsRect || op == pict::kOpBitsRgn;
  const bool region = op == pict::kOpBitsRgn || op == pict::kOpPackBitsRgn || op == pict::kOpDirectBitsRgn;
  if (!direct && !unpacked && op != pict::kOpPackBitsRect && op != pict::kOpPackBitsRgn) {
    return pictErrPixelOp;
  }
  info.packed = unpacked ? 0 : 1;
  std::uint64_t at = direct ? 6 : 2; // DirectBitsRect's baseAddr
  if (!b.fits(at, 2)) {
    return pictErrHdrDamaged;
  }
  const std::uint16_t rb = b.u16(at);
  if (!direct && (rb & pict::kPixMapFlag) == 0) {
    if (!b.fits(at, 10)) {
      return pictErrHdrDamaged;
    }
    info.kind = pictKindBilevel;
    info.rowBytes = rb;
    info.cmpSize = 1;
    info.cmpCount = 1;
    info.hRes = pict::kDpi72;
    info.vRes = pict::kDpi72;
    rec->pixMap = false;
    rec->bounds = pictReadRect(b.data + at + 2);
    at += 10;
  } else {
    rec->pixMap = true;
    if (const PictStatus status = pixMap(b, at, direct, rec); status != pictOk) {
      return status;
    }
  }
  if (!b.fits(at, 18)) {
    return pictErrHdrDamaged;
  }
  rec->src = pictReadRect(b.data + at);
  rec->dst = pictReadRect(b.data + at + 8);
  rec->mode = b.u16(at + 16);
  at += 18;
  if (region) {
    // The mask region after the mode: its size word counts itself, and even
    // a rectangular region has its bounding box behind it.
    if (!b.fits(at, 2) || b.s16(at) < 10 || !b.fits(at, static_cast<std::uint64_t>(b.s16(at))) ||
        !pictRegionWhole(b.data + at, static_cast<std::uint32_t>(b.s16(at)))) {
      return pictErrHdrDamaged;
    }
    rec->maskAt = static_cast<std::uint32_t>(at);
    rec->maskBytes = static_cast<std::uint32_t>(b.s16(at));
    at += rec->maskBytes;
  }
  rec->headerBytes = static_cast<std::uint32_t>(at);
  const PictStatus status = checkRows(rec);
  if (status == pictOk && info.kind == pictKindIndexed && info.rowForm == pictRowsAsStored && info.packed != 0 &&
      info.rowBytes < kMinPackedRowBytes && !shortRowsCounted(b, at, info.rowBytes, info.height)) {
    info.packed = 0;
  }
  return status;
}

bool pictRegionWhole(const std::uint8_t* p, std::uint32_t bytes) {
  if (bytes < 10) {
    return false;
  }
  const std::int32_t size = pict::readS16(p);
  if (size < 10 || static_cast<std::uint32_t>(size) > bytes) {
    return false;
  }
  const auto end = static_cast<std::uint32_t>(size);
  if (end == 10) {
    return true;
  }
  constexpr std::uint16_t kEndMark = 0x7FFF;
  std::uint32_t at = 10;
  for (;;) {
    if (at + 2 > end) {
      return false;
    }
    const std::uint16_t y = pictReadBE16(p + at);
    at += 2;
    if (y == kEndMark) {
      return true;
    }
    for (;;) {
      if (at + 2 > end) {
        return false;
      }
      const std::uint16_t x = pictReadBE16(p + at);
      at += 2;
      if (x == kEndMark) {
        break;
      }
    }
  }
}
