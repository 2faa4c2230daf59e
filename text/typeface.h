// Glyphs for drawing text: the boundary over FreeType. It knows no
// pictures: a caller names a family, a face and a size in pixels, and gets
// each character's 1-bit glyph (aliased, as QuickDraw drew text) with where
// it stands from the pen and how far it moves the pen.
//
// The font files are the caller's (the plug-in's embedded faces); every
// byte FreeType allocates comes from the caller's allocator, and the engine
// holds nothing once textClose has run. FreeType reports its failures as
// error codes, so nothing here jumps or throws.
#pragma once

#include <cstddef>
#include <cstdint>

struct TextAllocator {
  void* (*alloc)(void* context, std::size_t bytes);
  void (*release)(void* context, void* memory);
  void* context;
};

// The TrueType file of a family (serif 0, sans 1, mono 2, symbol 3) and face (bold 1,
// italic 2); data null where there is none.
struct TextFontFile {
  const std::uint8_t* data;
  std::uint32_t bytes;
};
using TextFontSource = TextFontFile (*)(void* context, std::uint32_t family, std::uint32_t face);

enum : std::uint32_t { textBold = 1, textItalic = 2 };
inline constexpr std::uint32_t kTextFamilies = 4;
inline constexpr std::uint32_t kTextFaces = 4;
// The largest em, in pixels, glyphs are made at: a glyph's bitmap stays
// within what one allocation may hold.
inline constexpr std::int32_t kTextMaxPixels = 1024;

struct TextEngine {
  TextAllocator allocator;
  TextFontSource source;
  void* sourceContext;
  void* memory;  // FreeType's memory record, from the allocator
  void* library; // null until the first face is selected
  void* faces[kTextFamilies * kTextFaces];
  void* face;    // the face selected
  bool emboldened; // bold drawn by widening the regular face's outlines
  bool slanted;    // italic drawn by shearing them
};

// A glyph of the selected face. bits rows are `pitch` bytes apart, high bit
// first; (left, top) is its top-left pixel from the pen, y growing
// downwards; (advanceX, advanceY) how far it moves the pen, in 1/64 pixel.
struct TextGlyph {
  const std::uint8_t* bits;
  std::int32_t pitch;
  std::int32_t width, rows;
  std::int32_t left, top;
  std::int32_t advanceX, advanceY;
};

// The font's ascent and descent in pixels at the selected size.
struct TextMetrics {
  std::int32_t ascent, descent;
};

void textBegin(TextEngine* engine, const TextAllocator& allocator, TextFontSource source, void* context);

// Selects a family and face at an em of width x height pixels (each 1 to
// kTextMaxPixels), turned clockwise by `degrees` (0 unturned). A face the
// source lacks is made from the family's regular one. False when FreeType
// fails or no file of the family opens.
bool textSelect(TextEngine* engine, std::uint32_t family, std::uint32_t face, std::int32_t width,
                std::int32_t height, std::int32_t degrees);

TextMetrics textMetrics(const TextEngine* engine);

// The glyph of a Unicode character in the selected face; false when
// FreeType cannot make it. Valid until the next call.
bool textGlyph(TextEngine* engine, std::uint32_t unicode, TextGlyph* glyph);

// The cosine and sine of a whole number of degrees, 16.16, in integers so
// that every build turns text alike.
struct TextTurn {
  std::int32_t cosine, sine;
};
TextTurn textTurn(std::int32_t degrees);

// Unicode for a MacRoman character.
std::uint32_t textMacRoman(std::uint8_t c);

// Unicode for a character of the Mac's Symbol font, which has an encoding
// of its own (Apple's Symbol-to-Unicode table): Greek for the Latin
// letters, mathematical signs and arrows for much of the rest. A byte the
// font leaves empty is a space.
std::uint32_t textMacSymbol(std::uint8_t c);

// Frees the faces and the library.
void textClose(TextEngine* engine);
