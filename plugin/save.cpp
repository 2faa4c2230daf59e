// Saving: the header call, which opens an encoder run from the host's header
// record and palette, and the image calls, which feed it the host's bitmap
// band by band.
#include <cstring>

#include "plugin/module.h"
#include "plugin/pool.h"
#include "plugin/rows.h"

namespace {

constexpr std::uint32_t kMaxPaletteEntries = 256;

std::int32_t failSave() {
  fioReleaseBuffers();
  return 0;
}

// What a header record asks for, checked before any module state changes.
struct SaveRequest {
  std::int32_t width;
  std::int32_t height;
  std::int32_t bitsPerPixel;
  std::int32_t stride;
  std::int32_t rowBytes;
  std::int32_t saveType;
  std::uint16_t kind;
};

// The codec's row length for a width and bit depth; a row of 1 bit per pixel
// is rounded up to whole bytes.
constexpr std::int32_t codecRowBytes(std::int32_t bitsPerPixel, std::int32_t width) {
  return bitsPerPixel == 1 ? static_cast<std::int32_t>((static_cast<std::uint32_t>(width) + 7) / 8)
                           : static_cast<std::int32_t>(static_cast<std::uint32_t>(bitsPerPixel) *
                                                       static_cast<std::uint32_t>(width) / 8);
}

// A request is refused when its depth is unknown, its picture is empty, or
// its bitmap rows are shorter than the pixels they must hold (rows would be
// read from the next row and past the bitmap's end).
bool takeRequest(const FioImageHeader& header, SaveRequest& out) {
  out.width = header.imageWidth;
  out.height = header.imageHeight;
  out.bitsPerPixel = header.bitsPerPixel;
  out.stride = header.rowStride;
  switch (out.bitsPerPixel) {
  case 1:
    out.saveType = fioTypeBilevel;
    out.kind = pictKindBilevel;
    break;
  case 8:
    out.saveType = fioTypeIndexed;
    out.kind = pictKindIndexed;
    break;
  case 24:
    out.saveType = fioTypeDirect;
    out.kind = pictKindDirect;
    break;
  default:
    return false;
  }
  if (out.width <= 0 || out.height <= 0) {
    return false;
  }
  out.rowBytes = codecRowBytes(out.bitsPerPixel, out.width);
  return out.stride >= out.rowBytes;
}

// Copies up to 256 entries of the host's palette into the palette area as
// red-green-blue triplets. An empty palette, or entries that cannot all be
// fetched, refuse the save: the colours written would not be the host's.
bool takeHostPalette(HPALETTE palette, std::uint8_t* area) {
  UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
  if (count == 0) {
    return false;
  }
  if (count > kMaxPaletteEntries) {
    count = kMaxPaletteEntries;
  }
  const HGLOBAL temp = GlobalAlloc(GMEM_MOVEABLE, SIZE_T{4} * count);
  if (temp == 0) {
    return false;
  }
  auto* entries = static_cast<PALETTEENTRY*>(GlobalLock(temp));
  if (entries == nullptr) {
    GlobalFree(temp);
    return false;
  }
  const UINT got = GetPaletteEntries(palette, 0, count, entries);
  for (UINT i = 0; i < got && i < count; ++i) {
    area[3 * i] = entries[i].peRed;
    area[3 * i + 1] = entries[i].peGreen;
    area[3 * i + 2] = entries[i].peBlue;
  }
  GlobalUnlock(temp);
  GlobalFree(temp);
  return got == count;
}

} // namespace

namespace {

// Makes the held writes, in their order; false when the file did not take
// one whole (the rest are dropped, and every later write is refused).
bool writeHeld() {
  FioModule& m = fioModule;
  const std::uint8_t* at = m.behindBuf;
  bool ok = m.behindFailed == 0;
  for (std::uint32_t i = 0; i < m.behindWrites && ok; ++i) {
    const std::uint32_t n = m.behindLengths[i];
    ok = _lwrite(m.destFile, reinterpret_cast<const char*>(at), n) == n;
    at += n;
  }
  m.behindWrites = 0;
  m.behindBytes = 0;
  if (!ok) {
    m.behindFailed = 1;
  }
  return ok;
}

// The host work that makes the last band's writes inside the next band's
// encoding round.
void writeHeldBand() { writeHeld(); }

} // namespace

