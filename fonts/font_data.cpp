// The faces linked in by font_data.s (made by fonts/CMakeLists.txt).
#include "fonts/font_data.h"

#include <cstdint>

namespace {
constexpr unsigned fontFamilies = 4;
constexpr unsigned fontFaces = 4;
} // namespace

// Hidden, as the assembler declares them: the code reaches them relative to
// itself, with no GOT entry, in a shared object as in a program. Each extent
// is a face's offset from vexlor_fonts and its length.
extern "C" {
__attribute__((visibility("hidden"))) extern const unsigned char vexlor_fonts[];
__attribute__((visibility("hidden"))) extern const std::uint32_t vexlor_font_extents[fontFamilies * fontFaces][2];
}

FontFile fontFile(unsigned family, unsigned face) {
  if (family >= fontFamilies || face >= fontFaces) {
    return {nullptr, 0};
  }
  const std::uint32_t* extent = vexlor_font_extents[family * fontFaces + face];
  return {vexlor_fonts + extent[0], extent[1]};
}
