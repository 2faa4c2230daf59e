#include "text/typeface.h"

#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_GLYPH_H
#include FT_TRIGONOMETRY_H

namespace {

// FreeType's memory record, with what a reallocation must know.
//
// FreeType goes on without some of what it cannot allocate (a table it can
// do without, say), and then draws other glyphs; and in places it goes on
// after an allocation it cannot do without has failed (its execution
// context for hinting, in this version), to fall over a null pointer. So
// the first allocation that fails fails the engine, and what FreeType asks
// for after it, to the end of that call, comes from a reserve taken when
// the engine started; the caller is told of the failure and calls no more
// but to close.
constexpr std::size_t kReserveBytes = 256 * 1024;

struct Memory {
  FT_MemoryRec_ record;
  TextAllocator allocator;
  bool failed;
  std::size_t reserveUsed;
  std::uint8_t reserve[kReserveBytes];
};

void* ftAlloc(FT_Memory memory, long bytes) {
  auto* m = static_cast<Memory*>(memory->user);
  if (bytes <= 0) {
    return nullptr;
  }
  const auto want = static_cast<std::size_t>(bytes);
  if (!m->failed) {
    if (void* block = m->allocator.alloc(m->allocator.context, want); block != nullptr) {
      return block;
    }
    m->failed = true;
  }
  // Blocks on 16-byte addresses, whatever the reserve's own.
  const auto at = reinterpret_cast<std::uintptr_t>(m->reserve + m->reserveUsed);
  const std::size_t skip = (16 - at % 16) % 16;
  if (want > kReserveBytes - m->reserveUsed || skip > kReserveBytes - m->reserveUsed - want) {
    return nullptr;
  }
  void* block = m->reserve + m->reserveUsed + skip;
  m->reserveUsed += skip + want;
  return block;
}

bool inReserve(const Memory* m, const void* block) {
  const auto* p = static_cast<const std::uint8_t*>(block);
  return p >= m->reserve && p < m->reserve + kReserveBytes;
}

void ftFree(FT_Memory memory, void* block) {
  const auto* m = static_cast<const Memory*>(memory->user);
  if (block != nullptr && !inReserve(m, block)) {
    m->allocator.release(m->allocator.context, block);
  }
}

// The allocator has no reallocation of its own: a new block, the old bytes
// copied, the old block freed. FreeType gives the old size.
void* ftRealloc(FT_Memory memory, long current, long wanted, void* block) {
  void* grown = ftAlloc(memory, wanted);
  if (grown == nullptr) {
    return nullptr;
  }
  if (block != nullptr) {
    std::memcpy(grown, block, static_cast<std::size_t>(current < wanted ? current : wanted));
    ftFree(memory, block);
  }
  return grown;
}

bool failed(const TextEngine* e) { return e->memory != nullptr && static_cast<const Memory*>(e->memory)->failed; }

bool startLibrary(TextEngine* e) {
  if (e->library != nullptr) {
    return true;
  }
  if (e->memory != nullptr) {
    return false; // FreeType failed to start once already
  }
  auto* m = static_cast<Memory*>(e->allocator.alloc(e->allocator.context, sizeof(Memory)));
  if (m == nullptr) {
    return false;
  }
  m->allocator = e->allocator;
  m->failed = false;
  m->reserveUsed = 0;
  m->record.user = m;
  m->record.alloc = ftAlloc;
  m->record.free = ftFree;
  m->record.realloc = ftRealloc;
  e->memory = m;
  FT_Library library = nullptr;
  if (FT_New_Library(&m->record, &library) != 0) {
    return false;
  }
  FT_Add_Default_Modules(library);
  e->library = library;
  return true;
}

FT_Face openFace(TextEngine* e, std::uint32_t family, std::uint32_t face) {
  void*& slot = e->faces[family * kTextFaces + face];
  if (slot != nullptr) {
    return static_cast<FT_Face>(slot);
  }
  const TextFontFile file = e->source(e->sourceContext, family, face);
  if (file.data == nullptr || file.bytes == 0) {
    return nullptr;
  }
  FT_Face opened = nullptr;
  if (FT_New_Memory_Face(static_cast<FT_Library>(e->library), file.data, static_cast<FT_Long>(file.bytes), 0,
                         &opened) != 0) {
    return nullptr;
  }
  slot = opened;
  return opened;
}

// tan 12 degrees, 16.16: an oblique face's slant.
constexpr FT_Fixed kSlant = 0x366A;

} // namespace

void textBegin(TextEngine* e, const TextAllocator& allocator, TextFontSource source, void* context) {
  std::memset(e, 0, sizeof *e);
  e->allocator = allocator;
  e->source = source;
  e->sourceContext = context;
}

