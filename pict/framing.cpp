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

// The row count at p. Word counts are signed: a word of 0x8000 and above comes
// out negative and so never describes a row that fits.
std::int32_t readCount(const std::uint8_t* p, std::uint32_t width) {
  if (width == 1) {
    return p[0];
  }
  return static_cast<std::int16_t>(pictReadBE16(p));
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
  std::uint32_t rowWidth = width;
  std::int32_t c = -1;
  // Reads the count of the row at consumed into c and rowWidth; false when
  // its bytes are not all here yet. Some writers give rows of 201 to 250 bytes
  // word counts: the high byte of such a word is 0, and a one-byte count of 0
  // is no row any packer writes, so a 0 there is read as the start of a word.
  const auto nextCount = [&]() {
    if (srcBytes - consumed < width) {
      return false;
    }
    rowWidth = width;
    if (width == 1 && src[consumed] == 0) {
      if (srcBytes - consumed < 2) {
        return false;
      }
      rowWidth = 2;
    }
    c = readCount(src + consumed, rowWidth);
    return true;
  };
  // 16-bit pixels are packed by the word (packType 3).
  const bool wordRuns = info->rowForm == pictRowsRgb555;
  if (nextCount()) {
    for (;;) {
      // A one-byte count wants its row plus one byte more, a word count just
      // its row; in both cases c + 2 bytes from the count on.
      if (c < 0 || srcBytes - consumed < static_cast<std::uint32_t>(c) + 2u) {
        break;
      }
      if (job->dstBytes - produced < rowBytes) {
        break;
      }
      const auto packed = static_cast<std::uint32_t>(c);
      const std::uint8_t* in = src + consumed + rowWidth;
      std::uint8_t* out = converted ? job->scratch : job->dst + produced;
      // The count bounds the expander, so a damaged row cannot reach into the
      // next one, and the next row starts where the count says.
      if (wordRuns) {
        packBitsDecodeWordRow(in, out, unpackedBytes, packed);
      } else {
        packBitsDecodeRow(in, out, unpackedBytes, packed);
      }
      if (converted) {
        pictConvertRow(info->rowForm, job->scratch, job->dst + produced,
                       static_cast<std::uint32_t>(info->width));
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
  const auto top = static_cast<std::int16_t>(pictReadBE16(q + boundsAt));
  const auto bottom = static_cast<std::int16_t>(pictReadBE16(q + boundsAt + 4));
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
  if (info->packed == 0) {
    info->byteCount += copyWholeRows(job, rowBytes);
    return pictOk;
  }

  // One byte per started 127 covers the packer's n + ceil(n / 128) bound.
  const std::uint32_t worst = rowBytes + (rowBytes + 126) / 127;
  const std::uint32_t width = countWidth(rowBytes);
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
