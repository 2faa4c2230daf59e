// The plug-in's single set of state and the internal calls its exports share.
//
// The library serves one host thread and one picture at a time: one decode
// block, one encode block, one set of four buffer slots lent to the codec,
// one waiting callback. A header call opens a run (read or save) and leaves
// its buffers locked in the slots; the matching image call consumes the run
// and releases everything, whatever its outcome.
#pragma once

#include <cstdint>

#include "codec/codec.h"
#include "plugin/fio.h"

// Which run the last header call left open. Image calls refuse to work on a
// run of the other kind, or on none, so that they never touch released
// buffers or a codec block that was not opened for them.
enum FioRun : std::int32_t { fioRunNone = 0, fioRunRead = 1, fioRunSave = 2 };

// Work for the host's thread beside a round of the workers: file calls of
// the transfer that need not wait for the round's jobs.
using FioHostWork = void (*)();

// The most writes a band's held bytes may come from: the first band's
// header and rows, or a band's rows.
inline constexpr std::uint32_t kFioBehindWrites = 4;

struct FioModule {
  PictDecodeBlock decodeBlock;
  PictEncodeBlock encodeBlock;

  // Buffers lent to the codec; each held slot is locked and its address
  // stands in the run's codec block.
  HGLOBAL lineSlot;
  HGLOBAL stateSlot;
  HGLOBAL workSlot;
  HGLOBAL paletteSlot;
  // The canvas of a composed picture, held for the image call only.
  HGLOBAL canvasSlot;
  // Rows on their way between the line buffer and the host's file, held for
  // the transfer only (file targets and sources).
  HGLOBAL runSlot;

  HGLOBAL hostMemHandle; // the host's block of the current transfer, locked; 0 when none
  std::uint8_t* hostBits;
  HFILE sourceFile; // the file the codec or the row source reads
  HFILE destFile;   // the file the codec or the row sink writes

  std::int32_t runMedium; // medium of the current or last transfer: 0, 1 or 2
  std::int32_t dibOffset;
  std::int32_t runStride;   // distance between rows of the host's bitmap
  std::int32_t runRowBytes; // distance between rows of the codec's line buffer
  std::int32_t runWidth;
  std::int32_t runHeight;
  std::int32_t runBitsPerPixel;
  std::int32_t runSaveType;
  std::int32_t rowsDone;
  std::int32_t progressOn;
  std::int32_t stopRequested;
  // A read of the PICT file failed in this run: later reads are refused and
  // the run fails, even where the bytes already held would finish it.
  std::int32_t readFailed;

  // The run of host file rows in runSlot: up to runCapacity bitmap rows,
  // runStride apart, in the file's order (the picture's later rows first).
  // It holds the picture rows runFirst to runFirst + runRows - 1, at the
  // buffer's end when reading (rows are added downwards), from its start
  // when saving.
  std::uint8_t* runBuf;
  std::int32_t runCapacity;
  std::int32_t runFirst;
  std::int32_t runRows;

  // A full run the row sink left for the next band's first round to write
  // (while the workers code that band), where writing it then keeps every
  // call in its order: runWriteReady. Written so, it failed
  // (runWriteFailed), or it is the last run placed and the file is left
  // after its last row by the transfer's end (runAheadEnd, else -1).
  std::int32_t runWriteReady;
  std::int32_t runWriteFailed;
  std::int64_t runAheadEnd;

  // Reading with workers (aheadOn): the PICT bytes of the decoder's next
  // read, read by the host's thread inside a round of the band before it,
  // into the decoder's work buffer at aheadBuf. aheadAsked bytes were asked
  // for and aheadGot given (HFILE_ERROR when the read failed); aheadHeld
  // until the decoder's read takes them.
  std::int32_t aheadOn;
  std::uint8_t* aheadBuf;
  std::uint32_t aheadAsked;
  std::int32_t aheadGot;
  std::int32_t aheadHeld;

  // Saving from a file with workers: the run of bitmap rows after the one
  // in runBuf, read inside the encoder's round (spareBuf in spareSlot,
  // runCapacity rows): rows spareFirst to spareFirst + spareRows - 1, held
  // (spareHeld) until the row source takes them; spareFailed when the file
  // did not give them. runReadFirst is the first row of the run read last.
  HGLOBAL spareSlot;
  std::uint8_t* spareBuf;
  std::int32_t spareFirst;
  std::int32_t spareRows;
  std::int32_t spareHeld;
  std::int32_t spareFailed;
  std::int32_t runReadFirst;

