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
#include "codec/compose.h"
#include "codec/embedded.h"
#include "codec/parallel_rows.h"
#include "codec/preconditions.h"
#include "pict/framing.h"
#include "pict/layout.h"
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

// The state area's scratch of one job: the direct-colour row scratch, then
// the stored-row scratch.
std::uint32_t directScratchBytes(const PictImageInfo& info) {
  return info.kind == pictKindDirect ? info.rowBytes : 0u;
}

std::uint32_t storedScratchBytes(const PictImageInfo& info) {
  return info.rowForm != pictRowsAsStored ? info.storedRowBytes : 0u;
}

std::uint64_t slotOffset(const PictImageInfo& info, std::uint32_t slot) {
  return std::uint64_t{kStateFixedBytes} +
         std::uint64_t{slot} * (std::uint64_t{directScratchBytes(info)} + storedScratchBytes(info));
}

// Stored rows of another form are undone in the state area, behind the row
// scratch of direct colour, each job in its own slot. False when the state is
// too small for one.
bool lendStoredRowScratch(PictDecodeBlock* b, PictRowJob& job, std::uint32_t slot = 0) {
  const PictImageInfo& info = b->state->info;
  if (info.rowForm == pictRowsAsStored) {
    return true;
  }
  const std::uint64_t at = slotOffset(info, slot) + directScratchBytes(info);
  if (b->stateBytes < at + info.storedRowBytes) {
    return false;
  }
  job.scratch = reinterpret_cast<std::uint8_t*>(b->state) + at;
  job.scratchBytes = info.storedRowBytes;
  return true;
}

// One job of a band split among the caller's workers: whole rows from a
// known offset of the work buffer into their own slots of the line buffer.
struct RowRun {
  const std::uint8_t* src;
  std::uint32_t srcBytes;
  std::uint32_t bytes; // the stored bytes the rows take, counts included
  std::uint8_t* dst;
  std::uint32_t rows;
  std::uint8_t* storedScratch;
  std::uint8_t* rowScratch;
  bool ok;
};

struct BandJobs {
  // A copy of the run's picture description with the band bookkeeping
  // switched off: each job's rows lie inside the current band, and the
  // unpacker's counters are the calling thread's to move.
  PictImageInfo info;
  RowConversion conv;
  std::uint32_t width;
  std::uint32_t stride;
  std::int32_t reverse;
  RowRun runs[kPictMaxThreads];
};

void unpackRun(void* context, std::uint32_t index) {
  auto& all = *static_cast<BandJobs*>(context);
  RowRun& run = all.runs[index];
  PictImageInfo info = all.info;
  PictRowJob job{};
  job.src = run.src;
  job.srcBytes = run.srcBytes;
  job.dst = run.dst;
  job.dstBytes = run.rows * info.rowBytes;
  job.scratch = run.storedScratch;
  job.scratchBytes = run.storedScratch != nullptr ? info.storedRowBytes : 0;
  run.ok = pictUnpackRows(&job, &info) == pictOk && job.rows == run.rows && job.consumed == run.bytes;
  if (!run.ok) {
    return;
  }
  if (all.conv == RowConversion::swap) {
    run.ok = pictSwapOuterPlanes(run.dst, run.dst, all.width, all.stride, run.rows) != 0;
  } else if (all.conv == RowConversion::join) {
    run.ok = pictJoinPlanes(run.dst, run.dst, run.rowScratch, all.width, all.stride, run.rows,
                            all.reverse) != 0;
  }
}

