// Reading: the header and palette calls, which open a decoder run, and the
// image calls, which drive it band by band into the host's bitmap.
#include <cstring>

#include "fonts/font_data.h"
#include "plugin/module.h"
#include "plugin/pool.h"
#include "plugin/rows.h"

namespace {

constexpr std::int32_t kHeaderFormatCode = fioFormatPict;
constexpr WPARAM kEscape = 0x1B;

// Allocates a movable block into slot and reports whether it was given.
bool allocSlot(HGLOBAL& slot, std::uint32_t bytes) {
  slot = GlobalAlloc(GMEM_MOVEABLE, bytes);
  return slot != 0;
}

template <typename T> T* lockSlot(HGLOBAL slot) { return static_cast<T*>(GlobalLock(slot)); }

// The decoder's state starts empty: the release that may follow any failure
// reads from it whether an embedded decoder is open.
PictPrivateState* lockState(HGLOBAL slot, std::uint32_t bytes) {
  auto* state = lockSlot<PictPrivateState>(slot);
  if (state != nullptr) {
    std::memset(static_cast<void*>(state), 0, bytes);
  }
  return state;
}

// Builds a GDI palette of n entries from the red-green-blue triplets at the
// front of the palette area, through a temporary LOGPALETTE block. Answers
// false when the temporary block cannot be had; a failed CreatePalette is
// not a failure: its null handle is the result.
bool makePalette(const std::uint8_t* triplets, std::uint32_t n, HPALETTE& result) {
  const HGLOBAL temp = GlobalAlloc(GMEM_MOVEABLE, 8 + 4 * n);
  if (temp == 0) {
    return false;
  }
  auto* logPalette = static_cast<LOGPALETTE*>(GlobalLock(temp));
  if (logPalette == nullptr) {
    GlobalFree(temp);
    return false;
  }
  logPalette->palVersion = 0x300;
  logPalette->palNumEntries = static_cast<WORD>(n);
  // The entries run past the declared one-element array: address them from
  // the record's start so the indexing stays inside the block.
  auto* entries = reinterpret_cast<PALETTEENTRY*>(reinterpret_cast<std::uint8_t*>(logPalette) +
                                                  offsetof(LOGPALETTE, palPalEntry));
  for (std::uint32_t i = 0; i < n; ++i) {
    entries[i] = PALETTEENTRY{triplets[3 * i], triplets[3 * i + 1], triplets[3 * i + 2], 0};
  }
  result = CreatePalette(logPalette);
  GlobalUnlock(temp);
  GlobalFree(temp);
  return true;
}

// An embedded codec's memory (libjpeg's) comes from movable global blocks,
// locked for their whole life, like every buffer of the plug-in: the
// layer's fault injection and its counts of what is still allocated cover
// them. The block's handle stands in front of the memory given out, which
// keeps the codec's alignment.
constexpr std::size_t kHandleRoom = 16;
static_assert(sizeof(HGLOBAL) <= kHandleRoom);

void* allocCodecMemory(void*, std::size_t bytes) {
  if (bytes > 0x7FFFFFFF - kHandleRoom) {
    return nullptr;
  }
  const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, bytes + kHandleRoom);
  if (handle == 0) {
    return nullptr;
  }
  auto* memory = static_cast<std::uint8_t*>(GlobalLock(handle));
  if (memory == nullptr) {
    GlobalFree(handle);
    return nullptr;
  }
  std::memcpy(memory, &handle, sizeof handle);
  return memory + kHandleRoom;
}

void releaseCodecMemory(void*, void* memory) {
  HGLOBAL handle{};
  std::memcpy(&handle, static_cast<std::uint8_t*>(memory) - kHandleRoom, sizeof handle);
  GlobalUnlock(handle);
  GlobalFree(handle);
}