std::int32_t PICT_STDCALL fioWriteCallback(std::uint8_t* buffer, std::uint32_t count, void*) {
  FioModule& m = fioModule;
  if (buffer == nullptr || count == 0 || m.destFile == HFILE_ERROR) {
    return 0;
  }
  // A stop refuses every later write, so the picture is not ended behind
  // rows that were never encoded; so does a held write the file refused.
  if (m.stopRequested != 0 || m.behindFailed != 0) {
    return 0;
  }
  // With workers, a band's writes are held for the next band's round; the
  // encoder learns of a write the file refuses at its next write. The writes
  // still held when the next band's come are made first.
  if (m.behindWrites != 0 &&
      (m.behindOn == 0 || m.hostWork == writeHeldBand || m.behindWrites == kFioBehindWrites ||
       m.behindCapacity - m.behindBytes < count)) {
    if (m.hostWork == writeHeldBand) {
      m.hostWork = nullptr;
    }
    if (!writeHeld()) {
      return 0;
    }
  }
  if (m.behindOn != 0 && count <= m.behindCapacity) {
    std::memcpy(m.behindBuf + m.behindBytes, buffer, count);
    m.behindLengths[m.behindWrites++] = count;
    m.behindBytes += count;
    return static_cast<std::int32_t>(count);
  }
  const UINT put = _lwrite(m.destFile, reinterpret_cast<const char*>(buffer), count);
  if (put == static_cast<UINT>(HFILE_ERROR)) {
    return 0;
  }
  return static_cast<std::int32_t>(put);
}

