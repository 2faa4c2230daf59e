// What the walker carries from opcode to opcode: the stream it reads, and
// QuickDraw's drawing state as the state opcodes leave it (the frame, the
// Origin, the colours, the pen and its patterns, the text state, the last
// shape of each family).
#pragma once

#include <cstdint>

#include "pict/status.h"
#include "pict/patterns.h"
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

