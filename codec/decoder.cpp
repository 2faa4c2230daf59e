// The decoding run: open (header and palette), start, the band loop, end.
//
// Stream bytes reach the decoder only through `io`, into the work buffer.
// The first band call reads the header a second time and drops it, so that
// from then on the work buffer holds pixel-row bytes only: the tail of an
// incomplete row carried from the previous call at its front, and behind it
// whatever the one read of the call brought.
#include <algorithm>
#include <cstring>

#include "codec/codec.h"
#include "codec/embedded.h"
#include "codec/preconditions.h"
#include "pict/framing.h"
#include "pict/header_reader.h"
#include "pict/walker.h"
#include "pixel/planes.h"

namespace {

constexpr std::uint32_t kStateFixedBytes = sizeof(PictPrivateState);
constexpr std::uint32_t kPlaneBytes = pict::kPlaneEntries;
// bandRows is 16 bits: a band never holds more rows than it can count.
constexpr std::uint64_t kMaxBandRows = 0xFFFF;

enum class RowConversion { none, join, swap };

RowConversion chooseConversion(const PictDecodeBlock& b) {
  if (b.kind != pictKindDirect) {
    return RowConversion::none;
  }
  if ((b.flags & pictFlagRowsPlanar) == 0) {
    return RowConversion::join;
  }
  return (b.flags & pictFlagRowsBgr) != 0 ? RowConversion::swap : RowConversion::none;
}

// One call of `io` for up to `count` bytes at `dst`. A result outside 0 to
// count is a broken callback: believing it would take bytes from beyond what
// was read, so it fails like a stream error.
bool readStream(PictDecodeBlock* b, std::uint8_t* dst, std::uint32_t count, std::uint32_t* got) {
  const std::int32_t r = b->io(dst, count, b);
  if (r < 0 || static_cast<std::uint32_t>(r) > count) {
    return false;
  }
  *got = static_cast<std::uint32_t>(r);
  return true;
}

// Converts `rows` direct-colour rows, `stride` apart, in place. The plane
// routines trust their caller with the row and scratch lengths; a damaged
// header can pair a width with a shorter row, and a caller can shrink the
// row distance, so both are checked here against the 3 x width bytes moved.
bool convertRows(PictDecodeBlock* b, RowConversion conv, std::uint8_t* rows, std::uint32_t stride,
                 std::uint32_t count) {
  if (conv == RowConversion::none) {
    return true;
  }
  const PictImageInfo& info = b->state->info;
  if (info.width <= 0) {
    return false;
  }
  const auto width = static_cast<std::uint32_t>(info.width);
  const std::uint64_t used = 3 * std::uint64_t{width};
  if (used > stride) {
    return false;
  }
  if (conv == RowConversion::swap) {
    return pictSwapOuterPlanes(rows, rows, width, stride, count) != 0;
  }
  if (b->stateBytes < kStateFixedBytes || b->stateBytes - kStateFixedBytes < used) {
    return false;
  }
  const std::int32_t reverse = (b->flags & pictFlagRowsBgr) != 0 ? 1 : 0;
  return pictJoinPlanes(rows, rows, pictRowScratch(b->state), width, stride, count, reverse) != 0;
}

// Keeps the `count` unread bytes at `from` for the next call.
void carry(PictDecodeBlock* b, const std::uint8_t* from, std::uint32_t count) {
  if (count != 0) {
    std::memmove(b->workBuf, from, count);
  }
  b->state->carryBytes = count;
}

// Rows the picture still has: the framing copies whole rows without regard
// to the picture's end, and the bytes after the last row (the end opcode, or
// more rows' worth in an unpacked picture) would come out as further rows.
std::uint64_t rowsLeft(const PictPrivateState& s) {
  const auto height = static_cast<std::uint32_t>(s.info.height);
  return std::min<std::uint64_t>(kMaxBandRows, height > s.rowsTotal ? height - s.rowsTotal : 0);
}

// Stored rows of another form are undone in the state area, behind the row
// scratch of direct colour. False when the state is too small for one.
bool lendStoredRowScratch(PictDecodeBlock* b, PictRowJob& job) {
  const PictImageInfo& info = b->state->info;
  if (info.rowForm == pictRowsAsStored) {
    return true;
  }
  const std::uint64_t at =
      std::uint64_t{kStateFixedBytes} + (info.kind == pictKindDirect ? info.rowBytes : 0u);
  if (b->stateBytes < at + info.storedRowBytes) {
    return false;
  }
  job.scratch = reinterpret_cast<std::uint8_t*>(b->state) + at;
  job.scratchBytes = info.storedRowBytes;
  return true;
}

PictStatus wholeBand(PictDecodeBlock* b, RowConversion conv, std::uint32_t avail) {
  PictImageInfo& info = b->state->info;
  PictRowJob job{};
  if (!lendStoredRowScratch(b, job)) {
    return pictErrStream;
  }
  job.src = b->workBuf;
  job.srcBytes = avail;
  job.dst = b->lineBuf;
  job.dstBytes = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(b->lineBytes, rowsLeft(*b->state) * info.rowBytes));
  if (pictUnpackRows(&job, &info) != pictOk) {
    return pictErrStream;
  }
  if (job.rows == 0 || job.rows > kMaxBandRows || job.consumed > avail) {
    return pictErrStream;
  }
  b->bandRows = static_cast<std::uint16_t>(job.rows);
  carry(b, b->workBuf + job.consumed, avail - job.consumed);
  if (!convertRows(b, conv, b->lineBuf, b->rowBytes, job.rows)) {
    return pictErrStream;
  }
  return pictOk;
}

