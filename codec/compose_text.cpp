// The painter's text: each character's glyph made at the pen through
// text/, with QuickDraw's spacing (ChExtra, SpExtra, condense and extend),
// its outlined or shadowed halo, and the underline.
#include <algorithm>
#include <cstring>

#include "codec/compose_draw.h"

namespace codec {
// Text: each character's glyph at the pen, in the text mode and the
// foreground colour, the pen moved by its advance and the extra spacing.
PictStatus DrawPainter::text(const PictTextOp& t, const PictWalkState& st, std::int32_t* advance) {
  *advance = 0;
  if (!fontsLent(b_)) {
    return pictErrText;
  }
  const TextStyle style = textStyleOf(st);
  const std::int32_t degrees = st.rotated ? st.angle : 0;
  if (!textSelect(&text_, style.family, style.face, style.width, style.height, degrees)) {
    return pictErrStream;
  }
  // The pen in 1/64 pixel, in the canvas's coordinates. A rotated text's
  // start turns about its centre with it.
  std::int64_t x = std::int64_t{t.h - st.originH} * 64;
  std::int64_t y = std::int64_t{t.v - st.originV} * 64;
  const TextTurn turn = textTurn(degrees);
  if (degrees != 0) {
    // From 16.16 to 1/64 pixel.
    const std::int64_t ch = st.centreH / 1024;
    const std::int64_t cv = st.centreV / 1024;
    x += ch - ((ch * turn.cosine - cv * turn.sine) >> 16);
    y += cv - ((ch * turn.sine + cv * turn.cosine) >> 16);
  }
  const std::int64_t startX = x;
  // Condense and extend take a pixel from each character or give one;
  // ChExtra is 4.12, SpExtra 16.16.
  std::int64_t extra = st.chExtra / 64;
  extra += (st.face & pictFaceCondense) != 0 ? -64 : 0;
  extra += (st.face & pictFaceExtend) != 0 ? 64 : 0;
  const std::int64_t spaceExtra = st.spExtra / 1024;
  const std::uint32_t halo = (st.face & (pictFaceOutline | pictFaceShadow)) == 0 ? 0
                             : (st.face & pictFaceShadow) != 0                 ? 2
                                                                               : 1;
  const std::uint16_t mode = textModeOf(st);
  for (std::uint32_t i = 0; i < t.count; ++i) {
    const std::uint8_t c = t.chars[i];
    TextGlyph g{};
    if (c < 0x20) {
      continue; // control characters draw nothing and do not move the pen
    }
    // A character the font lacks draws its missing glyph: a glyph that
    // cannot be made is FreeType failing, memory most likely.
    if (!charge(kGlyphPixelWork * static_cast<std::uint64_t>(style.width) * static_cast<std::uint64_t>(style.height)) ||
        !textGlyph(&text_, style.family == pictFontSymbol ? textMacSymbol(c) : textMacRoman(c), &g)) {
      return pictErrStream;
    }
    const auto px = static_cast<std::int32_t>((x + 32) >> 6);
    const auto py = static_cast<std::int32_t>((y + 32) >> 6);
    if (const PictStatus status = glyph(g, px + g.left, py + g.top, halo, mode, st); status != pictOk) {
      return status;
    }
    const std::int64_t step = extra + (c == ' ' ? spaceExtra : 0);
    x += g.advanceX + ((step * turn.cosine) >> 16);
    y += g.advanceY + ((step * turn.sine) >> 16);
  }
  if ((st.face & pictFaceUnderline) != 0 && degrees == 0) {
    underline(startX, x, t.v - st.originV, style.height, mode, st);
  }
  *advance = static_cast<std::int32_t>((x - startX + 32) >> 6);
  return pictOk;
}

TextFontFile DrawPainter::fontOf(void* context, std::uint32_t family, std::uint32_t face) {
  auto* b = static_cast<PictDecodeBlock*>(context);
  std::uint32_t bytes = 0;
  const std::uint8_t* data = b->font(b, family, face, &bytes);
  return {data, data != nullptr ? bytes : 0};
}

// A glyph's rows at (left, top) of the canvas's coordinates. With a halo
// (outline 1, shadow 2) the glyph grown by a pixel each way (the shadow's
// a pixel further to the lower right) is drawn in the text's mode, then
// the glyph's own shape in the background colour over it: QuickDraw's
// outlined and shadowed letters are hollow, their inside the background
// whatever lies beneath, so white-on-black labels keep their letters.
PictStatus DrawPainter::glyph(const TextGlyph& g, std::int32_t left, std::int32_t top, std::uint32_t halo, std::uint16_t mode,
                              const PictWalkState& st) {
  const auto grow = static_cast<std::int32_t>(halo);
  const std::int32_t width = g.width + (halo != 0 ? 1 + grow : 0);
  const std::int32_t rows = g.rows + (halo != 0 ? 1 + grow : 0);
  if (g.width <= 0 || g.rows <= 0 || width > kGlyphRowPixels) {
    return pictOk;
  }
  const auto glyphBytes = static_cast<std::size_t>(g.width + 7) / 8;
  const auto glyphRow = [&g](std::int32_t r) { return g.bits + static_cast<std::size_t>(r) * static_cast<std::size_t>(g.pitch); };
  CanvasSourceRow row{};
  row.form = CanvasSourceForm::bits;
  row.pixels = static_cast<std::uint32_t>(g.width);
  if (halo != 0) {
    const std::int32_t x0 = left - 1;
    const std::int32_t y0 = top - 1;
    Places grown = begin(PictRect{0, 0, rows, width}, CanvasRect{y0, x0, y0 + rows, x0 + width}, mode, st, nullptr);
    row.row = glyphRow_.data();
    row.pixels = static_cast<std::uint32_t>(width);
    const auto rowBytes = static_cast<std::size_t>(width + 7) / 8;
    for (std::int32_t r = 0; r < rows; ++r) {
      // Output pixel (c, r) is set where glyph pixel (c - 1 - dx, r - 1 - dy)
      // is, for dx and dy from -1 to grow: each glyph row ORed in at each
      // shift, a byte at a time.
      std::memset(glyphRow_.data(), 0, rowBytes + 1);
      for (std::int32_t dy = -1; dy <= grow; ++dy) {
        const std::int32_t sr = r - 1 - dy;
        if (sr < 0 || sr >= g.rows) {
          continue;
        }
        const std::uint8_t* bits = glyphRow(sr);
        for (std::int32_t shift = 0; shift <= 1 + grow; ++shift) {
          for (std::size_t i = 0; i < glyphBytes; ++i) {
            // The pad bits past the glyph's width are not its pixels.
            const std::uint8_t last = i + 1 == glyphBytes && (g.width & 7) != 0
                                          ? static_cast<std::uint8_t>(0xFF00u >> (g.width & 7))
                                          : std::uint8_t{0xFF};
            const std::uint32_t v = static_cast<std::uint32_t>(bits[i] & last) << (8 - shift);
            glyphRow_[i] = static_cast<std::uint8_t>(glyphRow_[i] | (v >> 8));
            glyphRow_[i + 1] = static_cast<std::uint8_t>(glyphRow_[i + 1] | (v & 0xFF));
          }
        }
      }
      if (!paint(grown, row, r)) {
        return pictErrStream;
      }
    }
    row.pixels = static_cast<std::uint32_t>(g.width);
    mode = canvasSrcBic;
  }
  Places places = begin(PictRect{0, 0, g.rows, g.width}, CanvasRect{top, left, top + g.rows, left + g.width}, mode,
                        st, nullptr);
  for (std::int32_t r = 0; r < g.rows; ++r) {
    row.row = glyphRow(r);
    if (!paint(places, row, r)) {
      return pictErrStream;
    }
  }
  return pictOk;
}

// The underline: a line a pixel below the baseline from the text's start
// to its end, thicker for larger text.
void DrawPainter::underline(std::int64_t fromX, std::int64_t toX, std::int32_t baseline, std::int32_t em, std::uint16_t mode,
                            const PictWalkState& st) {
  static constexpr std::uint8_t kSet[1] = {0x80};
  const auto from = static_cast<std::int32_t>((fromX + 32) >> 6);
  const auto to = static_cast<std::int32_t>((toX + 32) >> 6);
  if (to <= from) {
    return;
  }
  const std::int32_t thickness = std::max(1, em / 12);
  CanvasSourceRow row{};
  row.form = CanvasSourceForm::bits;
  row.row = kSet;
  row.pixels = 1;
  Places places = begin(PictRect{0, 0, 1, 1}, CanvasRect{baseline + 1, from, baseline + 1 + thickness, to}, mode,
                        st, nullptr);
  static_cast<void>(paint(places, row, 0)); // a stop or the budget ends the walk at its next row
}

} // namespace codec
