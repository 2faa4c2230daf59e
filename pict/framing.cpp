#include "pict/framing.h"

#include <algorithm>
#include <cstring>

#include "pict/header_reader.h"
#include "pixel/packbits.h"
#include "pixel/rowforms.h"

namespace {

// Rows longer than 250 bytes carry a word count; the rest a single byte.
std::uint32_t countWidth(std::uint32_t rowBytes) {
  return rowBytes > pict::kMaxShortCountRowBytes ? 2u : 1u;
}

// The row length QuickDraw decides on: the record's rowBytes field. A direct
// PixMap describes 32-bit pixels, four bytes for every three of the planar
// row, so its field passes 250 from 63 pixels on while the planar row does so
// only from 84.
std::uint32_t pixMapRowBytes(const PictImageInfo& info) {
  return info.kind == pictKindDirect ? info.rowBytes / 3u * 4u : info.rowBytes;
}

// QuickDraw stores the rows of a PixMap whose rowBytes field is under 8 as
// they stand, without counts. For a direct PixMap (one pixel wide) they are
// 32-bit pixels: a pad byte, then red, green and blue.
bool directRowsUnpacked(const PictImageInfo& info) {
  return info.kind == pictKindDirect && pixMapRowBytes(info) < pict::kMinPackedPixMapRowBytes;
}

// One planar row (red, green, blue planes of `pixels` bytes each) to 32-bit
// pixels with a zero pad byte, and back.
void planarToPixels(const std::uint8_t* planes, std::uint8_t* out, std::uint32_t pixels) {
  for (std::uint32_t x = 0; x < pixels; ++x) {
    out[4 * x] = 0;
    out[4 * x + 1] = planes[x];
    out[4 * x + 2] = planes[pixels + x];
    out[4 * x + 3] = planes[2 * pixels + x];
  }
}

void pixelsToPlanar(const std::uint8_t* in, std::uint8_t* planes, std::uint32_t pixels) {
  for (std::uint32_t x = 0; x < pixels; ++x) {
    planes[x] = in[4 * x + 1];
    planes[pixels + x] = in[4 * x + 2];
    planes[2 * pixels + x] = in[4 * x + 3];
  }
}

// The row count at p. Word counts are signed: a word of 0x8000 and above comes
// out negative and so never describes a row that fits.
std::int32_t readCount(const std::uint8_t* p, std::uint32_t width) {
  if (width == 1) {
    return p[0];
  }
  return pict::readS16(p);
}

// Reads the count of the row at src (avail bytes) into *c and *rowWidth (the
// count's own bytes); false when its bytes are not all here yet. Some writers
// give rows of 201 to 250 bytes word counts: the high byte of such a word is
// 0, and a one-byte count of 0 is no row any packer writes, so a 0 there is
// read as the start of a word.
bool readRowCount(const std::uint8_t* src, std::uint32_t avail, std::uint32_t width, bool pixelRows,
                  std::uint32_t unpackedBytes, std::uint32_t rowBytes, std::uint32_t* rowWidth,
                  std::int32_t* c) {
  if (avail < width) {
    return false;
  }
  *rowWidth = width;
  if (pixelRows) {
    // QuickDraw stores these rows as 32-bit pixels without a count (rowWidth
    // 0). Writers that packed them anyway, this one among them until now,
    // gave each a byte count of at most one literal packet, 1 to
    // unpackedBytes + 1 (three planes, or four with alpha); any other first
    // byte is a pixel's pad byte (0 from QuickDraw, or 0xFF) or its alpha.
    const std::uint8_t first = src[0];
    if (first == 0 || first > unpackedBytes + 1) {
      *rowWidth = 0;
      *c = static_cast<std::int32_t>(rowBytes / 3u * 4u);
      return true;
    }
  } else if (width == 1 && src[0] == 0) {
    if (avail < 2) {
      return false;
    }
    *rowWidth = 2;
  }
  *c = readCount(src, *rowWidth);
  return true;
}

// Only 32-bit pixels (x-R-G-B, or alpha and colour planes, which in a row of
// one pixel are the same four bytes) take the uncounted form; the other
// stored forms have rules of their own in the header reader.
bool uncountedPixelRows(const PictImageInfo& info) {
  return directRowsUnpacked(info) &&
         (info.rowForm == pictRowsAsStored || info.rowForm == pictRowsArgbPlanes);
}

// Unpacked rows are moved whole, as many as both sides allow.
std::uint32_t copyWholeRows(PictRowJob* job, std::uint32_t rowBytes) {
  std::uint32_t n = std::min(job->srcBytes, job->dstBytes);
  n -= n % rowBytes;
  if (n != 0) {
    std::memcpy(job->dst, job->src, n);
  }
  job->consumed = n;
  job->produced = n;
  job->rows = n / rowBytes;
  return n;
}

// Planar rows to QuickDraw's uncounted 32-bit pixels, as many whole rows as
// input and room allow; returns the bytes written.
std::uint32_t storePixelRows(PictRowJob* job, std::uint32_t rowBytes) {
  const std::uint32_t pixels = rowBytes / 3u;
  std::uint32_t consumed = 0;
  std::uint32_t produced = 0;
  while (job->srcBytes - consumed >= rowBytes && job->dstBytes - produced >= 4u * pixels) {
    planarToPixels(job->src + consumed, job->dst + produced, pixels);
    consumed += rowBytes;
    produced += 4u * pixels;
  }
  job->consumed = consumed;
  job->produced = produced;
  job->rows = consumed / rowBytes;
  return produced;
}

// The conversion of a stored row reads and writes what the width needs: the
// header reader gives rows that long, but the info is the caller's.
bool convertible(const PictRowJob& job, const PictImageInfo& info) {
  if (info.width <= 0 || job.scratch == nullptr || job.scratchBytes < info.storedRowBytes) {
    return false;
  }
  const auto width = static_cast<std::uint32_t>(info.width);
  return info.rowBytes >= pictDeliveredRowBytes(info.rowForm, width) &&
         info.storedRowBytes >= pictStoredRowMinimum(info.rowForm, width) &&
         pictStoredRowMinimum(info.rowForm, width) != 0;
}

// Stored rows of another form, back to back: each converted as it is taken.
void convertWholeRows(PictRowJob* job, const PictImageInfo& info) {
  const std::uint32_t stored = info.storedRowBytes;
  const auto width = static_cast<std::uint32_t>(info.width);
  std::uint32_t consumed = 0;
  std::uint32_t produced = 0;
  while (job->srcBytes - consumed >= stored && job->dstBytes - produced >= info.rowBytes) {
    pictConvertRow(info.rowForm, job->src + consumed, job->dst + produced, width);
    consumed += stored;
    produced += info.rowBytes;
    ++job->rows;
  }
  job->consumed = consumed;
  job->produced = produced;
}

} // namespace