extern "C" std::int32_t PICT_STDCALL fioSaveHeader(HFILE file, FioImageHeader* header,
                                                   std::int32_t usePalette, std::int32_t) {
  FioModule& m = fioModule;
  SaveRequest request{};
  if (m.transferring != 0 || file == HFILE_ERROR || header == nullptr ||
      !takeRequest(*header, request)) {
    return 0;
  }
  // The slots are shared with every other run: an earlier header call's
  // unused buffers go before this call's come.
  fioReleaseBuffers();

  m.destFile = file;
  m.runWidth = request.width;
  m.runHeight = request.height;
  m.runBitsPerPixel = request.bitsPerPixel;
  m.runStride = request.stride;
  m.runRowBytes = request.rowBytes;
  m.runSaveType = request.saveType;

  _llseek(file, 0, 0);
  PictEncodeBlock& b = m.encodeBlock;
  b = PictEncodeBlock{};
  b.rowBytes = static_cast<std::uint32_t>(request.rowBytes);
  b.width = static_cast<std::uint16_t>(request.width);
  b.height = static_cast<std::uint16_t>(request.height);
  b.hRes = static_cast<std::uint16_t>(header->xDpi);
  b.vRes = static_cast<std::uint16_t>(header->yDpi);
  b.kind = request.kind;
  b.io = fioWriteCallback;
  // Direct-colour rows reach the line buffer already split into red, green
  // and blue planes (fioRowSource splits while it copies), so the encoder
  // packs them as they stand instead of splitting each row in place again.
  b.flags = request.kind == pictKindDirect ? pictFlagRowsPlanar : pictFlagRowsBgr;
  // The state area is sized for as many jobs as the run has workers; bands
  // are split among them only for pictures large enough to pay for
  // starting them, at the image call's first band.
  m.workers = fioWorkerCount();
  b.threads = m.workers;
  // The default codes saved rows on the host's thread alone: a split band
  // is packed into slices that are then moved together, and its bytes are
  // copied to be held for the next band's round, which together cost about
  // what coding beside the file calls saves (measured on a 15-processor
  // machine: 1.1 times one worker's time for 1.5 times its processor
  // time). A count VEXLOR_THREADS asks for splits them (from a file, band
  // by band through the pipeline below).
  const bool large = std::uint64_t{b.height} * b.rowBytes >= kFioParallelBytes;
  m.splitWanted = b.threads > 1 && large && m.workersAsked != 0 ? 1 : 0;
  b.parallel = nullptr;
  m.rowsParallel = 0;
  if (pictEncInit(&b) != pictOk) {
    return failSave();
  }
  const std::uint32_t bandRows = fioBandRows(b.lineBytes, static_cast<std::uint32_t>(request.height));
  const std::uint32_t lineBytes = bandRows * b.lineBytes;
  // Room to pack a whole band, every row at its worst, in one step: each
  // band reaches the file in one write. Below 2^32: a band is at most
  // kFioLargeBandBytes of rows, or one row of at most 32767 x 3 bytes.
  const std::uint32_t bandRoom = bandRows * pictPackedRowRoom(b.rowBytes);
  if (b.workBytes < bandRoom) {
    b.workBytes = bandRoom;
  }

  m.workSlot = GlobalAlloc(GMEM_MOVEABLE, b.workBytes);
  m.lineSlot = GlobalAlloc(GMEM_MOVEABLE, lineBytes);
  m.stateSlot = GlobalAlloc(GMEM_MOVEABLE, b.stateBytes);
  if (b.paletteBytes != 0) {
    m.paletteSlot = GlobalAlloc(GMEM_MOVEABLE, b.paletteBytes);
    if (m.paletteSlot == 0) {
      return failSave();
    }
  }
  if (m.workSlot == 0 || m.lineSlot == 0 || m.stateSlot == 0) {
    return failSave();
  }
  b.workBuf = static_cast<std::uint8_t*>(GlobalLock(m.workSlot));
  b.lineBuf = static_cast<std::uint8_t*>(GlobalLock(m.lineSlot));
  b.state = static_cast<PictPrivateState*>(GlobalLock(m.stateSlot));
  b.palette = static_cast<std::uint8_t*>(GlobalLock(m.paletteSlot));
  if (b.palette == nullptr) {
    return failSave();
  }
  if (b.lineBuf == nullptr || b.workBuf == nullptr || b.state == nullptr) {
    return failSave();
  }
  b.lineBytes = lineBytes;
  b.bandRows = static_cast<std::uint16_t>(bandRows);

  // Entries the host does not give are black: the area is fresh memory, and
  // every entry reaches the file (the whole colour table of an indexed
  // picture, the polarity of a bilevel one).
  std::memset(b.palette, 0, b.paletteBytes);
  if (usePalette != 0 && header->hPalette != 0 && !takeHostPalette(header->hPalette, b.palette)) {
    return failSave();
  }
  if (pictEncOpen(&b) != pictOk) {
    return failSave();
  }
  m.openRun = fioRunSave;
  return 1;
}

namespace {

// Reads the run of bitmap rows that starts with the picture's row first
// into buffer, with one seek and one read: the rows lie next to each other
// in the file, the later ones first. The run's last bitmap row (the
// picture's row first) is read only as far as its pixels go, as a
// row-by-row read takes it. Answers the rows read, or 0 when the file
// cannot give all of them: the rows would be saved as whatever the line
// buffer held, and the save fails instead.
std::int32_t readRun(std::uint8_t* buffer, std::int32_t first) {
  FioModule& m = fioModule;
  const std::int32_t left = m.runHeight - first;
  const std::int32_t rows = left < m.runCapacity ? left : m.runCapacity;
  const auto stride = static_cast<std::uint32_t>(m.runStride);
  const auto bytes = static_cast<std::uint32_t>(rows - 1) * stride + static_cast<std::uint32_t>(m.runRowBytes);
  m.runReadFirst = first;
  _llseek(m.sourceFile, static_cast<LONG>(fioBitmapRowOffset(first + rows - 1)), 0);
  return _lread(m.sourceFile, buffer, bytes) == bytes ? rows : 0;
}

bool fillRun(std::int32_t first) {
  FioModule& m = fioModule;
  m.runRows = 0;
  const std::int32_t rows = readRun(m.runBuf, first);
  if (rows == 0) {
    return false;
  }
  m.runFirst = first;
  m.runRows = rows;
  return true;
}

// The host work that reads the run after the current one inside the
// encoder's round, while the workers pack the band.
void readRunAhead() {
  FioModule& m = fioModule;
  const std::int32_t first = m.runFirst + m.runRows;
  if (m.spareHeld != 0 || m.runRows == 0 || first >= m.runHeight) {
    return;
  }
  m.spareHeld = 1;
  m.spareFirst = first;
  m.spareRows = readRun(m.spareBuf, first);
  m.spareFailed = m.spareRows == 0 ? 1 : 0;
}

// The run read ahead becomes the current one; false when the file did not
// give it.
bool takeSpareRun() {
  FioModule& m = fioModule;
  const HGLOBAL slot = m.runSlot;
  std::uint8_t* buffer = m.runBuf;
  m.runSlot = m.spareSlot;
  m.runBuf = m.spareBuf;
  m.spareSlot = slot;
  m.spareBuf = buffer;
  m.spareHeld = 0;
  m.runFirst = m.spareFirst;
  m.runRows = m.spareRows;
  return m.spareFailed == 0;
}

} // namespace