// The host's turn to stop during a long pass that delivers no row (a
// progressive JPEG's scans, a composed picture's drawing, which asks some
// 30 ms of work apart): the waiting callback every 8 rows take, at the rows
// delivered so far, so that the progress it sees still rises with rows
// only. A transfer without progress asks too while a picture is drawn on
// the canvas, on every target size, so that a long drawing can always be
// stopped; a picture that draws quickly asks nothing, and one that is not
// drawn asks as it always has. Outside an image transfer there is no one to
// ask.
std::int32_t PICT_STDCALL waitDuringPass(void*) {
  FioModule& m = fioModule;
  const PictPrivateState* state = m.decodeBlock.state;
  if (m.transferring == 0 ||
      (m.progressOn == 0 && (state == nullptr || state->run != pictRunCanvas))) {
    return 1;
  }
  if (m.stopRequested == 0) {
    const std::int32_t current = fioRowNumber(m.rowsDone);
    m.stopRequested = (m.progressOn != 0 ? fioWaitStep(current) : fioWaitTurn(current)) == 0 ? 1 : 0;
  }
  return m.stopRequested == 0 ? 1 : 0;
}

// Text is drawn in the faces the plug-in carries inside it.
const std::uint8_t* lendFont(void*, std::uint32_t family, std::uint32_t face, std::uint32_t* bytes) {
  const FontFile file = fontFile(family, face);
  *bytes = static_cast<std::uint32_t>(file.bytes);
  return file.data;
}

// A cleared decode block with the plug-in's callbacks installed.
void beginDecodeBlock(PictDecodeBlock& b) {
  b = PictDecodeBlock{};
  b.memAlloc = allocCodecMemory;
  b.memFree = releaseCodecMemory;
  b.wait = waitDuringPass;
  b.font = lendFont;
  // The state area is sized for as many jobs as the run has workers.
  fioModule.workers = fioWorkerCount();
  b.threads = fioModule.workers;
}

std::int32_t failRead() {
  fioReleaseBuffers();
  return 0;
}

HPALETTE noPalette() {
  fioReleaseBuffers();
  return HPALETTE{};
}

// The bitmap row length a host expects: bits per row rounded up to 32, in bytes.
constexpr std::int64_t dibStride(std::int64_t bitsPerPixel, std::int64_t width) {
  return ((bitsPerPixel * width + 31) / 8) & ~std::int64_t{3};
}

} // namespace

namespace {

// The decoder's read as the bytes read ahead answer it: what the file gave
// the read made ahead, as the same read would have given it now. The read
// ahead went where the decoder's next read puts its bytes, behind the bytes
// it carries over, so the read that asks for just those finds them in place;
// one that asks elsewhere gets them moved there. A decoder that asks for
// fewer bytes than were read ahead gets them, and the file is put back
// behind them; one that asks for more gets the rest from the file.
std::int32_t takeReadAhead(std::uint8_t* buffer, std::uint32_t count) {
  FioModule& m = fioModule;
  m.aheadHeld = 0;
  if (m.aheadGot == HFILE_ERROR) {
    m.readFailed = 1;
    return 0;
  }
  const auto held = static_cast<std::uint32_t>(m.aheadGot);
  const std::uint32_t given = count < held ? count : held;
  if (buffer != m.aheadBuf) {
    std::memmove(buffer, m.aheadBuf, given);
  }
  if (given < held) {
    _llseek(m.sourceFile, -static_cast<LONG>(held - given), 1);
  } else if (given < count && held == m.aheadAsked) {
    const UINT got = _lread(m.sourceFile, buffer + given, count - given);
    if (got == static_cast<UINT>(HFILE_ERROR)) {
      m.readFailed = 1;
      return 0;
    }
    return static_cast<std::int32_t>(given + got);
  }
  return static_cast<std::int32_t>(given);
}

// The host work that reads the decoder's next read ahead: the bytes its
// read of the next band asks for, into the work buffer behind the bytes it
// carries over. The band's coding is done by then (the row sink's jobs read
// the line buffer only), so nothing else of the work buffer is in use.
void readPictAhead() {
  FioModule& m = fioModule;
  const PictDecodeBlock& b = m.decodeBlock;
  if (m.stopRequested != 0 || m.readFailed != 0 || m.aheadHeld != 0 ||
      b.state->carryBytes >= b.workBytes) {
    return;
  }
  const std::uint32_t asked = b.workBytes - b.state->carryBytes;
  m.aheadBuf = b.workBuf + b.state->carryBytes;
  const UINT got = _lread(m.sourceFile, m.aheadBuf, asked);
  m.aheadAsked = asked;
  m.aheadGot = got == static_cast<UINT>(HFILE_ERROR) ? HFILE_ERROR : static_cast<std::int32_t>(got);
  m.aheadHeld = 1;
}

// Bytes read ahead that no read of the decoder took go back to the file, so
// that it is left where the decoder's last read ended.
void returnReadAhead() {
  FioModule& m = fioModule;
  if (m.aheadHeld != 0 && m.aheadGot > 0) {
    _llseek(m.sourceFile, -static_cast<LONG>(m.aheadGot), 1);
  }
  m.aheadHeld = 0;
}

} // namespace