// The rows at the front of the work buffer that can be split among the
// caller's workers, expanded and converted there: the whole rows the
// unpacker would take one after the other, before any band record, that
// the line buffer has room for. Answers how many rows were done (0 when
// the band is not worth splitting, or cannot be) and the bytes they took;
// false when a job failed or the workers could not be had.
bool splitBand(PictDecodeBlock* b, RowConversion conv, std::uint32_t avail, std::uint32_t dstBytes,
               std::uint32_t* rowsDone, std::uint32_t* bytesDone) {
  *rowsDone = 0;
  *bytesDone = 0;
  PictImageInfo& info = b->state->info;
  const std::uint32_t perJob = directScratchBytes(info) + storedScratchBytes(info);
  const std::uint32_t slots = codec::slotsHeld(b->stateBytes, b->threads, perJob);
  if (b->parallel == nullptr || slots < 2 || info.packed == 0 || info.rowBytes == 0) {
    return true;
  }
  // Rows of one 32-bit pixel may be stored without counts.
  if (info.kind == pictKindDirect && info.rowBytes / 3u * 4u < pict::kMinPackedPixMapRowBytes) {
    return true;
  }
  const bool banded = info.bandRowsTotal != static_cast<std::uint32_t>(info.height);
  if (banded && info.bandRowsDone >= info.bandRowsTotal) {
    return true;
  }
  std::uint32_t maxRows = dstBytes / info.rowBytes;
  if (banded) {
    maxRows = std::min(maxRows, info.bandRowsTotal - info.bandRowsDone);
  }
  // The conversion's own checks (convertRows), made here: a band that would
  // fail them goes the single-job way and fails there.
  BandJobs all{};
  all.conv = conv;
  all.stride = b->rowBytes;
  all.reverse = (b->flags & pictFlagRowsBgr) != 0 ? 1 : 0;
  if (conv != RowConversion::none) {
    if (info.width <= 0) {
      return true;
    }
    all.width = static_cast<std::uint32_t>(info.width);
    if (3 * std::uint64_t{all.width} > all.stride ||
        (conv == RowConversion::join && 3 * std::uint64_t{all.width} > directScratchBytes(info))) {
      return true;
    }
  }
  if (info.rowForm != pictRowsAsStored && info.storedRowBytes == 0) {
    return true;
  }

  // One pass over the counts. A row is taken only with a byte behind it:
  // what the unpacker asks of a row behind a one-byte count, and more than
  // it asks behind a word; a last row it would still take is left to it.
  const std::uint8_t* const src = b->workBuf;
  std::uint32_t rows = 0;
  std::uint32_t at = 0;
  while (rows < maxRows) {
    std::uint32_t length = 0;
    if (!pictRowLength(src + at, avail - at, &info, &length) || avail - at <= length) {
      break;
    }
    at += length;
    ++rows;
  }
  if (rows < 2) {
    return true;
  }
  const std::uint32_t jobs = std::min(slots, rows);
  all.info = info;
  all.info.bandRowsTotal = static_cast<std::uint32_t>(info.height);
  all.info.bandRowsDone = 0;
  std::uint32_t row = 0;
  std::uint32_t offset = 0;
  for (std::uint32_t j = 0; j < jobs; ++j) {
    RowRun& run = all.runs[j];
    const std::uint32_t last = codec::jobFirstRow(rows, jobs, j + 1);
    run.src = src + offset;
    run.srcBytes = avail - offset;
    run.dst = b->lineBuf + std::uint64_t{row} * b->rowBytes;
    run.rows = last - row;
    run.rowScratch = reinterpret_cast<std::uint8_t*>(b->state) + slotOffset(info, j);
    run.storedScratch =
        info.rowForm != pictRowsAsStored ? run.rowScratch + directScratchBytes(info) : nullptr;
    const std::uint32_t from = offset;
    for (; row < last; ++row) {
      std::uint32_t length = 0;
      pictRowLength(src + offset, avail - offset, &info, &length);
      offset += length;
    }
    run.bytes = offset - from;
  }
  if (b->parallel(b, unpackRun, &all, jobs) == 0) {
    return false;
  }
  for (std::uint32_t j = 0; j < jobs; ++j) {
    if (!all.runs[j].ok) {
      return false;
    }
  }
  info.bandRowsDone += rows;
  *rowsDone = rows;
  *bytesDone = at;
  return true;
}

PictStatus wholeBand(PictDecodeBlock* b, RowConversion conv, std::uint32_t avail) {
  PictImageInfo& info = b->state->info;
  PictRowJob job{};
  if (!lendStoredRowScratch(b, job)) {
    return pictErrStream;
  }
  const auto dstBytes = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(b->lineBytes, rowsLeft(*b->state) * info.rowBytes));
  // The rows the workers took, then the rest as a single job would take
  // them from there: the same rows, bytes and band counters either way.
  std::uint32_t splitRows = 0;
  std::uint32_t splitBytes = 0;
  if (!splitBand(b, conv, avail, dstBytes, &splitRows, &splitBytes)) {
    return pictErrStream;
  }
  const std::uint64_t splitEnd = std::uint64_t{splitRows} * info.rowBytes;
  const bool bandEnded = info.bandRowsTotal != static_cast<std::uint32_t>(info.height) &&
                         info.bandRowsDone == info.bandRowsTotal;
  if (splitRows == 0 || (!bandEnded && splitEnd + info.rowBytes <= dstBytes)) {
    job.src = b->workBuf + splitBytes;
    job.srcBytes = avail - splitBytes;
    job.dst = b->lineBuf + splitEnd;
    job.dstBytes = dstBytes - static_cast<std::uint32_t>(splitEnd);
    if (pictUnpackRows(&job, &info) != pictOk) {
      return pictErrStream;
    }
  }
  const std::uint64_t rows = std::uint64_t{splitRows} + job.rows;
  const std::uint64_t consumed = std::uint64_t{splitBytes} + job.consumed;
  if (rows == 0 || rows > kMaxBandRows || consumed > avail) {
    return pictErrStream;
  }
  b->bandRows = static_cast<std::uint16_t>(rows);
  carry(b, b->workBuf + consumed, avail - static_cast<std::uint32_t>(consumed));
  if (job.rows != 0 &&
      !convertRows(b, conv, b->lineBuf + std::uint64_t{splitRows} * b->rowBytes, b->rowBytes, job.rows)) {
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
    // One row scratch (and stored-row scratch) for each job a band may be
    // split into.
    block->stateBytes = codec::stateBytesFor(
        block->threads, pictSaturate32(std::uint64_t{block->kind == pictKindDirect ? block->rowBytes : 0u} +
                                       stored));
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