  // Saving with workers: the encoder's writes of a band, held in behindBuf
  // (behindCapacity bytes in behindSlot) and made by the host's thread
  // inside a round of the next band, or before the end's write: up to
  // kFioBehindWrites writes, their lengths in behindLengths. behindFailed
  // when the file did not take one: every later write is refused.
  HGLOBAL behindSlot;
  std::uint8_t* behindBuf;
  std::uint32_t behindCapacity;
  std::uint32_t behindBytes;
  std::uint32_t behindWrites;
  std::uint32_t behindLengths[kFioBehindWrites];
  std::int32_t behindOn;
  std::int32_t behindFailed;

  FioWaitingCallback waitingCallback;
  std::int32_t progressFirst;
  std::int32_t progressLast;

  // The workers of the current run (fioWorkerCount at its header call) and
  // the pool started for them at the first band the codec split: its record,
  // locked in poolSlot, or null.
  std::uint32_t workers;
  // The transfer's rows are moved between the line buffer and the host's
  // bitmap on the workers too: set where the codec splits its bands.
  std::int32_t rowsParallel;
  // The run's picture is large enough for its bands to be split, when the
  // machine leaves processors for the helpers (helpersFree, counted every
  // few bands: bandsCounted).
  std::int32_t splitWanted;
  std::int32_t workersAsked; // the count came from VEXLOR_THREADS
  std::uint32_t helpersFree;
  std::uint32_t bandsCounted;
  HGLOBAL poolSlot;
  void* pool;
  // Set by a transfer before a call that may run a round: the next round
  // does it on the host's thread while the helpers take its jobs, and
  // clears it; still set after the call, no round came, and the transfer
  // does it itself or drops it (fioRunHostWork).
  FioHostWork hostWork;
  // How long the host's thread looks for the next round's jobs to end
  // before it sleeps, where its caller knows better than the pool (a job
  // that outlasts the host's work by more than a wake's delay); 0: the
  // pool's own.
  std::uint32_t hostLookNs;

  FioRun openRun;
  // Set for the whole of an image call: the waiting callback runs inside it,
  // and a host that calls back into the library from there would release or
  // replace the buffers the transfer goes on using.
  std::int32_t transferring;
};

// All zero at load: static storage, no constructor.
extern FioModule fioModule;

// Transfers report progress for file targets and for memory targets above this size.
inline constexpr std::int32_t kFioProgressBytes = fioProgressBytes;
// Line buffers of the image transfers hold as many whole rows as fit in
// this, at least one and no more than the picture has; the decoder's work
// buffer is this large (or as large as all the picture's rows can take), so
// that the PICT file is read in pieces of about this size; runs of host file
// rows fill at most this, at least one row. Larger calls stop paying well
// below it, and it keeps a transfer's memory bounded whatever the picture's
// size.
inline constexpr std::uint32_t kFioBandBytes = 0x40000;
// Pictures of at least kFioLargeFrom bytes of rows take bands, reads and
// runs of kFioLargeBandBytes instead: a band split among the workers costs
// a wake of a helper or two whatever its size, and a large picture's many
// bands would pay it more often than the bands' length saves in calls.
inline constexpr std::uint32_t kFioLargeBandBytes = 0x100000;
inline constexpr std::uint64_t kFioLargeFrom = std::uint64_t{8} << 20;

// The band bytes of a picture of `height` rows of r bytes.
constexpr std::uint32_t fioBandBytes(std::uint32_t r, std::uint32_t height) {
  return std::uint64_t{r} * height >= kFioLargeFrom ? kFioLargeBandBytes : kFioBandBytes;
}
// The decoder's work buffer is never smaller than this.
inline constexpr std::uint32_t kFioLeastWorkBytes = 0x8000;

// Ends the run's pool, unlocks and frees every held slot, unlocks the host's
// block of a memory transfer, and closes the open run. Running it twice does nothing the second time.
void fioReleaseBuffers();