std::int32_t PICT_STDCALL fioReadCallback(std::uint8_t* buffer, std::uint32_t count, void*) {
  FioModule& m = fioModule;
  if (m.sourceFile == HFILE_ERROR || buffer == nullptr || m.stopRequested != 0 || m.readFailed != 0) {
    return 0;
  }
  if (m.aheadHeld != 0) {
    return takeReadAhead(buffer, count);
  }
  const UINT got = _lread(m.sourceFile, buffer, count);
  if (got == static_cast<UINT>(HFILE_ERROR)) {
    // The decoder takes a read of nothing as the stream's end and may finish
    // from the bytes it holds; the failure is kept so that the run fails.
    m.readFailed = 1;
    return 0;
  }
  return static_cast<std::int32_t>(got);
}

namespace {

// What the header and palette calls want of the decoder they open.
enum class OpenFor {
  palette, // its kind and colour table: the buffers the first bytes ask for
  rows,    // the image call's band loop after it: work for a band's reads
           // and a state area as large as the open tells
};

// The codec's call sequence up to its scan, on the file from its first
// byte, into the module's slots: the previous run's buffers go first
// (the slots are shared), the decoder is set up and opened, its buffers
// grown to what the open reports, and the scan settles what the first
// bytes did not (a picture composed of several records, or a JPEG's kind;
// it may read the whole file). False on any failure, the buffers released
// by the caller's failure path.
bool openDecoder(HFILE file, OpenFor purpose) {
  FioModule& m = fioModule;
  fioReleaseBuffers();
  m.readFailed = 0;
  m.sourceFile = file;
  _llseek(file, 0, 0);
  PictDecodeBlock& b = m.decodeBlock;
  beginDecodeBlock(b);
  if (pictDecInit(&b) != pictOk) {
    return false;
  }
  allocSlot(m.workSlot, b.workBytes);
  allocSlot(m.stateSlot, b.stateBytes);
  if (!allocSlot(m.paletteSlot, b.paletteBytes) || m.workSlot == 0 || m.stateSlot == 0) {
    return false;
  }
  b.state = lockState(m.stateSlot, b.stateBytes);
  b.workBuf = lockSlot<std::uint8_t>(m.workSlot);
  b.palette = lockSlot<std::uint8_t>(m.paletteSlot);
  if (b.state == nullptr || b.workBuf == nullptr || b.palette == nullptr) {
    return false;
  }
  // A colour table shorter than 256 entries leaves the rest of the area as
  // it was; the host's palette gets zeros there, not stale memory.
  std::memset(b.palette, 0, b.paletteBytes);
  const std::uint32_t workAllocated = b.workBytes;
  const std::uint32_t stateAllocated = b.stateBytes;

  b.io = fioReadCallback;
  if (pictDecOpen(&b) != pictOk) {
    return false;
  }
  if (purpose == OpenFor::rows) {
    // Reads of the picture's band bytes, or of as much as its rows can take
    // when that is less (a small picture's whole stream fits in less).
    const std::uint64_t rowsRoom = std::uint64_t{b.height} * pictPackedRowRoom(b.rowBytes);
    const std::uint32_t bandBytes = fioBandBytes(b.rowBytes, b.height);
    const std::uint32_t wanted =
        rowsRoom < kFioLeastWorkBytes ? kFioLeastWorkBytes
        : rowsRoom < bandBytes        ? static_cast<std::uint32_t>(rowsRoom)
                                      : bandBytes;
    if (b.workBytes < wanted) {
      b.workBytes = wanted;
    }
  }
  if (b.workBytes > workAllocated) {
    const HGLOBAL grown = GlobalReAlloc(m.workSlot, b.workBytes, GMEM_MOVEABLE);
    if (grown == 0) {
      return false;
    }
    m.workSlot = grown;
    b.workBuf = lockSlot<std::uint8_t>(m.workSlot);
  }
  // The state area holds the opened picture's description: its contents
  // move with it.
  if (purpose == OpenFor::rows && b.stateBytes > stateAllocated) {
    const HGLOBAL grown = GlobalReAlloc(m.stateSlot, b.stateBytes, GMEM_MOVEABLE);
    if (grown == 0) {
      return false;
    }
    m.stateSlot = grown;
    b.state = lockSlot<PictPrivateState>(m.stateSlot);
  }
  if (b.workBuf == nullptr || b.state == nullptr) {
    return false;
  }
  _llseek(file, 0, 0);
  return pictDecScan(&b) == pictOk;
}

} // namespace