PictStatus pictUnpackRows(PictRowJob* job, PictImageInfo* info) {
  job->rows = 0;
  const std::uint32_t rowBytes = info->rowBytes;
  const bool converted = info->rowForm != pictRowsAsStored;
  // The bytes one stored row unpacks to, before any conversion.
  const std::uint32_t unpackedBytes = converted ? info->storedRowBytes : rowBytes;
  if (rowBytes == 0 || unpackedBytes == 0 || (converted && !convertible(*job, *info))) {
    // Not a picture the header reader lets through, or no room to undo its
    // rows: there is no row to take.
    job->consumed = 0;
    job->produced = 0;
    return pictOk;
  }
  if (info->packed == 0) {
    if (converted) {
      convertWholeRows(job, *info);
    } else {
      copyWholeRows(job, rowBytes);
    }
    return pictOk;
  }

  const std::uint8_t* const src = job->src;
  const std::uint32_t srcBytes = job->srcBytes;
  std::uint32_t consumed = 0;
  std::uint32_t produced = 0;

  if (info->bandRowsTotal != static_cast<std::uint32_t>(info->height)) {
    std::uint32_t skipped = 0;
    pictSkipBandHeader(src, srcBytes, info, &skipped);
    consumed += skipped;
    if (info->bandRowsDone == info->bandRowsTotal) {
      // The next band's record is not all here yet (or its band is empty).
      job->consumed = consumed;
      job->produced = 0;
      return pictOk;
    }
  }

  const std::uint32_t width = countWidth(unpackedBytes);
  const bool pixelRows = uncountedPixelRows(*info);
  std::uint32_t rowWidth = width;
  std::int32_t c = -1;
  const auto nextCount = [&]() {
    return readRowCount(src + consumed, srcBytes - consumed, width, pixelRows, unpackedBytes, rowBytes,
                        &rowWidth, &c);
  };
  // 16-bit pixels are packed by the word (packType 3).
  const bool wordRuns = info->rowForm == pictRowsRgb555;
  if (nextCount()) {
    for (;;) {
      // A one-byte count wants its row plus one byte more, a word count just
      // its row; in both cases c + 2 bytes from the count on. A row without a
      // count wants its own bytes only.
      const std::uint32_t wanted = rowWidth == 0 ? 0u : 2u;
      if (c < 0 || srcBytes - consumed < static_cast<std::uint32_t>(c) + wanted) {
        break;
      }
      if (job->dstBytes - produced < rowBytes) {
        break;
      }
      const auto packed = static_cast<std::uint32_t>(c);
      const std::uint8_t* in = src + consumed + rowWidth;
      if (rowWidth == 0) {
        // The pad byte (or alpha) is dropped on the way to the planes.
        pixelsToPlanar(in, job->dst + produced, rowBytes / 3u);
      } else {
        std::uint8_t* out = converted ? job->scratch : job->dst + produced;
        // The count bounds the expander, so a damaged row cannot reach into
        // the next one, and the next row starts where the count says.
        if (wordRuns) {
          packBitsDecodeWordRow(in, out, unpackedBytes, packed);
        } else {
          packBitsDecodeRow(in, out, unpackedBytes, packed);
        }
        if (converted) {
          pictConvertRow(info->rowForm, job->scratch, job->dst + produced,
                         static_cast<std::uint32_t>(info->width));
        }
      }
      consumed += packed + rowWidth;
      produced += rowBytes;
      ++job->rows;
      ++info->bandRowsDone;
      if (info->bandRowsDone == info->bandRowsTotal || !nextCount()) {
        break;
      }
    }
  }

  job->consumed = consumed;
  job->produced = produced;
  return pictOk;
}