// Rows one by one into slots of the block's rowBytes; the slot bytes past the
// picture's row length are left as they are.
PictStatus rowByRow(PictDecodeBlock* b, RowConversion conv, std::uint32_t avail) {
  PictImageInfo& info = b->state->info;
  const auto fit = static_cast<std::uint16_t>(
      std::min<std::uint64_t>(static_cast<std::uint16_t>(b->lineBytes / b->rowBytes),
                              rowsLeft(*b->state)));
  const std::uint8_t* cursor = b->workBuf;
  std::uint8_t* slot = b->lineBuf;
  std::uint32_t remain = avail;
  while (b->bandRows < fit && remain != 0) {
    PictRowJob job{};
    if (!lendStoredRowScratch(b, job)) {
      return pictErrStream;
    }
    job.src = cursor;
    job.srcBytes = remain;
    job.dst = slot;
    job.dstBytes = b->rowBytes;
    if (pictUnpackRows(&job, &info) != pictOk || job.consumed > remain) {
      return pictErrStream;
    }
    // A call that stepped over a band record but found no whole row after it
    // has still used the record: the band counters have moved past it.
    remain -= job.consumed;
    cursor += job.consumed;
    if (job.rows == 0) {
      break;
    }
    if (job.rows > 1) {
      return pictErrStream;
    }
    ++b->bandRows;
    if (!convertRows(b, conv, slot, info.rowBytes, 1)) {
      return pictErrStream;
    }
    slot += b->rowBytes;
  }
  if (b->bandRows == 0) {
    return pictErrStream;
  }
  carry(b, cursor, remain);
  return pictOk;
}

} // namespace

PictStatus pictDecInit(PictDecodeBlock* block) {
  if (block == nullptr) {
    return pictErrParam;
  }
  block->workBytes = pict::kHeaderReadBytes;
  block->stateBytes = kStateFixedBytes;
  block->paletteBytes = kPictPaletteBytes;
  return pictOk;
}

