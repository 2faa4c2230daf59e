// The picture's opcodes played in order, as a small interpreter: the
// version 2 header, then each opcode with QuickDraw's state (Clip, Origin,
// the colours), each pixel record and each QuickTime record handed to a
// painter, which draws it or only measures it.
//
// The walker knows no file: it asks a PictStream for bytes at its cursor.
// It knows no pixels either: the painter takes a record with the stream at
// its first row and leaves the stream past its last.
//
// What a QuickTime record leaves behind it, up to and including the next
// pixel record (or up to the next QuickTime record), is its placeholder:
// a raster or the words "QuickTime and a ... decompressor are needed", for
// programs without QuickTime. It is stepped over, never drawn. Lines,
// shapes and text go to the painter with the pen, the patterns and the
// text state they are drawn with.
#pragma once

#include <cstdint>

#include "pict/status.h"
#include "pict/patterns.h"
#include "pict/quicktime.h"
#include "pict/records.h"

// A forward-only byte stream.
class PictStream {
public:
  // Up to `want` bytes from the cursor, contiguous; *got says how many, fewer
  // only where the stream ends (or want exceeds what can be held at once).
  // The bytes stay valid until the next call.
  virtual const std::uint8_t* window(std::uint32_t want, std::uint32_t* got) = 0;
  // Moves the cursor on; false when the stream ends first.
  virtual bool skip(std::uint64_t bytes) = 0;
  // The cursor's offset from the stream's first byte.
  virtual std::uint64_t offset() const = 0;

protected:
  ~PictStream() = default;
};

// A pattern: 8 rows of 8 bits (set: the foreground colour, clear: the
// background), or for a pixel pattern of type 2 one RGB colour, or for
// one of type 1 its colour tile (PictWalkState::tiles[tile]). A type 1
// pattern whose PixMap cannot be read is drawn as its 1-bit stand-in.
struct PictPattern {
  std::uint8_t bits[8];
  std::uint8_t kind; // pictPatternBits, pictPatternColour, pictPatternPixMap
  std::uint8_t rgb[3];
  std::uint8_t tile;
};
enum : std::uint8_t { pictPatternBits = 0, pictPatternColour = 1, pictPatternPixMap = 2 };

// One drawing opcode: its word and data; for the lines, the path from the
// pen's location, which the walker then moves to its end.
// What a drawing opcode draws: its shape family (0x0030 to 0x008F go by
// sixteen: rect, round rect, oval, arc, polygon, region) and its verb
// (frame, paint, erase, invert, fill; 5 to 7 reserved, drawing nothing).
enum class PictFamily : std::uint8_t { line, rect, roundRect, oval, arc, polygon, region };
enum class PictVerb : std::uint8_t { frame, paint, erase, invert, fill, none };

inline PictFamily pictFamilyOf(std::uint16_t op) {
  switch (op >> 4) {
  case 0x2: return PictFamily::line;
  case 0x3: return PictFamily::rect;
  case 0x4: return PictFamily::roundRect;
  case 0x5: return PictFamily::oval;
  case 0x6: return PictFamily::arc;
  case 0x7: return PictFamily::polygon;
  default: return PictFamily::region;
  }
}

inline PictVerb pictVerbOf(std::uint16_t op) {
  if (op < 0x30) {
    return PictVerb::paint; // a line is painted with the pen
  }
  const unsigned v = op & 7u;
  return v <= 4 ? static_cast<PictVerb>(v) : PictVerb::none;
}

// The "same" opcodes (bit 3) draw the last shape of their family again.
inline bool pictSameShape(std::uint16_t op) { return op >= 0x30 && (op & 8u) != 0; }

struct PictDrawOp {
  std::uint16_t op;
  const std::uint8_t* data; // after the opcode word
  std::uint32_t bytes;
  std::int32_t h0, v0, h1, v1;
  // A rect, round rect, oval, arc or region: its rectangle (a region's
  // bounding box), for the "same" opcodes the last of its family's; hasRect
  // is false while the family has drawn none. The arc's angles alike,
  // whatever the family.
  PictRect rect;
  bool hasRect;
  std::int32_t startAngle, arcAngle;
};

// The four families that stand in for the Mac's fonts: the Symbol font has
// an encoding of its own.
enum : std::uint8_t { pictFontSerif = 0, pictFontSans = 1, pictFontMono = 2, pictFontSymbol = 3 };
// TxFace's bits.
enum : std::uint8_t {
  pictFaceBold = 1,
  pictFaceItalic = 2,
  pictFaceUnderline = 4,
  pictFaceOutline = 8,
  pictFaceShadow = 16,
  pictFaceCondense = 32,
  pictFaceExtend = 64,
};

// A font number the picture named (fontName, 0x2C), with the family its
// name stands for.
struct PictFontName {
  std::int16_t number;
  std::uint8_t family;
};
inline constexpr std::uint32_t kPictFontNames = 16;