extern "C" std::int32_t PICT_STDCALL fioReadHeader(HFILE file, FioImageHeader* header,
                                                   std::int32_t wantPalette) {
  FioModule& m = fioModule;
  if (m.transferring != 0 || file == HFILE_ERROR) {
    return 0;
  }
  m.sourceFile = file;
  if (header == nullptr) {
    return 0;
  }
  if (!openDecoder(file, OpenFor::rows)) {
    return failRead();
  }
  PictDecodeBlock& b = m.decodeBlock;
  // Rows the scan settled (a JPEG's, a canvas's) may be longer than any the
  // first bytes told of: the bands must still hold one.
  if (b.workBytes < pictPackedRowRoom(b.rowBytes)) {
    b.workBytes = pictPackedRowRoom(b.rowBytes);
    const HGLOBAL grown = GlobalReAlloc(m.workSlot, b.workBytes, GMEM_MOVEABLE);
    if (grown == 0) {
      return failRead();
    }
    m.workSlot = grown;
    b.workBuf = lockSlot<std::uint8_t>(m.workSlot);
    if (b.workBuf == nullptr) {
      return failRead();
    }
  }

  std::int32_t bitsPerPixel = 0;
  std::int16_t imageType = 0;
  switch (b.kind) {
  case pictKindDirect: bitsPerPixel = 24; imageType = fioTypeDirect; break;
  case pictKindIndexed: bitsPerPixel = 8; imageType = fioTypeIndexed; break;
  case pictKindBilevel: bitsPerPixel = 1; imageType = fioTypeBilevel; break;
  default:
    m.runBitsPerPixel = 0;
    return failRead();
  }
  // The header record's sizes are signed 16-bit: a picture they cannot
  // describe is refused rather than reported with wrapped sizes.
  const std::int64_t stride = dibStride(bitsPerPixel, b.width);
  if (b.width > 0x7FFF || b.height > 0x7FFF || stride > 0x7FFF) {
    return failRead();
  }

  // Rows are placed as far apart as the host was told, whatever length the
  // picture stores them at, so that a bitmap sized from rowStride holds them.
  m.runStride = static_cast<std::int32_t>(stride);
  m.runRowBytes = static_cast<std::int32_t>(b.rowBytes);
  m.runBitsPerPixel = bitsPerPixel;
  header->imageType = imageType;
  if (b.kind == pictKindDirect) {
    header->hPalette = 0;
  } else if (wantPalette != 0) {
    const std::uint32_t n = b.kind == pictKindIndexed ? 256 : 2;
    HPALETTE palette{};
    if (!makePalette(b.palette, n, palette)) {
      return failRead();
    }
    header->hPalette = palette;
  }
  header->formatCode = kHeaderFormatCode;
  m.runWidth = b.width;
  m.runHeight = b.height;
  header->bitsPerPixel = static_cast<std::int16_t>(bitsPerPixel);
  header->imageWidth = static_cast<std::int16_t>(b.width);
  header->imageHeight = static_cast<std::int16_t>(b.height);
  header->rowStride = static_cast<std::int16_t>(stride);
  header->xDpi = static_cast<std::int16_t>(b.hRes);
  header->yDpi = static_cast<std::int16_t>(b.vRes);

  // The image call's decoder reads the header again from the first byte.
  _llseek(file, 0, 0);
  m.openRun = fioRunRead;
  return 1;
}