std::int32_t fioRowSource(std::uint8_t* rows, const RECT* window) {
  FioModule& m = fioModule;
  const auto rowBytes = static_cast<std::uint32_t>(m.runRowBytes);
  const auto stride = static_cast<std::size_t>(m.runStride);
  // Bitmap rows come into the line buffer in stretches, blue-green-red
  // triplets split into red, green and blue planes on the way (the form the
  // picture stores), other rows as they are. A stretch is moved whole before
  // the run buffer is read again and, for a memory source the host may
  // change, before each waiting callback.
  FioRowMove move;
  move.fromStep = -static_cast<std::int64_t>(stride);
  move.toStep = rowBytes;
  move.form = m.runBitsPerPixel == 24 ? FioRowForm::split : FioRowForm::copy;
  move.width = static_cast<std::uint32_t>(m.runWidth);
  move.rowBytes = rowBytes;
  move.copied = rowBytes;
  move.fill = rowBytes;
  for (LONG row = window->top; row < window->bottom; ++row, rows += rowBytes) {
    if (m.rowsDone == m.runHeight) {
      break;
    }
    if (m.progressOn != 0 && m.rowsDone % 8 == 0) {
      if (m.runMedium == fioMediumMemory && !fioMoveRows(move)) {
        return fioRowsFailed;
      }
      m.stopRequested = fioWaitStep(fioRowNumber(m.rowsDone)) == 0 ? 1 : 0;
      if (m.stopRequested != 0) {
        return fioMoveRows(move) ? fioRowsStop : fioRowsFailed;
      }
    }
    const std::uint8_t* src;
    if (m.runMedium == fioMediumMemory) {
      src = m.hostBits + fioBitmapRowOffset(m.rowsDone);
    } else {
      if (m.rowsDone >= m.runFirst + m.runRows) {
        if (!fioMoveRows(move)) {
          return fioRowsFailed;
        }
        const bool got = m.spareHeld != 0 && m.spareFirst == m.rowsDone ? takeSpareRun()
                                                                         : fillRun(m.rowsDone);
        if (!got) {
          return fioRowsFailed;
        }
      }
      const auto slot = static_cast<std::size_t>(m.runFirst + m.runRows - 1 - m.rowsDone);
      src = m.runBuf + slot * stride;
    }
    if (move.rows == 0) {
      move.from = src;
      move.to = rows;
    }
    ++move.rows;
    ++m.rowsDone;
  }
  return fioMoveRows(move) ? fioRowsGoOn : fioRowsFailed;
}