PictStatus pictDecOpen(PictDecodeBlock* block) {
  if (block == nullptr || block->state == nullptr) {
    return pictErrParam;
  }
  if (block->workBuf == nullptr) {
    return pictErrNoBuffer;
  }
  if (block->workBytes < pict::kHeaderReadBytes) {
    return pictErrWorkSize;
  }
  if (block->stateBytes < kStateFixedBytes) {
    return pictErrParam;
  }
  if (block->palette == nullptr || block->paletteBytes < kPictPaletteBytes) {
    return pictErrPalette;
  }
  if (block->io == nullptr) {
    return pictErrParam;
  }

  PictPrivateState& s = *block->state;
  s.jpeg = nullptr;
  PictImageInfo& info = s.info;
  std::uint8_t* const pal = block->palette;
  const bool planar = (block->flags & pictFlagPalettePlanar) != 0;
  const bool bgr = (block->flags & pictFlagPaletteBgr) != 0;
  // The header reader fills the planes where the caller wants them when the
  // palette is delivered planar; triplets are joined from red-first planes.
  const bool blueFirstPlanes = planar && bgr;
  info.redPlane = pal + (blueFirstPlanes ? 2 * kPlaneBytes : 0);
  info.greenPlane = pal + kPlaneBytes;
  info.bluePlane = pal + (blueFirstPlanes ? 0 : 2 * kPlaneBytes);

  std::uint32_t n = 0;
  if (!readStream(block, block->workBuf, pict::kHeaderReadBytes, &n) || n == 0) {
    return pictErrStream;
  }
  s.run = pictRunRows;
  s.scanned = 0;
  s.jpeg = nullptr;
  std::uint32_t headerBytes = 0;
  const PictStatus parsed = pictParseHeader(block->workBuf, n, &info, &headerBytes);
  if (parsed == pictErrHdrDamaged && n == pict::kHeaderReadBytes) {
    // The header may only be longer than the first read: the walk reads on.
    info.walk = 1;
    info.kind = 0;
    info.rowBytes = 0;
    info.rowForm = pictRowsAsStored;
    info.storedRowBytes = 0;
    info.bandRowsTotal = 0;
    headerBytes = pict::kHeaderReadBytes;
  } else if (parsed != pictOk || headerBytes == 0) {
    return pictErrStream;
  }
  s.skipBytes = headerBytes;

  block->rowBytes = info.rowBytes;
  block->width = static_cast<std::uint16_t>(info.width);
  block->height = static_cast<std::uint16_t>(info.height);
  block->hRes = static_cast<std::uint16_t>(info.hRes >> 16);
  block->vRes = static_cast<std::uint16_t>(info.vRes >> 16);
  const std::uint8_t kind = info.kind;
  // A QuickTime JPEG picture opens with its kind and size only: the codec
  // cannot start on it, and the plug-in decodes its JPEG stream, which
  // begins skipBytes into the stream and is compressedBytes long.
  block->kind = kind >= pictKindBilevel && kind <= pictKindQuickTimeJpeg ? kind : 0;

  if (block->kind == pictKindIndexed && !planar) {
    if (pictJoinPlanes(pal, pal, nullptr, kPlaneBytes, kPictPaletteBytes, 1, bgr ? 1 : 0) == 0) {
      return pictErrStream;
    }
  } else if (block->kind == pictKindBilevel) {
    // Entry 0 white, entry 1 black: the meaning of a clear and a set bit.
    static constexpr std::uint8_t kTriplets[6] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    static constexpr std::uint8_t kPlanes[6] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    std::memcpy(pal, planar ? kPlanes : kTriplets, sizeof kTriplets);
  }

  // Room for one worst-case packed row with its count, more than the work
  // minimum: a caller that allocates what it is told can read every row the
  // encoder writes. In a picture of several bands the row may stand behind a
  // later band's record and its pad byte, all of which one band call holds;
  // the largest record is taken, whatever the next band's opcode says.
  // Rows stored in another form are unpacked at their stored length, and
  // undone in the state area behind the row scratch.
  const std::uint32_t stored = info.rowForm != pictRowsAsStored ? info.storedRowBytes : 0;
  std::uint64_t room = pictPackedRowRoom(std::max(block->rowBytes, stored));
  if (info.bandRowsTotal != static_cast<std::uint32_t>(info.height)) {
    room += 1 + pict::kBandRecordIndexed;
  }
  block->workBytes = std::max(block->workBytes, pictSaturate32(room));
  if (info.walk != 0) {
    // The walk holds a record ahead of its rows, or a row with its count,
    // in the work buffer.
    block->workBytes = std::max(block->workBytes, kPictWalkWindowBytes);
  }
  block->lineBytes = block->rowBytes;
  if (block->kind == pictKindDirect || stored != 0) {
    block->stateBytes = pictSaturate32(std::uint64_t{kStateFixedBytes} +
                                       (block->kind == pictKindDirect ? block->rowBytes : 0u) +
                                       stored);
  }
  return pictOk;
}