extern "C" HPALETTE PICT_STDCALL fioReadPalette(HFILE file) {
  FioModule& m = fioModule;
  if (m.transferring != 0 || file == HFILE_ERROR) {
    return 0;
  }
  if (!openDecoder(file, OpenFor::palette)) {
    return noPalette();
  }
  const PictDecodeBlock& b = m.decodeBlock;
  HPALETTE result{};
  if (b.kind == pictKindIndexed || b.kind == pictKindBilevel) {
    if (!makePalette(b.palette, b.kind == pictKindIndexed ? 256 : 2, result)) {
      return noPalette();
    }
  }
  fioReleaseBuffers();
  return result;
}

namespace {

// Writes the rows gathered in the run buffer with one seek and one write:
// rows placed one after the other lie next to each other in the bitmap, the
// later ones first. The last run of a transfer leaves the file just after the
// last row placed, where a row-by-row transfer leaves it. False when the file
// did not take the whole run: its rows are lost and the read fails rather
// than report a bitmap it did not deliver.
bool flushRun(bool lastOfTransfer) {
  FioModule& m = fioModule;
  if (m.runRows == 0) {
    // The last run placed went to the file ahead, in a round of a band
    // that then placed nothing: the file is left as its write here would.
    if (lastOfTransfer && m.runAheadEnd >= 0) {
      _llseek(m.destFile, static_cast<LONG>(m.runAheadEnd), 0);
    }
    m.runAheadEnd = -1;
    return true;
  }
  const auto stride = static_cast<std::uint32_t>(m.runStride);
  const auto rows = static_cast<std::uint32_t>(m.runRows);
  const std::int32_t lastRow = m.runFirst + m.runRows - 1;
  const std::int64_t offset = fioBitmapRowOffset(lastRow);
  const std::uint8_t* from = m.runBuf + static_cast<std::size_t>(m.runCapacity - m.runRows) * stride;
  m.runRows = 0;
  _llseek(m.destFile, static_cast<LONG>(offset), 0);
  if (_lwrite(m.destFile, reinterpret_cast<const char*>(from), rows * stride) != rows * stride) {
    return false;
  }
  if (lastOfTransfer && rows > 1) {
    _llseek(m.destFile, static_cast<LONG>(offset + stride), 0);
  }
  return true;
}

// Direct-colour rows of three bytes a pixel that fit the bitmap's rows whole
// can be taken from the decoder as red, green and blue planes and joined into
// the bitmap's blue-green-red triplets as they are copied: one pass over
// each row instead of a join in place (a copy and a shuffle) and a copy.
bool joinOnCopy() {
  const FioModule& m = fioModule;
  return m.runBitsPerPixel == 24 && m.runRowBytes == 3 * m.runWidth &&
         m.runRowBytes <= m.runStride;
}

} // namespace

void fioWriteReadyRun() {
  FioModule& m = fioModule;
  m.runWriteReady = 0;
  const std::int64_t end =
      m.runRows > 1 ? fioBitmapRowOffset(m.runFirst + m.runRows - 1) + m.runStride : -1;
  if (flushRun(false)) {
    m.runAheadEnd = end;
  } else {
    m.runWriteFailed = 1;
  }
}

