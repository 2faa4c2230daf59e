// The codec: decoding and encoding runs driven through a control block.
//
// The codec never allocates and never touches a file. It tells the caller
// through the block how large each buffer must be; the caller allocates them,
// stores their addresses and sizes, and installs the `io` callback through
// which every stream byte passes.
//
// Decoding: clear the block, set io and flags (and memAlloc, memFree for
// pictures whose pixels an embedded codec decodes or whose text is drawn,
// font for the faces text is drawn in); pictDecInit; allocate
// work, state and palette; pictDecOpen; grow work and state to the sizes
// reported (keeping the state's contents); put the stream back at the
// picture's first byte; pictDecScan, which settles kind, size and rows and
// may read the whole stream; grow work to hold one packed row of the rows
// it settled (pictPackedRowRoom(rowBytes)); give a line buffer, and a canvas
// of canvasBytes when it is not 0; put the stream back at the picture's first
// byte; pictDecStart; pictDecBand until height rows have arrived;
// pictDecEnd, which also ends a run that failed or stopped on its way.
//
// Rows come one of three ways, and the caller sees the same bands from
// each: streamed from the picture's packed rows, decoded from a JPEG stream
// in a QuickTime record, or composed on the canvas (a picture of several
// records, or one placed, cropped, stretched, masked or clipped), which the
// first band call draws whole before it delivers.
//
// Encoding: clear the block; set rowBytes, width, height, hRes, vRes, kind,
// io, flags; pictEncInit; allocate the four buffers and put the palette in the
// palette area; pictEncOpen; pictEncBand per filled line buffer; pictEncEnd.
//
// Every operation tests its preconditions in a fixed order and returns the
// code of the first that fails (status.h). Beyond those:
// - the work sizes reported (pictDecOpen, pictEncInit) hold one worst-case
//   packed row with its count, and for a picture in several bands also a
//   later band's record before it, so that buffers of exactly the reported
//   sizes read and write every row;
// - pictEncOpen refuses with pictErrParam, after its kind test, a picture the
//   format cannot describe: width or height above 32767, direct colour wider
//   than 8191 pixels;
// - pictEncBand fails with pictErrStream a row that packs to 32768 bytes or
//   more (only rows above 32512 bytes can), whose count could not be read;
// - pictEncEnd writes nothing when no band call came after the open: a run
//   that failed before its first band leaves the stream as it found it;
// - a decoder band never holds rows past the picture's last, and no stream
//   content or callback result makes the decoder read outside the work
//   buffer or write outside the line buffer and the row scratch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/callconv.h"
#include "pict/status.h"
#include "pict/layout.h"

// Option bits of `flags`.
enum : std::uint16_t {
  pictFlagPalettePlanar = 0x0001, // palette as three 256-byte planes, not 256 triplets
  pictFlagPaletteBgr = 0x0002,    // palette blue first
  pictFlagRowsPlanar = 0x0004,    // direct-colour rows as three planes, not triplets
  pictFlagRowsBgr = 0x0008,       // direct-colour rows blue first
};

// The palette area: 256 entries of three components.
inline constexpr std::uint32_t kPictPaletteBytes = 768;

// Reads (decoder) or writes (encoder) up to count bytes at the stream's
// current position; returns the number moved. `block` is the block the
// callback is installed in.
using PictIoCallback = std::int32_t(PICT_STDCALL*)(std::uint8_t* buffer, std::uint32_t count,
                                                   void* block);

// Memory for an embedded codec's own state (libjpeg's), lent by the caller:
// null when it cannot be had. `block` is the block they are installed in.
using PictMemAlloc = void* (*)(void* block, std::size_t bytes);
using PictMemFree = void (*)(void* block, void* memory);
// The TrueType file of a family (serif 0, sans 1, mono 2) and face (bold 1,
// italic 2) that text is drawn with, lent by the caller for the run: null
// when there is none.
using PictFontFile = const std::uint8_t* (*)(void* block, std::uint32_t family, std::uint32_t face,
                                             std::uint32_t* bytes);