namespace {

// Saving from a file with workers, band by band in one round each: a helper
// moves a band's bitmap rows from their run into the line buffer and packs
// them, one job for the whole band, while the host's thread writes the band
// before it and reads the run after it. The band's packed bytes stay in the
// work buffer they were packed in, and the next band packs into the other
// one (the second work buffer in behindSlot), so nothing is copied to be
// held. Before the round the host's thread takes the band's run (read in
// the round before, or read now) and makes the band's waiting calls, so
// that a stop comes before its rows are packed; every file call and
// callback stays on the host's thread.
//
// The job reads what the host set before the round and writes only its own
// record and the buffers it was given; the host's work touches neither.
struct PipeBand {
  const std::uint8_t* run; // the run buffer that holds the band's rows
  std::int32_t runLast;    // the picture row of the run buffer's first bitmap row
  std::int32_t first;      // the band's first row
  std::int32_t rows;
  PictStatus status;
  const std::uint8_t* held; // the band's one write, held for the next round
  std::uint32_t heldBytes;
};

PipeBand pipeBand;
// How long the host's thread looks for a band's job to end before it sleeps.
constexpr std::uint32_t kPipeLookNs = 30000;
// The band before, held: written inside the next round or before the end.
const std::uint8_t* pipeHeld;
std::uint32_t pipeHeldBytes;

// The encoder's write inside a band's job: held, not made. A band packs to
// one write (its work buffer holds every row at its worst); a second one
// would be packed over the first, and is refused.
std::int32_t PICT_STDCALL holdBandWrite(std::uint8_t* buffer, std::uint32_t count, void*) {
  PipeBand& band = pipeBand;
  if (buffer == nullptr || count == 0 || band.held != nullptr) {
    return 0;
  }
  band.held = buffer;
  band.heldBytes = count;
  return static_cast<std::int32_t>(count);
}

void pipeJob(void*, std::uint32_t) {
  FioModule& m = fioModule;
  PipeBand& band = pipeBand;
  PictEncodeBlock& b = m.encodeBlock;
  const auto stride = static_cast<std::int64_t>(m.runStride);
  const auto rowBytes = static_cast<std::uint32_t>(m.runRowBytes);
  FioRowMove move;
  move.from = band.run + (band.runLast - band.first) * stride;
  move.fromStep = -stride;
  move.to = b.lineBuf;
  move.toStep = rowBytes;
  move.rows = static_cast<std::uint32_t>(band.rows);
  move.form = m.runBitsPerPixel == 24 ? FioRowForm::split : FioRowForm::copy;
  move.width = static_cast<std::uint32_t>(m.runWidth);
  move.rowBytes = rowBytes;
  move.copied = rowBytes;
  move.fill = rowBytes;
  // The run splits no rows among the workers: the moves run here.
  if (!fioMoveRows(move)) {
    band.status = pictErrStream;
    return;
  }
  b.bandRows = static_cast<std::uint16_t>(band.rows);
  band.status = pictEncBand(&b);
}

// Writes the band held; false when the file did not take it whole, and
// every later write is refused.
bool writePipeHeld() {
  FioModule& m = fioModule;
  const std::uint32_t n = pipeHeldBytes;
  pipeHeldBytes = 0;
  if (n == 0) {
    return m.behindFailed == 0;
  }
  if (m.behindFailed != 0 || _lwrite(m.destFile, reinterpret_cast<const char*>(pipeHeld), n) != n) {
    m.behindFailed = 1;
    return false;
  }
  return true;
}

void pipeHostWork() {
  writePipeHeld();
  readRunAhead();
}

// The run that holds the rows from `first` on in runBuf: the current one,
// the one read ahead, or one read now. False when the file did not give it.
bool pipeRunFrom(std::int32_t first) {
  FioModule& m = fioModule;
  if (m.runRows != 0 && m.runFirst == first) {
    return true;
  }
  if (m.spareHeld != 0 && m.spareFirst == first) {
    return takeSpareRun();
  }
  return fillRun(first);
}

// The waiting calls of the rows from first to last - 1, every 8 rows as the
// row source makes them; false at a stop, rowsDone then at the row asked
// about.
bool pipeWaits(std::int32_t first, std::int32_t last) {
  FioModule& m = fioModule;
  for (std::int32_t r = first; r < last; ++r) {
    if (m.progressOn != 0 && r % 8 == 0) {
      m.stopRequested = fioWaitStep(fioRowNumber(r)) == 0 ? 1 : 0;
      if (m.stopRequested != 0) {
        m.rowsDone = r;
        return false;
      }
    }
  }
  return true;
}

} // namespace

