// The picture's opcodes played in order, as a small interpreter: the
// version 2 header, then each opcode decoded once, with QuickDraw's state
// (Clip, Origin, the colours), into an operation (pict/ops.h) handed to a
// visitor, which draws it, measures it or only looks at it.
//
// The walker knows no file: it asks a PictStream for bytes at its cursor.
// It knows no pixels either: a visitor reads a record's rows and a
// QuickTime record's data through the operation's reader, and the walker
// steps past the rest, so that the rules for what may be missing at a
// record's end are the walker's alone.
//
// What a QuickTime record leaves behind it, up to and including the next
// pixel record (or up to the next QuickTime record), is its placeholder:
// a raster or the words "QuickTime and a ... decompressor are needed", for
// programs without QuickTime. It is stepped over, never drawn. Lines,
// shapes and text go to the visitor with the pen, the patterns and the
// text state they are drawn with.
#pragma once

#include <cstdint>

#include "pict/ops.h"
#include "pict/quicktime.h"
#include "pict/records.h"
#include "pict/status.h"
#include "pict/walk_state.h"

// Steps over `count` rows of a record, from the stream's cursor on.
PictStatus pictSkipRows(PictStream& stream, const PictImageInfo& rows, std::uint32_t count);

// The rows of a record that its srcRect draws from: those from the bounds'
// top to the srcRect's bottom. The rest need not be there: a picture cut
// short behind them still has all it draws.
std::uint32_t pictRowsDrawn(const PictPixelRecord& rec);

// Bytes the walker asks a stream to hold at once: the largest record ahead
// of its rows, a row of the widest PixMap with its count, and a QuickTime
// record up to its data.
inline constexpr std::uint32_t kPictWalkWindowBytes = 0x18000;

// Why a reader refuses a picture held whole in memory, for messages: the
// header reader's status, or the walk's, with the stream offset of the
// opcode it stopped at, and for pictErrQuickTimeCodec the record's cType.
// pictOk when nothing in the stream is refused (its pixels may still be).
// codecRead says which QuickTime codecs are read (qtCodecRead of
// codecs/registry.h, for the plug-in's own answer).
struct PictRefusal {
  PictStatus status;
  std::uint64_t at;
  std::uint32_t codec;
  // The first QuickTime record the walk met, for what a tool tells of it.
  bool hasQuickTime;
  PictQuickTimeImage quickTime;
};
PictRefusal pictExplainRefusal(const std::uint8_t* data, std::uint64_t size, bool (*codecRead)(std::uint32_t));

// Plays the version 1 or 2 picture at the stream's first byte to its end.
// pictErrHdrFormat, pictErrHdrVersion for what is neither;
// pictErrQuickTime (UncompressedQuickTime) and
// pictErrHdrDamaged for what the stream holds; the visitor's own statuses.
PictStatus pictWalk(PictStream& stream, PictVisitor& visitor, PictWalkState* state);