// Workers lent by the caller: runs job(context, i) for every i from 0 to
// count - 1, each once, in any order and on any of its threads, and returns
// when all have run: 1, or 0 when it could not run them (its threads could
// not be had), which fails the band. The jobs touch no callback, stream or
// block field: they only expand or pack disjoint runs of rows. `block` is the
// block the hook is installed in.
using PictParallelJob = void (*)(void* context, std::uint32_t index);
using PictParallel = std::int32_t (*)(void* block, PictParallelJob job, void* context,
                                      std::uint32_t count);
// The most jobs one band is split into, whatever `threads` says: the state
// area holds one row scratch per job.
inline constexpr std::uint32_t kPictMaxThreads = 16;

// Called during long passes that deliver no rows (a progressive JPEG's
// scans, at least every 16 MCU rows): answers 0 to stop the run there.
using PictWaitHook = std::int32_t(PICT_STDCALL*)(void* block);

// How a decoding run's rows come (PictPrivateState::run).
enum : std::uint8_t {
  pictRunRows = 0,   // packed rows, streamed
  pictRunJpeg = 1,   // a JPEG stream over the whole frame
  pictRunCanvas = 2, // composed on the canvas
};

// A part of a composed picture's canvas buffer: its offset from the
// buffer's start and the bytes it holds (what the scan asked for, rounded
// up to 8). Parts follow one another and none reaches into the next.
struct PictCanvasPart {
  std::uint32_t at;
  std::uint32_t bytes;
};

// Where a composed picture's parts lie in the canvas buffer.
struct PictCanvasLayout {
  std::int32_t frameTop, frameLeft, frameBottom, frameRight;
  std::uint8_t comps;         // 3 red, green, blue; 1 grey or colour indices
  std::uint8_t indices;       // 1: colour indices
  PictCanvasPart cover;       // one row of the frame's width
  PictCanvasPart clip;        // the Clip region
  PictCanvasPart clipPoints;  // its row walker's points
  PictCanvasPart mask;        // a record's mask region
  PictCanvasPart maskPoints;
  PictCanvasPart palette;     // a record's colour table as three planes
  PictCanvasPart stored;      // a stored row of another form, undone
  PictCanvasPart row;         // one source row as delivered to the canvas
  PictCanvasPart poly;        // the last polygon drawn, for the "same" opcodes
  PictCanvasPart rgn;         // the last region drawn
  PictCanvasPart rgnPoints;   // its row walker's points
  PictCanvasPart rgnFrame;    // a framed region's row reader
  PictCanvasPart jpegInput;   // the JPEG decoder's read buffer
  PictCanvasPart qtTable;     // a QuickTime image description's colour table
  PictCanvasPart qtData;      // a QuickTime record's data, held whole
  PictCanvasPart qtRaster;    // and the picture it decodes to
  std::uint32_t bytes;        // the whole
  std::uint64_t workBudget;   // what drawing it may cost (the scan's budget)
};

// The codec's private per-run state. For direct colour the state area
// continues, right after this struct, with rowScratch: rowBytes bytes used to
// convert a row between planes and triplets in place. With `threads` above 1
// the sizes reported hold that many such scratch areas (and stored-row
// scratches), one for each job of a band split among the caller's workers.
struct PictPrivateState {
  std::uint8_t pending;      // 1 until the first band call has done its one-time work
  std::uint32_t skipBytes;   // decoder: header bytes still to step over
  std::uint32_t carryBytes;  // decoder: stream bytes kept at the work buffer's front
  std::uint32_t rowsTotal;   // decoder: rows delivered so far
  PictImageInfo info;
  std::uint8_t run;          // decoder: pictRun...
  std::uint8_t scanned;      // decoder: pictDecScan has settled the run
  void* jpeg;                // decoder: the open JPEG decoder, or null
  PictCanvasLayout canvas;   // decoder: a composed picture's canvas
};

inline std::uint8_t* pictRowScratch(PictPrivateState* state) {
  return reinterpret_cast<std::uint8_t*>(state) + sizeof(PictPrivateState);
}