PictStatus pictDecScan(PictDecodeBlock* block) {
  if (block == nullptr || block->state == nullptr || block->io == nullptr || block->workBuf == nullptr ||
      block->palette == nullptr) {
    return pictErrParam;
  }
  PictPrivateState& s = *block->state;
  if (s.scanned != 0) {
    return pictOk;
  }
  block->canvasBytes = 0;
  PictStatus status = pictOk;
  if (s.info.walk != 0) {
    if (block->workBytes < kPictWalkWindowBytes) {
      return pictErrWorkSize;
    }
    status = codec::composeScan(block);
  } else if (s.info.kind == pictKindQuickTimeJpeg) {
    status = codec::jpegScan(block);
  }
  if (status != pictOk) {
    return status;
  }
  s.scanned = 1;
  return pictOk;
}

PictStatus pictDecStart(PictDecodeBlock* block) {
  if (const PictStatus status = codec::checkRunBlock(block); status != pictOk) {
    return status;
  }
  PictPrivateState& s = *block->state;
  // A picture whose rows the scan settles cannot start before it.
  if (s.scanned == 0 && (s.info.walk != 0 || s.info.kind == pictKindQuickTimeJpeg)) {
    return pictErrKind;
  }
  s.pending = 1;
  s.rowsTotal = 0;
  if (s.run == pictRunJpeg) {
    return codec::jpegStart(block);
  }
  if (s.run == pictRunCanvas && (block->canvas == nullptr || block->canvasBytes < s.canvas.bytes)) {
    return pictErrNoBuffer;
  }
  return pictOk;
}

PictStatus pictDecBand(PictDecodeBlock* block) {
  if (block == nullptr || block->state == nullptr || block->io == nullptr ||
      block->workBuf == nullptr || block->lineBuf == nullptr) {
    return pictErrParam;
  }
  if (block->workBytes < pictWorkMinimum(block->rowBytes)) {
    return pictErrWorkSize;
  }

  PictPrivateState& s = *block->state;
  if (s.run == pictRunJpeg) {
    return codec::jpegBand(block);
  }
  if (s.run == pictRunCanvas) {
    block->bandRows = 0;
    if (s.pending != 0) {
      s.pending = 0;
      if (const PictStatus status = codec::composeDraw(block); status != pictOk) {
        // A canvas drawn in part is no picture: no band is cut from it.
        s.rowsTotal = static_cast<std::uint32_t>(s.info.height);
        return status;
      }
    }
    return codec::composeBand(block);
  }
  if (s.pending != 0) {
    s.pending = 0;
    s.carryBytes = 0;
    s.rowsTotal = 0;
    while (s.skipBytes != 0) {
      const std::uint32_t piece = std::min(s.skipBytes, block->workBytes);
      std::uint32_t got = 0;
      if (!readStream(block, block->workBuf, piece, &got) || got != piece) {
        return pictErrStream;
      }
      s.skipBytes -= piece;
    }
  }

  const RowConversion conv = chooseConversion(*block);
  block->bandRows = 0;
  if (s.rowsTotal == static_cast<std::uint32_t>(s.info.height)) {
    return pictErrStream;
  }
  // The carried bytes came from this work buffer; a caller that shrank it
  // since leaves no room to read behind them.
  if (s.carryBytes > block->workBytes) {
    return pictErrStream;
  }
  std::uint32_t got = 0;
  if (!readStream(block, block->workBuf + s.carryBytes, block->workBytes - s.carryBytes, &got)) {
    return pictErrStream;
  }
  const std::uint32_t avail = got + s.carryBytes;
  if (avail == 0) {
    return pictErrStream;
  }

  const PictStatus status = s.info.rowBytes < block->rowBytes ? rowByRow(block, conv, avail)
                                                             : wholeBand(block, conv, avail);
  if (status != pictOk) {
    return status;
  }
  s.rowsTotal += block->bandRows;
  return pictOk;
}

PictStatus pictDecEnd(PictDecodeBlock* block) {
  if (block != nullptr) {
    codec::jpegClose(block);
  }
  return pictOk;
}
