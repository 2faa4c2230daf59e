// The embedded faces, read by FreeType as text drawing reads them: each is
// the Liberation or DejaVu family and style it stands for, and is there to
// its last glyph (a face cut short still opens, but fails there).
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "fonts/font_data.h"

namespace {

struct Face {
  unsigned family;
  unsigned face;
  const char* familyName;
};

const Face faces[] = {
    {fontSerif, 0, "Liberation Serif"},
    {fontSerif, fontBold, "Liberation Serif"},
    {fontSerif, fontItalic, "Liberation Serif"},
    {fontSerif, fontBold | fontItalic, "Liberation Serif"},
    {fontSans, 0, "Liberation Sans"},
    {fontSans, fontBold, "Liberation Sans"},
    {fontSans, fontItalic, "Liberation Sans"},
    {fontSans, fontBold | fontItalic, "Liberation Sans"},
    {fontMono, 0, "Liberation Mono"},
    {fontMono, fontBold, "Liberation Mono"},
    {fontMono, fontItalic, "Liberation Mono"},
    {fontMono, fontBold | fontItalic, "Liberation Mono"},
    {fontSymbol, 0, "DejaVu Serif"},
    {fontSymbol, fontBold, "DejaVu Serif"},
    {fontSymbol, fontItalic, "DejaVu Serif"},
    {fontSymbol, fontBold | fontItalic, "DejaVu Serif"},
};

TEST(FontData, EveryFaceIsItsFaceWhole) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const Face& want : faces) {
    SCOPED_TRACE(std::string(want.familyName) + " face " + std::to_string(want.face));
    const FontFile file = fontFile(want.family, want.face);
    ASSERT_NE(file.data, nullptr);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, file.data, static_cast<FT_Long>(file.bytes), 0, &face), 0);
    EXPECT_STREQ(face->family_name, want.familyName);
    EXPECT_EQ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0, (want.face & fontBold) != 0);
    EXPECT_EQ((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0, (want.face & fontItalic) != 0);
    EXPECT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(face->num_glyphs - 1), FT_LOAD_NO_SCALE), 0);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
}

TEST(FontData, NoFaceBeyondTheSixteen) {
  const struct {
    unsigned family;
    unsigned face;
  } beyond[] = {{fontSymbol + 1, 0}, {fontSans, (fontBold | fontItalic) + 1}};
  for (const auto& at : beyond) {
    const FontFile none = fontFile(at.family, at.face);
    EXPECT_EQ(none.data, nullptr) << at.family << " " << at.face;
    EXPECT_EQ(none.bytes, 0u) << at.family << " " << at.face;
  }
}

} // namespace