std::int32_t fioRowSink(const std::uint8_t* rows, std::uint32_t count) {
  FioModule& m = fioModule;
  // Each bitmap row gets runStride bytes: the decoded row, cut when the
  // stored row is longer, then zeros. Nothing is read past the row's own
  // bytes, so the line buffer's last row ends at its last byte.
  const auto stride = static_cast<std::uint32_t>(m.runStride);
  const auto rowBytes = static_cast<std::uint32_t>(m.runRowBytes);
  // The rows are planes when the run asked its decoder for planes.
  const bool join = (m.decodeBlock.flags & pictFlagRowsPlanar) != 0;
  // A run not written ahead is written below, as the band's first row
  // finds it full.
  m.runWriteReady = 0;
  if (m.runWriteFailed != 0) {
    return fioRowsFailed;
  }
  // Rows are placed in stretches, each row below the one before it in the
  // bitmap: a stretch is moved whole before the run buffer goes to the file
  // and, for a memory target the host may look at, before each waiting
  // callback, so that every call finds the rows before it placed.
  FioRowMove move;
  move.fromStep = rowBytes;
  move.toStep = -std::int64_t{stride};
  move.form = join ? FioRowForm::join : FioRowForm::copy;
  move.width = static_cast<std::uint32_t>(m.runWidth);
  move.rowBytes = rowBytes;
  move.copied = rowBytes < stride ? rowBytes : stride;
  move.fill = stride;
  for (std::uint32_t i = 0; i < count; ++i, rows += rowBytes) {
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
    std::uint8_t* dst;
    if (m.runMedium == fioMediumMemory) {
      dst = m.hostBits + static_cast<std::size_t>(fioBitmapRowOffset(m.rowsDone));
    } else {
      // A file row joins the run, below the rows placed before it; a full
      // run goes to the file first.
      if (m.runRows == m.runCapacity && (!fioMoveRows(move) || !flushRun(false))) {
        return fioRowsFailed;
      }
      if (m.runRows == 0) {
        m.runFirst = m.rowsDone;
        m.runAheadEnd = -1;
      }
      ++m.runRows;
      dst = m.runBuf + static_cast<std::size_t>(m.runCapacity - m.runRows) * stride;
    }
    if (move.rows == 0) {
      move.from = rows;
      move.to = dst;
    }
    ++move.rows;
    ++m.rowsDone;
  }
  if (!fioMoveRows(move)) {
    return fioRowsFailed;
  }
  // A full run is written by the next band's first row; a round of that
  // band, after its reads, may write it instead while the workers code the
  // band, unless a waiting call would come before the write.
  m.runWriteReady = m.runMedium == fioMediumFile && m.runRows == m.runCapacity &&
                            m.rowsDone < m.runHeight &&
                            (m.progressOn == 0 || m.rowsDone % 8 != 0)
                        ? 1
                        : 0;
  return fioRowsGoOn;
}