bool textSelect(TextEngine* e, std::uint32_t family, std::uint32_t face, std::int32_t width, std::int32_t height,
                std::int32_t degrees) {
  e->face = nullptr;
  if (failed(e) || family >= kTextFamilies || face >= kTextFaces || width < 1 || height < 1 || width > kTextMaxPixels ||
      height > kTextMaxPixels || !startLibrary(e)) {
    return false;
  }
  FT_Face f = openFace(e, family, face);
  e->emboldened = e->slanted = false;
  if (f == nullptr && face != 0) {
    f = openFace(e, family, 0);
    e->emboldened = (face & textBold) != 0;
    e->slanted = (face & textItalic) != 0;
  }
  if (f == nullptr || FT_Set_Pixel_Sizes(f, static_cast<FT_UInt>(width), static_cast<FT_UInt>(height)) != 0) {
    return false;
  }
  // FreeType's y grows upwards: a turn clockwise on the page is one the
  // other way in its coordinates. The slant leans the tops right, as an
  // oblique face does (12 degrees).
  FT_Matrix m{0x10000, 0, 0, 0x10000};
  if (e->slanted) {
    m.xy = kSlant;
  }
  if (degrees % 360 != 0) {
    const TextTurn t = textTurn(degrees);
    FT_Matrix turn{t.cosine, t.sine, -t.sine, t.cosine};
    FT_Matrix_Multiply(&turn, &m);
  }
  FT_Set_Transform(f, &m, nullptr);
  e->face = f;
  return !failed(e);
}

TextMetrics textMetrics(const TextEngine* e) {
  const auto* f = static_cast<const FT_FaceRec_*>(e->face);
  if (f == nullptr || f->size == nullptr) {
    return {0, 0};
  }
  const FT_Size_Metrics& m = f->size->metrics;
  return {static_cast<std::int32_t>((m.ascender + 32) >> 6), static_cast<std::int32_t>((-m.descender + 32) >> 6)};
}

bool textGlyph(TextEngine* e, std::uint32_t unicode, TextGlyph* g) {
  auto* f = static_cast<FT_Face>(e->face);
  if (f == nullptr || failed(e)) {
    return false;
  }
  const FT_UInt index = FT_Get_Char_Index(f, unicode);
  if (FT_Load_Glyph(f, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) {
    return false;
  }
  FT_GlyphSlot slot = f->glyph;
  if (e->emboldened && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // A stroke of about a twenty-fourth of the em, at least one pixel, as
    // QuickDraw's bold widened each stroke by a pixel.
    const FT_Pos strength = f->size->metrics.x_ppem * 64 / 24 > 64 ? f->size->metrics.x_ppem * 64 / 24 : 64;
    FT_Outline_EmboldenXY(&slot->outline, strength, 0);
    slot->advance.x += strength;
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
    return false;
  }
  g->bits = slot->bitmap.buffer;
  g->pitch = slot->bitmap.pitch;
  g->width = static_cast<std::int32_t>(slot->bitmap.width);
  g->rows = static_cast<std::int32_t>(slot->bitmap.rows);
  g->left = slot->bitmap_left;
  g->top = -slot->bitmap_top;
  g->advanceX = static_cast<std::int32_t>(slot->advance.x);
  g->advanceY = static_cast<std::int32_t>(-slot->advance.y);
  return g->pitch >= 0 && !failed(e);
}

TextTurn textTurn(std::int32_t degrees) {
  const FT_Angle angle = static_cast<FT_Angle>(degrees % 360) * 0x10000L;
  return {static_cast<std::int32_t>(FT_Cos(angle)), static_cast<std::int32_t>(FT_Sin(angle))};
}

std::uint32_t textMacRoman(std::uint8_t c) {
  // 0x80 to 0xFF; the currency sign at 0xDB, as the Mac had it before the
  // euro took its place.
  static constexpr std::uint16_t kHigh[128] = {
      0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
      0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
      0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
      0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
      0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
      0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
      0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
      0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
      0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
      0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
  };
  return c < 0x80 ? c : kHigh[c - 0x80];
}

std::uint32_t textMacSymbol(std::uint8_t c) {
  // 0x20 to 0xFF. 0x60, the radical's extender, as an overline; 0x80 to
  // 0x9F and 0xFF are empty in the font.
  static constexpr std::uint16_t kSymbol[224] = {
      0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220D, 0x0028, 0x0029, 0x2217, 0x002B,
      0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
      0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7,
      0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
      0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B,
      0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
      0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
      0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x0020,
      0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020,
      0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020,
      0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x20AC, 0x03D2, 0x2032, 0x2264,
      0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
      0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248,
      0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
      0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9,
      0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
      0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3,
      0x23A7, 0x23A8, 0x23A9, 0x23AA, 0xF8FF, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
      0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0x0020,
  };
  return c < 0x20 ? c : kSymbol[c - 0x20];
}

void textClose(TextEngine* e) {
  for (void*& face : e->faces) {
    if (face != nullptr) {
      FT_Done_Face(static_cast<FT_Face>(face));
      face = nullptr;
    }
  }
  if (e->library != nullptr) {
    FT_Done_Library(static_cast<FT_Library>(e->library));
    e->library = nullptr;
  }
  if (e->memory != nullptr) {
    e->allocator.release(e->allocator.context, e->memory);
    e->memory = nullptr;
  }
  e->face = nullptr;
}
