// Text drawn as QuickDraw drew it: at the text location the opcodes move
// (LongText gives it, DHText and DVText move the last one), in the family
// the font number or name stands for, the face, size and mode of the text
// state, with the pen left after the text. The glyphs are the embedded
// Liberation faces'; what is checked is where they fall and what the state
// does to them, measured on the drawn pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/harness.h"
#include "fonts/font_data.h"
#include "pict/walker.h"
#include "text/typeface.h"
#include "support/composed.h"
#include "support/drawings.h"

namespace {

using vexlor::test::buildComposed;
using vexlor::test::Composed;
using vexlor::test::decode;
using vexlor::test::DecodeOptions;
using vexlor::test::DecodeResult;
using vexlor::test::dhText;
using vexlor::test::dvText;
using vexlor::test::faceOp;
using vexlor::test::fontNameOp;
using vexlor::test::fontOp;
using vexlor::test::longComment;
using vexlor::test::longText;
using vexlor::test::sizeOp;
using vexlor::test::textModeOp;
using vexlor::test::words;
using Bytes = std::vector<std::uint8_t>;

// A single pixel at the pen: where the text left it.
Bytes dotAtPen() { return {0x00, 0x23, 0, 0}; }

// A white picture of the frame with the parts drawn.
DecodeResult draw(int height, int width, std::vector<Bytes> parts, const DecodeOptions& options = {}) {
  Composed c;
  c.frame = {0, 0, static_cast<std::int16_t>(height), static_cast<std::int16_t>(width)};
  c.parts = std::move(parts);
  return decode(buildComposed(c), options);
}

// The black pixels of a bilevel result, and their box.
struct Ink {
  std::vector<std::string> rows;
  int top = 1 << 30, left = 1 << 30, bottom = -1, right = -1;
  int count = 0;
  bool at(int x, int y) const { return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#'; }
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

Ink inkOf(const DecodeResult& d, int fromX = 0, int toX = 1 << 30) {
  Ink ink;
  const std::size_t rowBytes = (d.picture.width + 7u) / 8u;
  for (int y = 0; y < d.picture.height; ++y) {
    std::string row;
    for (int x = 0; x < d.picture.width; ++x) {
      const auto ux = static_cast<std::size_t>(x);
      const bool set = ((d.picture.rows[static_cast<std::size_t>(y) * rowBytes + ux / 8] >> (7 - ux % 8)) & 1) != 0;
      row += set ? '#' : '.';
      if (set && x >= fromX && x < toX) {
        ++ink.count;
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y + 1);
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x + 1);
      }
    }
    ink.rows.push_back(row);
  }
  return ink;
}

Ink drawnInk(int height, int width, std::vector<Bytes> parts) {
  const DecodeResult d = draw(height, width, std::move(parts));
  EXPECT_EQ(d.status, pictOk);
  EXPECT_EQ(d.picture.kind, pictKindBilevel);
  return d.status == pictOk && d.picture.kind == pictKindBilevel ? inkOf(d) : Ink{};
}

// LongText's location is the baseline's start: capitals stand on it, the
// ascent above it, the glyphs from the location on.
TEST(Text, StandsOnItsBaselineFromItsLocation) {
  const Ink ink = drawnInk(40, 60, {fontOp(21), sizeOp(20), longText(30, 10, "HE")});
  ASSERT_GT(ink.count, 0);
  EXPECT_EQ(ink.bottom, 30);
  EXPECT_GE(ink.top, 30 - 20);
  EXPECT_LE(ink.top, 30 - 12);
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.left, 13);
}

// DHText and DVText move the last text's location, not the pen after it:
// the same glyph drawn 20 pixels right (or down) of the first lies exactly
// 20 pixels from it.
TEST(Text, DeltasMoveTheLastTextsLocation) {
  const Ink first = drawnInk(60, 80, {sizeOp(14), longText(20, 10, "l")});
  const Ink right = drawnInk(60, 80, {sizeOp(14), longText(20, 10, "l"), dhText(20, "l")});
  const Ink down = drawnInk(60, 80, {sizeOp(14), longText(20, 10, "l"), dvText(25, "l")});
  ASSERT_GT(first.count, 0);
  EXPECT_EQ(right.count, 2 * first.count);
  EXPECT_EQ(right.right - first.right, 20);
  EXPECT_EQ(right.top, first.top);
  EXPECT_EQ(down.count, 2 * first.count);
  EXPECT_EQ(down.bottom - first.bottom, 25);
  EXPECT_EQ(down.left, first.left);
}