std::int32_t fioReadTransfer(HFILE file, const FioImageTarget* target, std::int32_t offset) {
  FioModule& m = fioModule;
  // First checks: refused here, an open read run stays open for a later call.
  if (m.openRun != fioRunRead || file == HFILE_ERROR || target == nullptr ||
      !fioTargetUsable(target, offset, m.runStride, m.runHeight)) {
    return 0;
  }
  m.rowsDone = 0;
  m.dibOffset = offset;
  m.sourceFile = file;
  m.readFailed = 0;
  m.runWriteReady = 0;
  m.runWriteFailed = 0;
  m.runAheadEnd = -1;
  if (!fioAttachHost(target, m.destFile)) {
    return failRead();
  }
  fioProgressBegin(target);

  PictDecodeBlock& b = m.decodeBlock;
  const std::uint32_t bandRows = fioBandRows(b.lineBytes, static_cast<std::uint32_t>(m.runHeight));
  const std::uint32_t lineBytes = bandRows * b.lineBytes;
  if (!allocSlot(m.lineSlot, lineBytes)) {
    return failRead();
  }
  b.lineBuf = lockSlot<std::uint8_t>(m.lineSlot);
  if (b.lineBuf == nullptr) {
    return failRead();
  }
  if (m.runMedium == fioMediumFile && !fioRunBegin()) {
    return failRead();
  }
  // A composed picture is drawn whole on its canvas before its first band.
  if (b.canvasBytes != 0) {
    if (!allocSlot(m.canvasSlot, b.canvasBytes)) {
      return failRead();
    }
    b.canvas = lockSlot<std::uint8_t>(m.canvasSlot);
    if (b.canvas == nullptr) {
      return failRead();
    }
  }
  // Bands are split among the workers only for pictures large enough to
  // pay for starting them.
  const bool large = std::uint64_t{b.height} * b.rowBytes >= kFioParallelBytes;
  m.splitWanted = b.threads > 1 && large ? 1 : 0;
  m.bandsCounted = 0;
  const auto splitNextBand = [&] {
    const bool split = m.splitWanted != 0 && fioWorkersAtHand();
    b.parallel = split ? fioParallel : nullptr;
    m.rowsParallel = split ? 1 : 0;
  };
  splitNextBand();
  // The decoder's next read is read ahead where the bands of packed rows
  // are split.
  m.aheadOn = m.splitWanted != 0 && b.state->run == pictRunRows ? 1 : 0;
  m.aheadHeld = 0;
  b.io = fioReadCallback;
  b.lineBytes = lineBytes;
  b.bandRows = static_cast<std::uint16_t>(bandRows);
  // Runs that give triplets only (JPEG) turn the planar flag off at their
  // start; the row sink follows the flags as they then stand.
  b.flags = joinOnCopy() ? pictFlagRowsPlanar : pictFlagRowsBgr;
  if (pictDecStart(&b) != pictOk) {
    // A progressive JPEG reads all its scans as it starts: a stop there is
    // told to the host as any other.
    if (m.stopRequested != 0) {
      PostMessageA(GetActiveWindow(), WM_CHAR, kEscape, 1);
      fioTransferEnd();
      return 0;
    }
    return failRead();
  }

  // With workers, the host's thread makes its file calls beside the bands'
  // coding: the run of bitmap rows a band filled is written inside the next
  // band's round, after that band's read (fioWriteReadyRun), and the PICT
  // bytes of the next band's read are read inside a round of the row sink.
  const bool ahead = m.aheadOn != 0;
  std::int32_t result = 1;
  for (bool first = true; m.rowsDone < m.runHeight; first = false) {
    if (!first) {
      splitNextBand();
    }
    m.hostWork = m.runWriteReady != 0 ? fioWriteReadyRun : nullptr;
    const PictStatus band = pictDecBand(&b);
    // No round took the write: the sink makes it at the band's first row.
    m.hostWork = nullptr;
    if (band != pictOk) {
      result = 0;
      if (m.stopRequested != 0) {
        // Stopped inside a pass: as after a stop between rows.
        PostMessageA(GetActiveWindow(), WM_CHAR, kEscape, 1);
      }
      break;
    }
    // The read is made ahead only where a round takes it: on the host's
    // thread alone it would gain nothing and cost a copy.
    const bool more = m.rowsDone + b.bandRows < m.runHeight;
    m.hostWork = ahead && more && m.rowsParallel != 0 ? readPictAhead : nullptr;
    const std::int32_t sunk = fioRowSink(b.lineBuf, b.bandRows);
    m.hostWork = nullptr;
    if (sunk != fioRowsGoOn) {
      result = 0;
      if (sunk == fioRowsStop) {
        // Hosts that watch their message queue for Escape learn of the stop
        // once control is back in their loop.
        PostMessageA(GetActiveWindow(), WM_CHAR, kEscape, 1);
      }
      break;
    }
    if (m.readFailed != 0) {
      result = 0;
      break;
    }
  }
  returnReadAhead();
  // Rows placed before a stop or a damaged stretch of the file stay in the
  // target, as after every other end.
  m.runWriteReady = 0;
  if (m.runMedium == fioMediumFile && !flushRun(true)) {
    result = 0;
  }
  if (pictDecEnd(&b) != pictOk) {
    result = 0;
  }
  fioTransferEnd();
  return result;
}

extern "C" std::int32_t PICT_STDCALL fioReadImg(HFILE file, FioImageTarget* target) {
  return fioRunTransfer(fioReadTransfer, file, target, 0);
}

extern "C" std::int32_t PICT_STDCALL fioReadDIBImg(HFILE file, FioImageTarget* target,
                                                   std::int32_t offset) {
  // Only the low 16 bits carry the offset, as a signed number.
  return fioRunTransfer(fioReadTransfer, file, target, static_cast<std::int16_t>(offset & 0xFFFF));
}