PictStatus pictSkipBandHeader(const std::uint8_t* data, std::uint32_t dataBytes,
                              PictImageInfo* info, std::uint32_t* skipped) {
  *skipped = 0;
  // Too short for any record; even its first word would lie past the input.
  if (dataBytes < 2) {
    return pictOk;
  }
  std::uint32_t pad = 0;
  // A 0x00 byte that aligned the next opcode, then that opcode's high byte 0x00.
  if (pictReadBE16(data) == 0x0000) {
    pad = 1;
    if (dataBytes - pad < 2) {
      return pictOk;
    }
  }
  const std::uint8_t* const q = data + pad;
  // The bounds follow the opcode, baseAddr and rowBytes of a DirectBitsRect
  // record, and the opcode and rowBytes of a PackBitsRect one.
  std::uint32_t size = 0;
  std::uint32_t boundsAt = 0;
  if (pictReadBE16(q) == pict::kOpDirectBitsRect) {
    size = pict::kBandRecordDirect;
    boundsAt = 8;
  } else if (info->cmpSize == 8) {
    size = pict::kBandRecordIndexed;
    boundsAt = 4;
  } else {
    size = pict::kBandRecordBitMap;
    boundsAt = 4;
  }
  if (dataBytes < size + pad) {
    return pictOk;
  }
  if (info->bandRowsDone != info->bandRowsTotal) {
    return pictOk;
  }
  const std::int32_t top = pict::readS16(q + boundsAt);
  const std::int32_t bottom = pict::readS16(q + boundsAt + 4);
  info->bandRowsTotal = static_cast<std::uint32_t>(static_cast<std::int32_t>(bottom) - top);
  info->bandRowsDone = 0;
  *skipped = size + pad;
  return pictOk;
}

PictStatus pictPackRows(PictRowJob* job, PictImageInfo* info) {
  job->rows = 0;
  const std::uint32_t rowBytes = info->rowBytes;
  if (rowBytes == 0) {
    job->consumed = 0;
    job->produced = 0;
    return pictOk;
  }
  if (directRowsUnpacked(*info)) {
    info->byteCount += storePixelRows(job, rowBytes);
    return pictOk;
  }
  if (info->packed == 0) {
    info->byteCount += copyWholeRows(job, rowBytes);
    return pictOk;
  }

  // Longer rows would overrun the packer's masks; none is packed, and the
  // caller sees no row taken.
  if (rowBytes > kPackBitsMaxRowBytes) {
    job->consumed = 0;
    job->produced = 0;
    return pictOk;
  }
  // One byte per started 127 covers the packer's n + ceil(n / 128) bound.
  const std::uint32_t worst = rowBytes + (rowBytes + 126) / 127;
  const std::uint32_t width = countWidth(pixMapRowBytes(*info));
  std::uint32_t consumed = 0;
  std::uint32_t produced = 0;
  while (job->srcBytes - consumed >= rowBytes && job->dstBytes - produced >= worst + width) {
    std::uint8_t* const countAt = job->dst + produced;
    const std::uint8_t* in = job->src + consumed;
    std::uint8_t* out = countAt + width;
    packBitsEncodeRow(in, out, rowBytes);
    const auto packed = static_cast<std::uint32_t>(out - (countAt + width));
    if (width == 1) {
      *countAt = static_cast<std::uint8_t>(packed);
    } else {
      pictWriteBE16(packed, countAt);
    }
    consumed += rowBytes;
    produced += width + packed;
  }

  info->byteCount += produced;
  job->rows = consumed / rowBytes;
  job->consumed = consumed;
  job->produced = produced;
  return pictOk;
}

bool pictRowLength(const std::uint8_t* src, std::uint32_t avail, const PictImageInfo* info,
                   std::uint32_t* length) {
  const bool converted = info->rowForm != pictRowsAsStored;
  const std::uint32_t unpackedBytes = converted ? info->storedRowBytes : info->rowBytes;
  if (unpackedBytes == 0) {
    return false;
  }
  if (info->packed == 0) {
    *length = unpackedBytes;
    return avail >= unpackedBytes;
  }
  std::uint32_t rowWidth = 0;
  std::int32_t c = -1;
  if (!readRowCount(src, avail, countWidth(unpackedBytes), uncountedPixelRows(*info), unpackedBytes,
                    info->rowBytes, &rowWidth, &c) ||
      c < 0) {
    return false;
  }
  *length = static_cast<std::uint32_t>(c) + rowWidth;
  return avail >= *length;
}