// The pen stands after the text: in a monospaced font four i's move it as
// far as four m's, in a proportional one much less.
TEST(Text, ThePenStandsAfterTheText) {
  const auto penAfter = [](int fontNumber, const std::string& text) {
    const Ink ink = drawnInk(30, 120, {fontOp(fontNumber), sizeOp(12), longText(20, 10, text), dotAtPen()});
    // The dot is the rightmost ink on row 20, below the baseline's glyphs.
    int x = -1;
    for (int i = 0; i < 120; ++i) {
      x = ink.at(i, 20) ? i : x;
    }
    return x;
  };
  EXPECT_EQ(penAfter(22, "iiii"), penAfter(22, "mmmm")); // Courier
  EXPECT_GT(penAfter(21, "mmmm"), penAfter(21, "iiii") + 10); // Helvetica
  EXPECT_GT(penAfter(22, "i"), 10);
}

// The families stand in for the Mac's fonts by number and by the names a
// picture gives its numbers: a serif I's foot is wider than its stem, a
// sans I is one bar. Each case draws like the classic number it maps to.
TEST(Text, FontsMapToTheirFamilies) {
  const auto glyph = [](std::vector<Bytes> parts) {
    parts.push_back(sizeOp(24));
    parts.push_back(longText(30, 10, "I"));
    return drawnInk(40, 40, std::move(parts));
  };
  const Ink times = glyph({fontOp(20)});
  const Ink helvetica = glyph({fontOp(21)});
  const Ink courier = glyph({fontOp(22)});
  ASSERT_GT(times.count, 0);
  const auto rowWidth = [](const Ink& ink, int y) {
    return static_cast<int>(std::count(ink.rows[static_cast<std::size_t>(y)].begin(),
                                       ink.rows[static_cast<std::size_t>(y)].end(), '#'));
  };
  const int middle = (times.top + times.bottom) / 2;
  EXPECT_GT(rowWidth(times, times.bottom - 1), rowWidth(times, middle));
  EXPECT_EQ(rowWidth(helvetica, helvetica.bottom - 1), rowWidth(helvetica, (helvetica.top + helvetica.bottom) / 2));
  const struct {
    const char* name;
    std::vector<Bytes> state;
    const Ink& like;
  } cases[] = {
      {"New York", {fontOp(2)}, times},
      {"Monaco", {fontOp(4)}, courier},
      {"Geneva", {fontOp(3)}, helvetica},
      {"the system font", {fontOp(0)}, helvetica},
      {"an unknown number", {fontOp(1234)}, helvetica},
      {"named Times Roman", {fontNameOp(300, "Times Roman"), fontOp(300)}, times},
      {"named new york", {fontNameOp(301, "new york"), fontOp(301)}, times},
      {"named Courier New", {fontNameOp(302, "Courier New"), fontOp(302)}, courier},
      {"named Palatino", {fontNameOp(303, "Palatino"), fontOp(303)}, helvetica},
      {"a name given to a classic number", {fontNameOp(21, "Courier"), fontOp(21)}, courier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(glyph(c.state).rows, c.like.rows);
  }
}

// The Symbol font (number 23, or a font named Symbol) has its own
// encoding: a formula's q is theta and its m mu, drawn with a face that has
// them. Each character comes out as the glyph FreeType makes of its
// Unicode letter in DejaVu Serif, here by the text engine alone.
TEST(Text, TheSymbolFontDrawsItsOwnEncoding) {
  const struct {
    std::uint8_t c;
    std::uint32_t unicode;
  } letters[] = {{'q', 0x03B8}, {'m', 0x03BC}, {'a', 0x03B1}, {'S', 0x03A3}, {0xB6, 0x2202}, {0xE5, 0x2211},
                 {0xCE, 0x2208}, {'1', '1'}, {0x22, 0x2200}};
  for (const auto& l : letters) {
    EXPECT_EQ(textMacSymbol(l.c), l.unicode) << int(l.c);
  }
  TextEngine engine{};
  textBegin(
      &engine, {[](void*, std::size_t n) { return std::malloc(n); }, [](void*, void* p) { std::free(p); }, nullptr},
      [](void*, std::uint32_t family, std::uint32_t face) {
        const FontFile f = fontFile(family, face);
        return TextFontFile{f.data, static_cast<std::uint32_t>(f.bytes)};
      },
      nullptr);
  ASSERT_TRUE(textSelect(&engine, pictFontSymbol, 0, 30, 30, 0));
  for (const auto& state : {std::vector<Bytes>{fontOp(23)}, std::vector<Bytes>{fontNameOp(400, "Symbol"), fontOp(400)}}) {
    for (const std::uint8_t c : {std::uint8_t{'q'}, std::uint8_t{'m'}}) {
      SCOPED_TRACE(std::string(1, static_cast<char>(c)));
      std::vector<Bytes> parts = state;
      parts.push_back(sizeOp(30));
      parts.push_back(longText(40, 10, std::string(1, static_cast<char>(c))));
      const Ink drawn = drawnInk(60, 60, parts);
      TextGlyph g{};
      ASSERT_TRUE(textGlyph(&engine, textMacSymbol(c), &g));
      int set = 0;
      for (int y = 0; y < g.rows; ++y) {
        for (int x = 0; x < g.width; ++x) {
          const bool on = ((g.bits[y * g.pitch + x / 8] >> (7 - x % 8)) & 1) != 0;
          set += on ? 1 : 0;
          EXPECT_EQ(drawn.at(10 + g.left + x, 40 + g.top + y), on) << x << ", " << y;
        }
      }
      EXPECT_EQ(drawn.count, set);
    }
  }
  textClose(&engine);
}

// The faces: bold is heavier, italic leans right (its top further right
// than its foot), underline runs a pixel below the baseline under the whole
// text, outline leaves the inside of the strokes and draws around them.
TEST(Text, FacesChangeTheGlyphs) {
  const auto word = [](int bits, const std::string& text, int px) {
    return drawnInk(80, 160, {fontOp(21), sizeOp(px), faceOp(bits), longText(60, 10, text)});
  };
  const Ink plain = word(0, "Hello", 16);
  EXPECT_GT(word(1, "Hello", 16).count, plain.count + plain.count / 5);

  const Ink italic = word(2, "l", 40);
  const auto leftmost = [](const Ink& ink, int y) {
    return static_cast<int>(ink.rows[static_cast<std::size_t>(y)].find('#'));
  };
  EXPECT_GT(leftmost(italic, italic.top + 1), leftmost(italic, italic.bottom - 2) + 3);
  const Ink upright = word(0, "l", 40);
  EXPECT_EQ(leftmost(upright, upright.top + 1), leftmost(upright, upright.bottom - 2));

  const Ink underlined = word(4, "Hello", 16);
  const std::string& line = underlined.rows[61];
  EXPECT_EQ(plain.rows[61].find('#'), std::string::npos);
  EXPECT_EQ(static_cast<int>(std::count(line.begin(), line.end(), '#')), underlined.width());

  // The outlined stem of a tall l: black around it, white along its middle.
  const Ink outlined = word(8, "l", 60);
  const int y = (upright.top + upright.bottom) / 2;
  const Ink stem = word(0, "l", 60);
  const int stemLeft = leftmost(stem, y);
  const int stemRight = static_cast<int>(stem.rows[static_cast<std::size_t>(y)].rfind('#'));
  EXPECT_FALSE(outlined.at((stemLeft + stemRight) / 2, y));
  EXPECT_TRUE(outlined.at(stemLeft - 1, y));
  EXPECT_TRUE(outlined.at(stemRight + 1, y));
  EXPECT_GT(word(16, "l", 60).count, outlined.count); // the shadow adds to the outline
}

// Outlined and shadowed letters are hollow in the background colour, drawn
// over whatever lies beneath: on a black page in srcOr their halo is black
// on black, and exactly the plain glyphs' pixels come out white.
TEST(Text, OutlineAndShadowKeepTheirLettersOnBlack) {
  const Ink plain = drawnInk(40, 120, {fontOp(21), sizeOp(24), longText(30, 5, "Hello")});
  ASSERT_GT(plain.count, 50);
  for (const int face : {8, 16}) {
    SCOPED_TRACE(face);
    const Ink onBlack =
        drawnInk(40, 120, {words({0x31, 0, 0, 40, 120}), fontOp(21), sizeOp(24), faceOp(face), longText(30, 5, "Hello")});
    ASSERT_EQ(onBlack.rows.size(), plain.rows.size());
    for (std::size_t y = 0; y < plain.rows.size(); ++y) {
      for (std::size_t x = 0; x < plain.rows[y].size(); ++x) {
        ASSERT_EQ(onBlack.rows[y][x] == '.', plain.rows[y][x] == '#') << x << ", " << y;
      }
    }
  }
}

// Text modes combine glyphs with what is under them: srcXor twice leaves
// the page as it was; srcBic clears the glyphs out of a black rectangle.
TEST(Text, ModesCombineWithThePage) {
  const Ink twice = drawnInk(30, 60, {textModeOp(2), longText(20, 5, "Xor"), longText(20, 5, "Xor")});
  EXPECT_EQ(twice.count, 0);
  const Ink cut = drawnInk(30, 60, {words({0x31, 0, 0, 30, 60}), textModeOp(3), longText(20, 5, "Bic")});
  const Ink drawn = drawnInk(30, 60, {longText(20, 5, "Bic")});
  EXPECT_EQ(cut.count, 30 * 60 - drawn.count);
}

// Coloured text comes as direct colour, in the foreground colour.
TEST(Text, ColouredTextIsDirectColour) {
  const DecodeResult d =
      draw(20, 30, {vexlor::test::rgbColourOp(0x001A, 0xFF, 0x00, 0x00), longText(15, 2, "M")});
  ASSERT_EQ(d.status, pictOk);
  ASSERT_EQ(d.picture.kind, pictKindDirect);
  int red = 0;
  for (std::size_t i = 0; i + 2 < d.picture.rows.size(); i += 3) {
    const bool isRed = d.picture.rows[i] == 0xFF && d.picture.rows[i + 1] == 0 && d.picture.rows[i + 2] == 0;
    const bool isWhite = d.picture.rows[i] == 0xFF && d.picture.rows[i + 1] == 0xFF && d.picture.rows[i + 2] == 0xFF;
    red += isRed ? 1 : 0;
    EXPECT_TRUE(isRed || isWhite);
  }
  EXPECT_GT(red, 10);
}

// TextBegin's angle turns the text that follows, up to TextEnd, about the
// centre TextCenter gives: a row of m's turned a quarter clockwise is a
// column going down from its location, the letters' tops to the right.
TEST(Text, TextBeginTurnsTheText) {
  // TextBegin: justification, flip, the angle in degrees, line, comment.
  const Bytes begin = longComment(150, {0, 0, 0, 90, 0, 0});
  const Bytes centre = longComment(154, {0, 0, 0, 0, 0, 0, 0, 0}); // about the location itself
  const Bytes end = words({0xA0, 151});
  const Ink flat = drawnInk(80, 80, {sizeOp(12), longText(40, 40, "mmmm")});
  const Ink turned = drawnInk(80, 80, {begin, centre, sizeOp(12), longText(40, 40, "mmmm"), end});
  const Ink after = drawnInk(80, 80, {begin, centre, end, sizeOp(12), longText(40, 40, "mmmm")});
  EXPECT_GT(flat.width(), 2 * flat.height());
  EXPECT_GT(turned.height(), 2 * turned.width());
  EXPECT_GE(turned.top, 38);
  EXPECT_GE(turned.left, 39);
  EXPECT_LE(turned.left, 43);
  EXPECT_EQ(after.rows, flat.rows);
}

// Without fonts lent to the run, text is refused with its reason.
TEST(Text, WithoutFontsTextIsRefused) {
  DecodeOptions options;
  options.fonts = false;
  EXPECT_EQ(draw(20, 20, {longText(10, 0, "x")}, options).status, pictErrText);
  EXPECT_EQ(draw(20, 20, {longText(10, 0, "x")}).status, pictOk);
}

} // namespace

namespace {

// Every allocation FreeType asks for failing in turn: the run fails, or
// it delivers the picture of the clean run; nothing stays allocated.
TEST(Text, EachFailingAllocationFailsTheRun) {
  vexlor::test::expectEachFailingAllocationFailsTheRun(vexlor::test::drawingSheets()[2].pict, 20);
}

} // namespace