// The two blocks have the same fields in the same order; in the first `io`
// reads, in the second it writes.
#define PICT_BLOCK_FIELDS                                                                        \
  std::uint32_t lineBytes;                                                                       \
  std::uint8_t* lineBuf;                                                                         \
  std::uint32_t workBytes;                                                                       \
  std::uint8_t* workBuf;                                                                         \
  std::uint32_t stateBytes;                                                                      \
  PictPrivateState* state;                                                                       \
  std::uint32_t paletteBytes;                                                                    \
  std::uint8_t* palette;                                                                         \
  PictIoCallback io;                                                                             \
  std::uint32_t rowBytes;  /* distance between rows in the line buffer */                        \
  std::uint16_t bandRows;  /* decoder: rows delivered; encoder: rows given */                    \
  std::uint16_t width;                                                                           \
  std::uint16_t height;                                                                          \
  std::uint16_t hRes;      /* whole dots per inch */                                             \
  std::uint16_t vRes;                                                                            \
  std::uint16_t kind;                                                                            \
  std::uint16_t flags;     /* decoder: the start may turn planar rows into triplets */           \
  std::uint32_t canvasBytes; /* decoder: the canvas a composed picture needs; 0: none */         \
  std::uint8_t* canvas;                                                                          \
  PictMemAlloc memAlloc;                                                                         \
  PictMemFree memFree;                                                                           \
  PictWaitHook wait;       /* decoder: null, or the caller's turn to stop a long pass */         \
  PictFontFile font;       /* decoder: null, or the fonts text is drawn with */             \
  PictParallel parallel;   /* null: every row on the calling thread */                       \
  std::uint32_t threads;   /* jobs a band may be split into (before init); 0 or 1: one */

struct PictDecodeBlock {
  PICT_BLOCK_FIELDS
};

struct PictEncodeBlock {
  PICT_BLOCK_FIELDS
};

#undef PICT_BLOCK_FIELDS

static_assert(sizeof(PictDecodeBlock) == sizeof(PictEncodeBlock) &&
                  offsetof(PictDecodeBlock, io) == offsetof(PictEncodeBlock, io) &&
                  offsetof(PictDecodeBlock, flags) == offsetof(PictEncodeBlock, flags),
              "the two blocks share one layout");

// Sizes computed from a caller's row length saturate instead of wrapping, so
// that an absurd rowBytes fails the size checks rather than passing them.
constexpr std::uint32_t pictSaturate32(std::uint64_t n) {
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

// The work minimum of a row length r: the row plus one byte per started 128
// bytes, the most one PackBits row can grow to (without its count).
constexpr std::uint32_t pictWorkMinimum(std::uint32_t r) {
  return pictSaturate32(std::uint64_t{r} + (std::uint64_t{r} + 127) / 128);
}

// Room for one worst-case packed row of length r together with its count: the
// packing reserves r + ceil(r / 127) for the row and up to two bytes for the
// count, and the unpacking wants the count, the row and, behind a one-byte
// count, one byte more. The work minimum alone holds neither, so the sizes
// the codec reports are raised to this.
constexpr std::uint32_t pictPackedRowRoom(std::uint32_t r) {
  return pictSaturate32(std::uint64_t{r} + (std::uint64_t{r} + 126) / 127 + 2);
}

// The largest width and height a picture can have: its coordinates are signed
// 16-bit numbers. A PixMap's rowBytes field has 15 bits, which bounds direct
// colour (four bytes per pixel in that field) at 8191 pixels.
inline constexpr std::uint32_t kPictMaxDimension = 0x7FFF;
// The largest canvas a composed picture may take; beyond it the scan
// refuses the picture (pictErrCanvasSize).
inline constexpr std::uint64_t kPictMaxCanvasBytes = 256u * 1024u * 1024u;
// The most a composed picture's drawing may cost, whatever its frame and
// data (pictErrDrawingWork): about two seconds' drawing.
inline constexpr std::uint64_t kPictMaxComposeWork = std::uint64_t{1} << 31;
inline constexpr std::uint32_t kPictMaxPixMapRowBytes = 0x7FFF;

// Decoding run.
PictStatus pictDecInit(PictDecodeBlock* block);
PictStatus pictDecOpen(PictDecodeBlock* block);
PictStatus pictDecScan(PictDecodeBlock* block);
PictStatus pictDecStart(PictDecodeBlock* block);
PictStatus pictDecBand(PictDecodeBlock* block);
PictStatus pictDecEnd(PictDecodeBlock* block);

// Encoding run.
PictStatus pictEncInit(PictEncodeBlock* block);
PictStatus pictEncOpen(PictEncodeBlock* block);
PictStatus pictEncBand(PictEncodeBlock* block);
PictStatus pictEncEnd(PictEncodeBlock* block);