std::int32_t fioSaveTransfer(HFILE file, const FioImageTarget* source, std::int32_t offset) {
  FioModule& m = fioModule;
  // First checks: refused here, an open save run stays open for a later call.
  if (m.openRun != fioRunSave || file == HFILE_ERROR || source == nullptr ||
      !fioTargetUsable(source, offset, m.runStride, m.runHeight)) {
    return 0;
  }
  if (!fioAttachHost(source, m.sourceFile)) {
    return 0;
  }
  m.dibOffset = offset;
  if (m.runMedium == fioMediumFile && !fioRunBegin()) {
    return failSave();
  }

  PictEncodeBlock& b = m.encodeBlock;
  // With workers, the host's thread makes its file calls beside the bands'
  // coding: a band's writes are held and made inside the next band's
  // encoding round, and, from a file, the next run of bitmap rows is read
  // inside a round of the row source. From a memory block no row is taken ahead:
  // the host may change the block at any waiting call.
  m.behindWrites = 0;
  m.behindBytes = 0;
  m.behindFailed = 0;
  m.spareHeld = 0;
  m.runReadFirst = -1;
  m.bandsCounted = 0;
  // Bands saved from a file with the workers VEXLOR_THREADS asks for go
  // through the pipeline when each band is one run of bitmap rows and packs
  // to one write. The default keeps saving on the host's thread: the band's
  // rows reach the helper's core from the host's, and its packed bytes go
  // back, which on the 15-processor machine it was measured on cost as much
  // as the packing beside the file calls saved (1.0 to 1.1 times one
  // worker's time for 1.2 to 1.5 times its processor time).
  const bool pipe = m.runMedium == fioMediumFile && m.workers > 1 && m.workersAsked != 0 &&
                    std::uint64_t{b.height} * b.rowBytes >= kFioParallelBytes &&
                    m.runCapacity == b.bandRows && b.state->info.rowBytes == b.rowBytes &&
                    b.workBytes / pictWorkMinimum(b.rowBytes) >= b.bandRows && b.bandRows < m.runHeight;
  std::uint8_t* const work = b.workBuf;
  pipeHeldBytes = 0;
  if (pipe) {
    m.splitWanted = 0;
    m.behindSlot = GlobalAlloc(GMEM_MOVEABLE, b.workBytes);
    m.behindBuf = m.behindSlot != 0 ? static_cast<std::uint8_t*>(GlobalLock(m.behindSlot)) : nullptr;
    m.spareSlot = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(m.runCapacity) * static_cast<SIZE_T>(m.runStride));
    m.spareBuf = m.spareSlot != 0 ? static_cast<std::uint8_t*>(GlobalLock(m.spareSlot)) : nullptr;
    if (m.behindBuf == nullptr || m.spareBuf == nullptr) {
      return failSave();
    }
  }
  if (m.splitWanted != 0) {
    m.behindCapacity = b.workBytes;
    m.behindSlot = GlobalAlloc(GMEM_MOVEABLE, m.behindCapacity);
    m.behindBuf = m.behindSlot != 0 ? static_cast<std::uint8_t*>(GlobalLock(m.behindSlot)) : nullptr;
    if (m.behindBuf == nullptr) {
      return failSave();
    }
    if (m.runMedium == fioMediumFile) {
      m.spareSlot = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(m.runCapacity) * static_cast<SIZE_T>(m.runStride));
      m.spareBuf = m.spareSlot != 0 ? static_cast<std::uint8_t*>(GlobalLock(m.spareSlot)) : nullptr;
      if (m.spareBuf == nullptr) {
        return failSave();
      }
    }
  }

  const std::int32_t bandSize = b.bandRows;
  m.rowsDone = 0;
  RECT window;
  SetRect(&window, 0, 0, m.runWidth, 0);

  fioProgressBegin(source);

  std::int32_t result = 1;
  std::uint32_t bandIndex = 0;
  while (m.rowsDone < m.runHeight) {
    window.bottom = window.top + bandSize < m.runHeight ? window.top + bandSize : m.runHeight;
    // The first band writes the picture's header too: it goes the plain way.
    if (pipe && window.top != 0 && fioWorkersAtHand()) {
      // The band's run is taken before its waiting calls, as the row source
      // takes it at the band's first row.
      if (!pipeRunFrom(window.top) || !pipeWaits(window.top, window.bottom)) {
        result = 0;
        break;
      }
      PipeBand& band = pipeBand;
      band = PipeBand{};
      band.run = m.runBuf;
      band.runLast = m.runFirst + m.runRows - 1;
      band.first = window.top;
      band.rows = window.bottom - window.top;
      band.status = pictErrStream;
      b.workBuf = ++bandIndex % 2 != 0 ? m.behindBuf : work;
      b.io = holdBandWrite;
      b.parallel = nullptr;
      m.rowsParallel = 0;
      m.rowsDone = window.bottom;
      m.hostWork = pipeHostWork;
      // The band's packing outlasts the host's file calls (it is what the
      // helper is there for): the host's thread sleeps soon after them,
      // instead of looking for the job's end for as long as it lasts.
      m.hostLookNs = kPipeLookNs;
      const std::int32_t ran = fioParallelRows(pipeJob, nullptr, 1);
      m.hostLookNs = 0;
      m.hostWork = nullptr;
      b.io = fioWriteCallback;
      if (ran == 0 || band.status != pictOk || m.behindFailed != 0) {
        result = 0;
        break;
      }
      pipeHeld = band.held;
      pipeHeldBytes = band.heldBytes;
      window.top = window.bottom;
      continue;
    }
    // A band the plain way: the band held goes to the file first.
    if (!writePipeHeld()) {
      result = 0;
      break;
    }
    const bool split = m.splitWanted != 0 && fioWorkersAtHand();
    b.parallel = split ? fioParallel : nullptr;
    m.rowsParallel = split ? 1 : 0;
    m.behindOn = split && m.behindBuf != nullptr ? 1 : 0;
    m.hostWork = split && m.spareBuf != nullptr ? readRunAhead : nullptr;
    const std::int32_t taken = fioRowSource(b.lineBuf, &window);
    // No round took the read: the row source makes it when it needs the rows.
    m.hostWork = nullptr;
    if (taken != fioRowsGoOn) {
      result = 0;
      break;
    }
    b.bandRows = static_cast<std::uint16_t>(window.bottom - window.top);
    m.hostWork = m.behindWrites != 0 ? writeHeldBand : nullptr;
    const PictStatus band = pictEncBand(&b);
    // No round took the last band's writes: this band's first write made
    // them before it was held.
    m.hostWork = nullptr;
    if (band != pictOk) {
      result = 0;
      break;
    }
    window.top = window.bottom;
  }
  // The writes still held go before the end's; the end's own is made as it comes.
  if (m.behindWrites != 0 && !writeHeld()) {
    result = 0;
  }
  if (!writePipeHeld()) {
    result = 0;
  }
  b.workBuf = work;
  m.behindOn = 0;
  // A run read ahead leaves the source file past the rows taken from it;
  // it is left just after the last row taken, as a row-by-row read leaves it.
  if (m.runMedium == fioMediumFile && m.rowsDone > 0 && m.rowsDone - 1 != m.runReadFirst) {
    _llseek(m.sourceFile, static_cast<LONG>(fioBitmapRowOffset(m.rowsDone - 1) + m.runRowBytes), 0);
  }
  // A picture without its end is not a whole picture: a failed end fails the save.
  if (pictEncEnd(&b) != pictOk) {
    result = 0;
  }
  fioTransferEnd();
  return result;
}

extern "C" std::int32_t PICT_STDCALL fioSaveImg(HFILE file, FioImageTarget* source) {
  return fioRunTransfer(fioSaveTransfer, file, source, 0);
}

extern "C" std::int32_t PICT_STDCALL fioSaveDIBImg(HFILE file, FioImageTarget* source,
                                                   std::int32_t offset) {
  // Only the low 16 bits carry the offset, as a signed number.
  return fioRunTransfer(fioSaveTransfer, file, source, static_cast<std::int16_t>(offset & 0xFFFF));
}