// The host's bitmap of an image transfer: a memory block is locked and held
// in hostMemHandle/hostBits, a file goes to hostFile (destFile when reading,
// sourceFile when saving) from its start. False when the block cannot be
// locked; nothing is held then.
bool fioAttachHost(const FioImageTarget* target, HFILE& hostFile);

// Progress of an image transfer: on for file targets and large memory
// targets, from row 0 to the last. The end releases the buffers and, when the
// progress is on, reports the last row and ends the waiting.
void fioProgressBegin(const FioImageTarget* target);
void fioTransferEnd();

// A row number as the waiting callback receives it: its low 16 bits, signed.
constexpr std::int32_t fioRowNumber(std::int32_t row) { return static_cast<std::int16_t>(row & 0xFFFF); }

// The waiting callback as the transfers use it.
void fioWaitBegin(std::int32_t first, std::int32_t last);
std::int32_t fioWaitStep(std::int32_t current); // 1 go on, 0 stop
void fioWaitEnd();
// The host's turn to stop a long pass of a transfer without progress (a
// small memory target): the callback, when one is registered, with (0,
// last row, current), its begin and end calls not made and the callback
// kept, as such a transfer keeps it. 1 go on, 0 stop.
std::int32_t fioWaitTurn(std::int32_t current);

// The codec's io callbacks on sourceFile and destFile.
std::int32_t PICT_STDCALL fioReadCallback(std::uint8_t* buffer, std::uint32_t count, void* block);
std::int32_t PICT_STDCALL fioWriteCallback(std::uint8_t* buffer, std::uint32_t count, void* block);

// The image transfers behind fioReadImg/fioReadDIBImg and
// fioSaveImg/fioSaveDIBImg; offset is the bitmap's start inside the target.
std::int32_t fioReadTransfer(HFILE file, const FioImageTarget* target, std::int32_t offset);
std::int32_t fioSaveTransfer(HFILE file, const FioImageTarget* source, std::int32_t offset);

// Runs an image transfer with `transferring` set; 0 without running it when
// a transfer is already under way. The header and palette calls refuse in
// the same case: every call that touches the run answers its failure value
// and changes nothing.
using FioTransfer = std::int32_t (*)(HFILE, const FioImageTarget*, std::int32_t);
std::int32_t fioRunTransfer(FioTransfer transfer, HFILE file, const FioImageTarget* target,
                            std::int32_t offset);

// Row movers between the line buffer and the host's bitmap. They answer go
// on, stop (the waiting callback asked for it), or failed (a row the host's
// file did not take or give).
enum : std::int32_t { fioRowsGoOn = 0, fioRowsStop = 1, fioRowsFailed = 2 };
std::int32_t fioRowSink(const std::uint8_t* rows, std::uint32_t count);
// Writes the run the row sink left ready (runWriteReady), on the host's
// thread inside a round of the codec's next band.
void fioWriteReadyRun();
std::int32_t fioRowSource(std::uint8_t* rows, const RECT* window);

// Rows of r bytes that fit in the picture's band bytes: at least one, at
// most height (a picture has at most 32767 rows, so the count fits a band's
// 16 bits).
constexpr std::uint32_t fioBandRows(std::uint32_t r, std::uint32_t height) {
  const std::uint32_t bytes = fioBandBytes(r, height);
  const std::uint32_t fit = r == 0 || r > bytes ? 1 : bytes / r;
  return height != 0 && height < fit ? height : fit;
}

// Where the picture's row lies in the host's bitmap, from the target's
// start: the bitmap is bottom-up, so the picture's top row is its last.
inline std::int64_t fioBitmapRowOffset(std::int32_t row) {
  const FioModule& m = fioModule;
  return std::int64_t{m.dibOffset} + std::int64_t{m.runHeight - 1 - row} * m.runStride;
}

// The run buffer of a file transfer: allocated and locked into runSlot and
// runBuf, runCapacity rows of runStride bytes. False when it cannot be had.
bool fioRunBegin();

// The first checks both transfers make on the host's bitmap: a medium of 1
// or 2, an offset that is not negative, an end within 2^31 - 1 bytes and, for
// a memory block, a block that holds offset + height x stride bytes and is
// none of the library's own.
bool fioTargetUsable(const FioImageTarget* target, std::int32_t offset, std::int32_t stride,
                     std::int32_t height);