struct PictWalkState {
  PictRect frame;         // the picture's frame, in its own coordinates
  bool version1;          // a version 1 picture: opcodes of a byte
  bool extended;          // an extended version 2 header
  std::uint32_t hRes;     // 16.16, the header's (72 dpi for the original header)
  std::uint32_t vRes;
  std::int32_t originH;   // the Origin opcodes so far, added up
  std::int32_t originV;
  std::uint8_t fg[3];     // red, green, blue
  std::uint8_t bg[3];
  std::uint16_t op[3];    // OpColor
  bool placeholder;       // after a QuickTime record, until its placeholder ends
  // The pen and the patterns, as the state opcodes left them.
  std::int32_t penH, penV;          // the pen's location
  std::int32_t penWidth, penHeight; // PnSize
  std::uint16_t penMode;            // PnMode
  PictPattern penPat, fillPat, backPat;
  PictColourPattern tiles[3]; // the type 1 pixel patterns: back, pen, fill
  // HiliteMode: the next drawing highlights (the background colour and
  // the highlight colour trade places) where it would invert.
  bool hilite;
  std::uint8_t hiliteRgb[3];
  std::int32_t ovalWidth, ovalHeight; // OvSize, for the rounded rectangles
  // Text. A text opcode draws at the last text's location moved by its
  // deltas (LongText gives it whole); the pen then stands after the text.
  std::int32_t textH, textV;
  std::int16_t font;       // TxFont
  std::uint8_t face;       // TxFace
  std::int16_t size;       // TxSize; 0 is the font's own, 12
  std::uint16_t textMode;  // TxMode
  std::int32_t spExtra;    // SpExtra, 16.16: added to each space
  std::int32_t chExtra;    // ChExtra, 4.12: added to each character
  std::int32_t ratio[4];   // TxRatio: numerator v, h, denominator v, h
  PictFontName names[kPictFontNames];
  std::uint32_t nameCount;
  // A rotation that TextBegin and TextCenter comments give the text up to
  // TextEnd: degrees clockwise, and the centre as 16.16 offsets from the
  // text's location.
  bool rotated;
  std::int32_t angle;
  std::int32_t centreH, centreV;
  // The last rectangle of each shape family drawn (by PictFamily), for the
  // "same" opcodes, and the last arc's angles. A reserved verb draws
  // nothing and leaves them as they were.
  PictRect shapeRect[7];
  bool shapeHad[7];
  std::int32_t arcStart, arcAngle;
  // Where the last pixel record's rows ended in the stream.
  std::uint64_t pixelsEnd;
};

// The family the text state's font stands for: the name the picture gave
// its number, else the number's classic Mac font.
std::uint8_t pictFontFamily(const PictWalkState& state);

// One text opcode: its characters (MacRoman) and where it is drawn.
struct PictTextOp {
  const std::uint8_t* chars;
  std::uint32_t count;
  std::int32_t h, v; // the baseline's start
};

class PictPainter {
public:
  // A Clip region (rgnSize word first); valid for the call only.
  virtual PictStatus clip(const std::uint8_t* region, std::uint32_t bytes, const PictWalkState& state) = 0;
  // A pixel record whose bytes from the opcode on (rec.headerBytes of them)
  // stand at header, the stream still at its opcode. The painter steps over
  // the header and then the rows its srcRect draws from (pictRowsDrawn);
  // the walker steps over the rest.
  virtual PictStatus pixels(const PictPixelRecord& rec, const std::uint8_t* header, const PictWalkState& state,
                            PictStream& stream) = 0;
  // A line or a shape (0x0020 to 0x0023, 0x0030 to 0x008F): valid for the
  // call only.
  virtual PictStatus draw(const PictDrawOp& op, const PictWalkState& state) = 0;
  // Text (0x0028 to 0x002B): *advance takes how far it moves the pen.
  virtual PictStatus text(const PictTextOp& op, const PictWalkState& state, std::int32_t* advance) = 0;
  // A CompressedQuickTime record whose first window bytes (opcode on) stand
  // at record, the stream still at its opcode; recordBytes is its whole
  // length, opcode included. The painter steps over all of it.
  virtual PictStatus quickTime(const PictQuickTimeImage& image, const std::uint8_t* record, std::uint32_t window,
                               std::uint64_t recordBytes, const PictWalkState& state, PictStream& stream) = 0;

protected:
  ~PictPainter() = default;
};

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
struct PictRefusal {
  PictStatus status;
  std::uint64_t at;
  std::uint32_t codec;
  // The first QuickTime record the walk met, for what a tool tells of it.
  bool hasQuickTime;
  PictQuickTimeImage quickTime;
};
PictRefusal pictExplainRefusal(const std::uint8_t* data, std::uint64_t size);

// Plays the version 1 or 2 picture at the stream's first byte to its end.
// pictErrHdrFormat, pictErrHdrVersion for what is neither;
// pictErrQuickTime (UncompressedQuickTime) and
// pictErrHdrDamaged for what the stream holds; the painter's own statuses.
PictStatus pictWalk(PictStream& stream, PictPainter& painter, PictWalkState* state);
