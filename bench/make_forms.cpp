// Writes one small picture of each PICT form the reader knows, for
// bench/breadth: the pictures come from the test picture builder
// (tests/support/pictures.h) and its composed-picture builder
// (tests/support/composed.h), never from our writer, each with its own
// source pixels, so that every reader's output can be held against what the
// picture holds. A composed picture's pixels are drawn here from its
// records' source pixels by the rules QuickDraw draws by, without the
// reader; its JPEG strips are libjpeg's own decode. The QuickTime records of
// the other codecs hold data written here from the codecs' published
// layouts (raw rows, a DIB's), by libpng's and by libtiff's own writers.
//
//   vexlor_bench_forms DIR
//
// Files: DIR/<name>.pct, DIR/<name>.ppm (the pixels a reader must show, P6),
// and DIR/forms.tsv, a line per picture: name, "picture", "refuse" or
// "drawing", and the form's description for the table. A picture to refuse
// gets a .ppm too: the raster it carries, so that a reader that opens it
// anyway can be told apart (the QuickTime placeholder is all black).
//
// The drawings (lines, shapes, regions, text, colour patterns, a version 1
// picture) are opcodes written byte by byte as the tests write them. They
// get no .ppm: their pixels depend on how a reader rasterises edges and
// glyphs, which the maker cannot settle without a rasteriser of its own, so
// breadth holds the peers' readings of them against ours, as for the real
// files.
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include "support/composed.h"
#include "support/drawings.h"
#include "support/jpeg_pictures.h"
#include "support/pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vexlor::test::buildPict;
using vexlor::test::BuiltPict;
using vexlor::test::Composed;
using vexlor::test::Content;
using vexlor::test::PictForm;
using vexlor::test::PictOp;
using vexlor::test::PictParams;
using vexlor::test::Placed;
using vexlor::test::Rect16;

constexpr std::uint32_t kSeed = 23;

struct Form {
  std::string name;
  std::string label;
  bool refuse = false;
  bool drawing = false; // no pixels of its own: no .ppm
  Bytes pict;
  Bytes rgb; // red, green, blue per pixel, top row first
  std::int32_t width = 0;
  std::int32_t height = 0;
};

bool otherForm(PictForm f) {
  return f == PictForm::indexed2 || f == PictForm::indexed4 || f == PictForm::direct16 ||
         f == PictForm::direct32a || f == PictForm::xrgb || f == PictForm::rgb;
}

// Fills in the rows and the colour table, and returns the colours of the
// pixels: a BitMap's set bits are black, indices take their table entry,
// direct colour is itself.
Bytes fillPixels(PictParams& s, std::uint32_t seed = kSeed) {
  s.planes = vexlor::test::makePlanes(kSeed);
  const auto w = static_cast<std::size_t>(s.width);
  const auto colour = [&](Bytes& out, std::size_t index) {
    for (std::size_t k = 0; k < 3; ++k) {
      out.push_back(s.planes[256 * k + index]);
    }
  };
  Bytes rgb;
  if (otherForm(s.form)) {
    const Bytes px = vexlor::test::makeSourcePixels(s, Content::natural, seed);
    s.rows = vexlor::test::storeRows(s, px);
    const bool indexed = s.form == PictForm::indexed2 || s.form == PictForm::indexed4;
    for (const Bytes& row : vexlor::test::hostRowsOf(s, px)) {
      for (std::size_t x = 0; x < w; ++x) {
        if (indexed) {
          colour(rgb, row[x]);
        } else {
          rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        }
      }
    }
    return rgb;
  }
  s.rows = vexlor::test::makeRows(s, Content::natural, seed);
  const std::size_t rowBytes = vexlor::test::paramsRowBytes(s);
  for (std::int32_t y = 0; y < s.height; ++y) {
    const std::uint8_t* row = s.rows.data() + rowBytes * static_cast<std::size_t>(y);
    for (std::size_t x = 0; x < w; ++x) {
      if (s.form == PictForm::direct) {
        rgb.insert(rgb.end(), {row[x], row[w + x], row[2 * w + x]});
      } else if (s.form == PictForm::indexed) {
        colour(rgb, row[x]);
      } else {
        const std::uint8_t v = (row[x / 8] & (0x80u >> (x % 8))) != 0 ? 0 : 255;
        rgb.insert(rgb.end(), {v, v, v});
      }
    }
  }
  return rgb;
}

// The form's name, description and pixels; the rows and colour table go
// into s.
Form start(std::string name, std::string label, PictParams& s) {
  Form f;
  f.name = std::move(name);
  f.label = std::move(label);
  f.rgb = fillPixels(s);
  f.width = s.width;
  f.height = s.height;
  return f;
}

Form form(std::string name, std::string label, PictParams s) {
  Form f = start(std::move(name), std::move(label), s);
  BuiltPict built = buildPict(s);
  // Every opcode stands on an even offset from picSize: the second band's
  // record gets a pad byte ahead of it when the rows before it end odd.
  if (built.at.bands.size() == 2 && ((built.at.bands[1] - pict::kPicSizeOffset) & 1) != 0) {
    s.bandPad = true;
    built = buildPict(s);
  }
  f.pict = built.bytes;
  return f;
}

PictParams twoBands(PictParams s) {
  s.bandRows = {2, s.height - 2};
  return s;
}

// Direct colour (three planes) with its rows framed as QuickDraw frames
// them, which the builder does not do at every width: a PixMap rowBytes
// field under 8 (one pixel) stores each row as a 4-byte pixel without a
// count, a field past 250 gives each packed row a word count. The builder's
// header, these rows, then the end.
Form quickDrawDirect(std::string name, std::string label, std::int32_t width, std::int32_t height) {
  PictParams s = vexlor::test::pictParams(pictKindDirect, width, height);
  Form f = start(std::move(name), std::move(label), s);
  const BuiltPict built = buildPict(s);
  Bytes out(built.bytes.begin(), built.bytes.begin() + static_cast<std::ptrdiff_t>(built.at.firstRow));
  const auto w = static_cast<std::size_t>(width);
  const std::size_t field = 4 * w;
  for (std::size_t at = 0; at < s.rows.size(); at += 3 * w) {
    const std::uint8_t* row = s.rows.data() + at;
    if (field < 8) {
      out.insert(out.end(), {0, row[0], row[1], row[2]});
      continue;
    }
    const Bytes packed = vexlor::test::referencePack(row, 3 * w);
    if (field > 250) {
      out.push_back(static_cast<std::uint8_t>(packed.size() >> 8));
    }
    out.push_back(static_cast<std::uint8_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  if (((out.size() - pict::kPicSizeOffset) & 1) != 0) {
    out.push_back(0);
  }
  out.insert(out.end(), {0x00, 0xFF});
  f.pict = out;
  return f;
}

template <typename Edit> PictParams edited(PictParams s, Edit edit) {
  edit(s);
  return s;
}

std::vector<Form> forms() {
  using F = PictForm;
  const auto base = [](std::uint8_t kind, int w, int h) { return vexlor::test::pictParams(kind, w, h); };
  const auto other = [](F f, int w, int h) { return vexlor::test::otherParams(f, w, h); };
  const auto packType = [](std::uint16_t t) { return [t](PictParams& s) { s.packType = t; }; };
  const auto region = [](PictParams& s) { s.region = true; };
  // What a Mac program writes ahead of its pixels: DefHilite, a comment,
  // pen, text and colour state, a long comment of odd length with its pad
  // byte, and no Clip region.
  const auto macPrelude = [](PictParams& s) {
    s.ops = {PictOp::defHilite, PictOp::shortComment, PictOp::raw};
    s.rawOps = {0x00, 0x03, 0x00, 0x15, 0x00, 0x0D, 0x00, 0x0C, 0x00, 0x04, 0x01, 0x00, 0x00, 0x05,
                0x00, 0x01, 0x00, 0x07, 0x00, 0x01, 0x00, 0x01, 0x00, 0x08, 0x00, 0x08, 0x00, 0x09,
                0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0x00, 0x1A, 0, 0, 0, 0, 0, 0,
                0x00, 0x1B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0C, 0, 0, 0, 0,
                0x00, 0xA1, 0x00, 0x64, 0x00, 0x07, 1, 2, 3, 4, 5, 6, 7, 0x00};
  };
  const auto prelude = [](Bytes ops) {
    return [ops](PictParams& s) {
      s.ops = {PictOp::raw, PictOp::clip};
      s.rawOps = ops;
    };
  };

  std::vector<Form> out = {
      form("bitmap-unpacked", "1-bit BitMap, BitsRect, rows unpacked (40 × 3)", base(pictKindBilevel, 40, 3)),
      form("bitmap-packed", "1-bit BitMap, PackBitsRect (96 × 3)", base(pictKindBilevel, 96, 3)),
      form("indexed-unpacked", "8-bit indexed, rows unpacked (6 × 3)", base(pictKindIndexed, 6, 3)),
      form("indexed-byte-counts", "8-bit indexed, one-byte counts (40 × 3)", base(pictKindIndexed, 40, 3)),
      form("indexed-word-counts", "8-bit indexed, word counts (300 × 2)", base(pictKindIndexed, 300, 2)),
      form("index2", "2-bit indexed PixMap (40 × 3)", other(F::indexed2, 40, 3)),
      form("index4", "4-bit indexed PixMap (40 × 3)", other(F::indexed4, 40, 3)),
      form("rgb555-1", "16-bit x-R5-G5-B5, 1 pixel wide, unpacked (1 × 3)", other(F::direct16, 1, 3)),
      form("rgb555-3", "16-bit x-R5-G5-B5, 3 pixels wide, unpacked (3 × 3)", other(F::direct16, 3, 3)),
      form("rgb555-packtype0", "16-bit x-R5-G5-B5, packType 0 (30 × 3)",
           edited(other(F::direct16, 30, 3), packType(0))),
      form("rgb555-packtype1", "16-bit x-R5-G5-B5, packType 1 (50 × 3)",
           edited(other(F::direct16, 50, 3), packType(1))),
      form("rgb555-packtype3", "16-bit x-R5-G5-B5, packType 3 (77 × 3)", other(F::direct16, 77, 3)),
      quickDrawDirect("direct-1", "32-bit direct, packType 4, 1 pixel wide, rows uncounted (1 × 3)", 1, 3),
      quickDrawDirect("direct-70", "32-bit direct, packType 4, word counts (70 × 3)", 70, 3),
      quickDrawDirect("direct-200", "32-bit direct, packType 4 (200 × 2)", 200, 2),
      form("argb-50", "32-bit with alpha plane, cmpCount 4 (50 × 3)", other(F::direct32a, 50, 3)),
      form("argb-70", "32-bit with alpha plane, cmpCount 4, word counts (70 × 3)", other(F::direct32a, 70, 3)),
      form("xrgb", "32-bit xRGB, packType 1 (33 × 3)", other(F::xrgb, 33, 3)),
      form("rgb", "24-bit RGB, packType 2 (33 × 3)", other(F::rgb, 33, 3)),
      form("packbitsrgn", "PackBitsRgn 0x0099, 8-bit indexed (40 × 3)", edited(base(pictKindIndexed, 40, 3), region)),
      form("directbitsrgn", "DirectBitsRgn 0x009B (20 × 3)", edited(base(pictKindDirect, 20, 3), region)),
      form("indexed-state-opcodes", "8-bit indexed behind state opcodes and comments, no Clip (37 × 3)",
           edited(base(pictKindIndexed, 37, 3), macPrelude)),
      form("direct-state-opcodes", "32-bit direct behind state opcodes and comments, no Clip (37 × 3)",
           edited(base(pictKindDirect, 37, 3), macPrelude)),
      form("direct-no-clip", "32-bit direct, no Clip region (20 × 3)",
           edited(base(pictKindDirect, 20, 3), [](PictParams& s) { s.ops = {}; })),
      form("indexed-bands", "8-bit indexed in two bands (40 × 5)", twoBands(base(pictKindIndexed, 40, 5))),
      form("direct-bands", "32-bit direct in two bands (20 × 5)", twoBands(base(pictKindDirect, 20, 5))),
  };
  // Text (DHText, one character, its baseline at the frame's top) ahead of
  // the pixels, which cover it: the raster. To be refused: a
  // CompressedQuickTime record (8 bytes of data) ahead of the placeholder
  // raster a writer puts after it, all black.
  out.push_back(form("text-first", "text (DHText 0x0029) ahead of the pixels that cover it (16 × 4)",
                     edited(base(pictKindDirect, 16, 4), prelude({0x00, 0x29, 10, 1, 'x', 0}))));
  PictParams qt = edited(base(pictKindDirect, 16, 4),
                         prelude({0x82, 0x00, 0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}));
  Form quickTime = start("quicktime-placeholder",
                         "refuse: CompressedQuickTime 0x8200 ahead of an all-black placeholder (16 × 4)", qt);
  qt.rows.clear(); // the builder's default rows: zeros, black
  quickTime.pict = buildPict(qt).bytes;
  quickTime.rgb.assign(quickTime.rgb.size(), 0);
  quickTime.refuse = true;
  out.push_back(quickTime);
  return out;
}

// Composed pictures: several records, or one placed, cropped, stretched or
// clipped, as Mac programs write them. Their pixels are drawn here on a
// white frame, QuickDraw's background, from each record's source pixels.

Rect16 r16(int top, int left, int bottom, int right) {
  return {static_cast<std::int16_t>(top), static_cast<std::int16_t>(left), static_cast<std::int16_t>(bottom),
          static_cast<std::int16_t>(right)};
}

// A record's pixels as colours, top row first, and the picture point of
// its top-left pixel.
struct Source {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t top = 0;
  std::int32_t left = 0;
  Bytes rgb;
};

// The record's rows and colour table go into s.
Source source(PictParams& s, std::uint32_t seed) {
  Source px;
  px.width = s.width;
  px.height = s.height;
  px.rgb = fillPixels(s, seed);
  return px;
}

struct Canvas {
  Rect16 frame;
  Bytes rgb;
  explicit Canvas(const Rect16& f)
      : frame(f), rgb(static_cast<std::size_t>(f.right - f.left) * static_cast<std::size_t>(f.bottom - f.top) * 3,
                      255) {}
  std::int32_t width() const { return frame.right - frame.left; }
  std::int32_t height() const { return frame.bottom - frame.top; }
};

// The picture points a record may touch: its Clip and mask regions.
using Shape = std::function<bool(std::int32_t y, std::int32_t x)>;

bool everywhere(std::int32_t, std::int32_t) { return true; }

enum class Mode {
  copy,    // srcCopy, ditherCopy
  orBlack, // srcOr of a 1-bit source: its black pixels paint, its white ones leave what is there
};

// CopyBits, worked out apart from the reader: each dstRect pixel inside the
// frame and the shape takes the srcRect pixel its offset scales down to
// (offset × source size ÷ destination size, rounded down).
void copyBits(Canvas& c, const Source& s, const Rect16& src, const Rect16& dst, const Shape& shape, Mode mode) {
  const std::int32_t sh = src.bottom - src.top, sw = src.right - src.left;
  const std::int32_t dh = dst.bottom - dst.top, dw = dst.right - dst.left;
  const std::int32_t top = std::max<std::int32_t>(dst.top, c.frame.top);
  const std::int32_t bottom = std::min<std::int32_t>(dst.bottom, c.frame.bottom);
  const std::int32_t left = std::max<std::int32_t>(dst.left, c.frame.left);
  const std::int32_t right = std::min<std::int32_t>(dst.right, c.frame.right);
  for (std::int32_t y = top; y < bottom; ++y) {
    const std::int32_t sy = src.top + (y - dst.top) * sh / dh - s.top;
    for (std::int32_t x = left; x < right; ++x) {
      if (!shape(y, x)) {
        continue;
      }
      const std::int32_t sx = src.left + (x - dst.left) * sw / dw - s.left;
      const std::uint8_t* from =
          s.rgb.data() + 3 * (static_cast<std::size_t>(sy) * static_cast<std::size_t>(s.width) +
                              static_cast<std::size_t>(sx));
      std::uint8_t* to = c.rgb.data() + 3 * (static_cast<std::size_t>(y - c.frame.top) *
                                                 static_cast<std::size_t>(c.width()) +
                                             static_cast<std::size_t>(x - c.frame.left));
      if (mode == Mode::copy) {
        std::copy(from, from + 3, to);
      } else if (from[0] == 0 && from[1] == 0 && from[2] == 0) {
        std::fill(to, to + 3, std::uint8_t{0});
      }
    }
  }
}

// A placed record drawn from its own source pixels, whose top-left is the
// bounds' top-left.
void copyBits(Canvas& c, Source s, const Placed& p, const Shape& shape, Mode mode) {
  s.top = p.top;
  s.left = p.left;
  const Rect16 bounds = r16(p.top, p.left, p.top + s.height, p.left + s.width);
  copyBits(c, s, p.src.value_or(bounds), p.dst.value_or(bounds), shape, mode);
}

using Ascii = std::vector<std::string>;

// An ASCII shape ('#' inside) whose top-left character stands at (top, left).
Shape shapeOf(const Ascii& a, std::int32_t top, std::int32_t left) {
  return [a, top, left](std::int32_t y, std::int32_t x) {
    const std::int32_t row = y - top, column = x - left;
    return row >= 0 && row < static_cast<std::int32_t>(a.size()) && column >= 0 &&
           column < static_cast<std::int32_t>(a[static_cast<std::size_t>(row)].size()) &&
           a[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] == '#';
  };
}

// The same shape as a QuickDraw region, from the shape rather than from the
// reader's idea of regions: a line for each row that differs from the row
// above, holding the x positions where that difference starts and stops,
// and the shape's extent as the box.
Bytes regionOf(const Ascii& a, std::int32_t top, std::int32_t left) {
  const Shape in = shapeOf(a, top, left);
  std::int32_t width = 0;
  for (const std::string& row : a) {
    width = std::max(width, static_cast<std::int32_t>(row.size()));
  }
  const auto height = static_cast<std::int32_t>(a.size());
  std::int32_t boxTop = top + height, boxLeft = left + width, boxBottom = top, boxRight = left;
  std::vector<std::vector<std::int16_t>> lines;
  for (std::int32_t y = top; y <= top + height; ++y) {
    std::vector<std::int16_t> line = {static_cast<std::int16_t>(y)};
    bool changing = false;
    for (std::int32_t x = left; x <= left + width; ++x) {
      const bool changed = x < left + width && in(y, x) != in(y - 1, x);
      if (changed != changing) {
        line.push_back(static_cast<std::int16_t>(x));
      }
      changing = changed;
      if (in(y, x)) {
        boxTop = std::min(boxTop, y);
        boxBottom = std::max(boxBottom, y + 1);
        boxLeft = std::min(boxLeft, x);
        boxRight = std::max(boxRight, x + 1);
      }
    }
    if (line.size() > 1) {
      lines.push_back(line);
    }
  }
  return vexlor::test::region(r16(boxTop, boxLeft, boxBottom, boxRight), lines);
}

Form composed(std::string name, std::string label, const Bytes& pict, const Canvas& canvas) {
  Form f;
  f.name = std::move(name);
  f.label = std::move(label);
  f.pict = pict;
  f.rgb = canvas.rgb;
  f.width = canvas.width();
  f.height = canvas.height();
  return f;
}

Composed framed(const Rect16& frame, bool extended = true) {
  Composed c;
  c.frame = frame;
  c.extended = extended;
  return c;
}

// Rows first to last of a record's rows, as a record of their own.
PictParams rowsOf(const PictParams& whole, std::int32_t first, std::int32_t last) {
  PictParams s = whole;
  s.height = last - first;
  const std::size_t rowBytes = vexlor::test::paramsRowBytes(whole);
  s.rows.assign(whole.rows.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(first)),
                whole.rows.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(last)));
  return s;
}

Source rowsOf(const Source& whole, std::int32_t first, std::int32_t last) {
  Source s = whole;
  s.height = last - first;
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(whole.width);
  s.rgb.assign(whole.rgb.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(first)),
               whole.rgb.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(last)));
  return s;
}

std::vector<Form> composedForms() {
  using vexlor::test::buildComposed;
  using vexlor::test::clipOp;
  using vexlor::test::placed;
  const auto base = [](std::uint8_t kind, int w, int h) { return vexlor::test::pictParams(kind, w, h); };
  std::vector<Form> out;
  {
    // What TRU256.PCT's writer wrote: HeaderOp version -1, whose other
    // fields mean nothing here; the frame is the picFrame.
    PictParams s = base(pictKindDirect, 32, 6);
    const Source px = source(s, 31);
    const Placed p = placed(s);
    Composed c = framed(r16(0, 0, 6, 32), false);
    c.parts = {p.bytes()};
    Canvas k(c.frame);
    copyBits(k, px, p, everywhere, Mode::copy);
    out.push_back(composed("original-header", "original version 2 header (HeaderOp version −1), DirectBitsRect (32 × 6)",
                           buildComposed(c), k));
  }
  {
    PictParams s = base(pictKindDirect, 24, 5);
    const Source px = source(s, 32);
    Placed p = placed(s, 206, 247);
    p.dst = r16(0, 0, 5, 24);
    Composed c = framed(r16(0, 0, 5, 24));
    c.parts = {p.bytes()};
    Canvas k(c.frame);
    copyBits(k, px, p, everywhere, Mode::copy);
    out.push_back(composed("bounds-offset", "32-bit direct whose bounds start at (206, 247), drawn at (0, 0) (24 × 5)",
                           buildComposed(c), k));
  }
  {
    // Rows of three planes of 270 each: a reader that splits them over the
    // srcRect's 269 shifts every plane but the first.
    PictParams s = base(pictKindDirect, 270, 3);
    const Source px = source(s, 33);
    Placed p = placed(s);
    p.src = r16(0, 0, 3, 269);
    p.dst = r16(0, 0, 3, 269);
    Composed c = framed(r16(0, 0, 3, 269));
    c.parts = {p.bytes()};
    Canvas k(c.frame);
    copyBits(k, px, p, everywhere, Mode::copy);
    out.push_back(composed("bounds-wider", "32-bit direct, bounds 270 wide, srcRect and dstRect 269 (269 × 3)",
                           buildComposed(c), k));
  }
  {
    PictParams s = base(pictKindIndexed, 30, 8);
    const Source px = source(s, 34);
    Placed p = placed(s);
    p.src = r16(2, 5, 6, 25);
    p.dst = r16(0, 0, 4, 20);
    Composed c = framed(r16(0, 0, 4, 20));
    c.parts = {p.bytes()};
    Canvas k(c.frame);
    copyBits(k, px, p, everywhere, Mode::copy);
    out.push_back(composed("cropped", "8-bit indexed cropped by srcRect (30 × 8 to 20 × 4)", buildComposed(c), k));
  }
  {
    PictParams s = base(pictKindIndexed, 12, 3);
    const Source px = source(s, 35);
    Placed p = placed(s);
    p.dst = r16(0, 0, 6, 24);
    Composed c = framed(r16(0, 0, 6, 24));
    c.parts = {p.bytes()};
    Canvas k(c.frame);
    copyBits(k, px, p, everywhere, Mode::copy);
    out.push_back(composed("stretched", "8-bit indexed stretched 2 × into its dstRect (12 × 3 to 24 × 6)",
                           buildComposed(c), k));
  }
  {
    // As P564B1400.pict: a 360-dpi HeaderOp with the picFrame in 72-dpi
    // points, bands of a screenshot each stretched by about 2.92 (the first
    // from a row above the frame, all one pixel past its right edge,
    // ditherCopy), and the frame's last row left to the background.
    PictParams whole = base(pictKindDirect, 598, 12);
    const Source px = source(whole, 36);
    Composed c = framed(r16(0, 0, 35, 1745));
    c.res = 360u << 16;
    Canvas k(c.frame);
    const int tops[] = {-1, 8, 17, 26, 34};
    for (int band = 0; band < 4; ++band) {
      Placed p = placed(rowsOf(whole, 3 * band, 3 * band + 3), static_cast<std::int16_t>(3 * band), 0);
      p.dst = r16(tops[band], 0, tops[band + 1], 1746);
      p.mode = 64;
      c.parts.push_back(p.bytes());
      copyBits(k, rowsOf(px, 3 * band, 3 * band + 3), p, everywhere, Mode::copy);
    }
    Bytes pict = buildComposed(c);
    for (const auto& [at, v] : {std::pair{0, 0}, {2, 0}, {4, 7}, {6, 349}}) {
      vexlor::test::poke16(pict, pict::kPicSizeOffset + 2 + static_cast<std::size_t>(at), static_cast<std::uint16_t>(v));
    }
    out.push_back(composed("screenshot-bands",
                           "four 32-bit bands of a 598-pixel screenshot, each stretched, at 360 dpi (598 × 12 to 1745 × 35)",
                           pict, k));
  }
  {
    const Ascii rounded = {"...##########...", ".##############.", "################", "################",
                           "################", "################", ".##############.", "...##########..."};
    PictParams s = base(pictKindDirect, 16, 8);
    const Source px = source(s, 37);
    Placed p = placed(s);
    p.mask = regionOf(rounded, 0, 0);
    Composed c = framed(r16(0, 0, 8, 16));
    c.parts = {p.bytes()};
    Canvas k(c.frame);
    copyBits(k, px, p, shapeOf(rounded, 0, 0), Mode::copy);
    out.push_back(composed("mask-region", "DirectBitsRgn through a rounded-corner mask region (16 × 8)",
                           buildComposed(c), k));
  }
  {
    // A ring: the region has a hole, so no rectangle describes it.
    const Ascii ring = {"####################", "####################", "###..............###",
                        "###....######....###", "###....######....###", "###..............###",
                        "####################", "####################"};
    PictParams s = base(pictKindIndexed, 20, 8);
    const Source px = source(s, 38);
    const Placed p = placed(s);
    Composed c = framed(r16(0, 0, 8, 20));
    c.parts = {clipOp(regionOf(ring, 0, 0)), p.bytes()};
    Canvas k(c.frame);
    copyBits(k, px, p, shapeOf(ring, 0, 0), Mode::copy);
    out.push_back(composed("clip-region", "8-bit indexed under a Clip region with holes, not a rectangle (20 × 8)",
                           buildComposed(c), k));
  }
  {
    PictParams a = base(pictKindIndexed, 12, 5);
    const Source left = source(a, 39);
    PictParams b = base(pictKindDirect, 12, 5);
    const Source right = source(b, 40);
    const Placed pa = placed(a);
    Placed pb = placed(b);
    pb.dst = r16(0, 12, 5, 24);
    Composed c = framed(r16(0, 0, 5, 24));
    c.parts = {pa.bytes(), pb.bytes()};
    Canvas k(c.frame);
    copyBits(k, left, pa, everywhere, Mode::copy);
    copyBits(k, right, pb, everywhere, Mode::copy);
    out.push_back(composed("side-by-side", "8-bit indexed and 32-bit direct records side by side (12 × 5 each, 24 × 5)",
                           buildComposed(c), k));
  }
  {
    // The first record comes from bounds elsewhere: one over the frame
    // exactly would stream, and what follows it would not be looked at.
    PictParams a = base(pictKindDirect, 24, 6);
    const Source under = source(a, 41);
    // Diagonal stripes, so that the 1-bit record has black to paint and
    // white to leave.
    PictParams b = base(pictKindBilevel, 24, 6);
    const std::size_t rowBytes = vexlor::test::paramsRowBytes(b);
    b.rows.assign(rowBytes * 6, 0);
    Source over;
    over.width = 24;
    over.height = 6;
    for (std::size_t y = 0; y < 6; ++y) {
      for (std::size_t x = 0; x < 24; ++x) {
        const bool black = (x + 6 - y) % 6 < 2;
        if (black) {
          b.rows[y * rowBytes + x / 8] = static_cast<std::uint8_t>(b.rows[y * rowBytes + x / 8] | (0x80u >> (x % 8)));
        }
        over.rgb.insert(over.rgb.end(), 3, black ? 0 : 255);
      }
    }
    Placed pa = placed(a, 10, 10);
    pa.dst = r16(0, 0, 6, 24);
    Placed pb = placed(b);
    pb.mode = 1;
    Composed c = framed(r16(0, 0, 6, 24));
    c.parts = {pa.bytes(), pb.bytes()};
    Canvas k(c.frame);
    copyBits(k, under, pa, everywhere, Mode::copy);
    copyBits(k, over, pb, everywhere, Mode::orBlack);
    out.push_back(composed("srcor-over", "1-bit record drawn srcOr over a 32-bit direct one (24 × 6)",
                           buildComposed(c), k));
  }
  {
    // As 1.pict: an original header, a Clip wider and taller than the
    // frame, then the picture in bands of 10 rows, each a PackBitsRect of
    // its own rows with its bounds where it is drawn.
    PictParams whole = base(pictKindIndexed, 62, 25);
    const Source px = source(whole, 43);
    Composed c = framed(r16(0, 0, 25, 62), false);
    c.parts = {clipOp(vexlor::test::rectRegion(r16(0, 0, 28, 64)))};
    Canvas k(c.frame);
    for (int first = 0; first < 25; first += 10) {
      const int last = std::min(first + 10, 25);
      const Placed p = placed(rowsOf(whole, first, last), static_cast<std::int16_t>(first), 0);
      c.parts.push_back(p.bytes());
      copyBits(k, rowsOf(px, first, last), p, everywhere, Mode::copy);
    }
    out.push_back(composed("indexed-10-row-bands",
                           "8-bit indexed in 10-row PackBitsRect bands after a Clip wider than the frame, original "
                           "header (62 × 25)",
                           buildComposed(c), k));
  }
  {
    // As J19.pict: each strip a CompressedQuickTime record placed by its
    // matrix, each followed by an all-black 1-bit placeholder stretched
    // over it, never to be drawn. The pixels are libjpeg's decode.
    Composed c = framed(r16(0, 0, 48, 48));
    Canvas k(c.frame);
    k.rgb.clear();
    for (int strip = 0; strip < 3; ++strip) {
      vexlor::test::JpegShape shape{48, 16};
      shape.seed = static_cast<std::uint32_t>(strip + 7);
      const vexlor::test::JpegBytes jpeg = vexlor::test::encodeJpeg(shape);
      const vexlor::test::JpegBytes rows = vexlor::test::referenceRows(jpeg, false);
      k.rgb.insert(k.rgb.end(), rows.begin(), rows.end());
      vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams(jpeg, 48, 16);
      q.placeholder = false;
      const vexlor::test::BuiltQuickTime built = vexlor::test::buildQuickTimePict(q);
      c.parts.push_back(vexlor::test::quickTimeRecord(built.bytes, built.record, 0,
                                                      static_cast<std::int16_t>(16 * strip), false));
      PictParams black = base(pictKindBilevel, 12, 4);
      black.rows.assign(vexlor::test::paramsRowBytes(black) * 4, 0xFF);
      Placed placeholder = placed(black);
      placeholder.dst = r16(16 * strip, 0, 16 * strip + 16, 48);
      c.parts.push_back(placeholder.bytes());
    }
    out.push_back(composed("jpeg-strips",
                           "three CompressedQuickTime JPEG strips placed by their matrices, each with a 1-bit "
                           "placeholder stretched over it (48 × 48)",
                           buildComposed(c), k));
  }
  return out;
}

// A QuickTime record of the codec over the whole frame, followed as Mac
// programs wrote it by an all-black 1-bit placeholder stretched over it,
// never to be drawn; its pixels are the data's.
Form quickTimeForm(std::string name, std::string label, const Bytes& data, std::uint32_t codec,
                   std::uint16_t depth, int width, int height, Bytes rgb) {
  vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams(data, width, height);
  q.codec = codec;
  q.depth = depth;
  q.placeholder = false;
  const vexlor::test::BuiltQuickTime built = vexlor::test::buildQuickTimePict(q);
  Composed c = framed(r16(0, 0, height, width));
  c.parts.push_back(vexlor::test::quickTimeRecord(built.bytes, built.record, 0, 0, false));
  PictParams black = vexlor::test::pictParams(pictKindBilevel, 16, 4);
  black.rows.assign(vexlor::test::paramsRowBytes(black) * 4, 0xFF);
  Placed placeholder = placed(black);
  placeholder.dst = r16(0, 0, height, width);
  c.parts.push_back(placeholder.bytes());
  Form f;
  f.name = std::move(name);
  f.label = std::move(label);
  f.pict = vexlor::test::buildComposed(c);
  f.rgb = std::move(rgb);
  f.width = width;
  f.height = height;
  return f;
}

// Smooth colours, as a photograph's.
Bytes gradient(int width, int height) {
  Bytes rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgb.push_back(static_cast<std::uint8_t>(x * 255 / (width - 1)));
      rgb.push_back(static_cast<std::uint8_t>(y * 255 / (height - 1)));
      rgb.push_back(static_cast<std::uint8_t>(255 - (x + y) * 255 / (width + height - 2)));
    }
  }
  return rgb;
}

Bytes pngOf(int width, int height, std::uint32_t format, const Bytes& pixels, const Bytes& map = {}) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  image.colormap_entries = static_cast<png_uint_32>(map.size() / 3);
  png_alloc_size_t size = 0;
  const void* colours = map.empty() ? nullptr : map.data();
  Bytes out;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, colours) != 0) {
    out.resize(size);
    if (png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, colours) == 0) {
      out.clear();
    }
  }
  return out;
}

// A file libtiff writes into memory.
struct TiffFile {
  Bytes bytes;
  std::size_t at = 0;
};

tmsize_t tiffRead(thandle_t, void*, tmsize_t) { return 0; }
tmsize_t tiffWrite(thandle_t h, void* data, tmsize_t n) {
  auto* f = static_cast<TiffFile*>(h);
  if (f->bytes.size() < f->at + static_cast<std::size_t>(n)) {
    f->bytes.resize(f->at + static_cast<std::size_t>(n));
  }
  std::copy_n(static_cast<const std::uint8_t*>(data), n, f->bytes.begin() + static_cast<std::ptrdiff_t>(f->at));
  f->at += static_cast<std::size_t>(n);
  return n;
}
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<TiffFile*>(h);
  const std::size_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->bytes.size() : 0;
  f->at = base + static_cast<std::size_t>(offset);
  return f->at;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffFile*>(h)->bytes.size(); }
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

// An RGB TIFF in LZW strips, by libtiff's writer.
Bytes tiffOf(int width, int height, const Bytes& rgb) {
  TiffFile file;
  TIFF* t = TIFFClientOpen("qt-tiff-lzw", "w", &file, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                           tiffUnmap);
  if (t == nullptr) {
    return {};
  }
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) {
    Bytes row(rgb.begin() + 3 * width * y, rgb.begin() + 3 * width * (y + 1));
    ok = TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
  }
  TIFFClose(t);
  return ok ? file.bytes : Bytes{};
}

std::vector<Form> quickTimeForms(int w = 64, int h = 48) {
  const Bytes rgb = gradient(w, h);
  std::vector<Form> out;
  const std::string size = " (" + std::to_string(w) + " × " + std::to_string(h) + ")";
  out.push_back(quickTimeForm("qt-raw-24", "CompressedQuickTime 'raw ' of 24 bits, rows of R, G, B" + size, rgb,
                              0x72617720, 24, w, h, rgb));
  {
    // Depth 40: 8-bit grey, 0 white and 255 black.
    Bytes grey, shown;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
      grey.push_back(rgb[i]);
      shown.insert(shown.end(), 3, static_cast<std::uint8_t>(255 - rgb[i]));
    }
    out.push_back(quickTimeForm("qt-raw-grey", "CompressedQuickTime 'raw ' of 8-bit grey, depth 40" + size, grey,
                                0x72617720, 40, w, h, shown));
  }
  {
    // A DIB's rows: bottom-up, B, G, R, padded to 4 bytes.
    Bytes dib;
    for (int y = h - 1; y >= 0; --y) {
      for (int x = 0; x < w; ++x) {
        const std::size_t at = 3 * static_cast<std::size_t>(y * w + x);
        dib.insert(dib.end(), {rgb[at + 2], rgb[at + 1], rgb[at]});
      }
      dib.resize((dib.size() + 3) / 4 * 4);
    }
    out.push_back(quickTimeForm("qt-wrle-24", "CompressedQuickTime 'WRLE' (a Windows DIB's pixels) of 24 bits" + size,
                                dib, 0x57524C45, 24, w, h, rgb));
  }
  out.push_back(quickTimeForm("qt-png-rgb", "CompressedQuickTime 'png ': a PNG of RGB" + size,
                              pngOf(w, h, PNG_FORMAT_RGB, rgb), 0x706E6720, 24, w, h, rgb));
  {
    // Sixteen colours, in bands.
    Bytes map, indices, shown;
    for (int i = 0; i < 16; ++i) {
      map.insert(map.end(), {static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(255 - i * 13),
                             static_cast<std::uint8_t>(i * 5 + 40)});
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int i = (x / 4 + y / 6) % 16;
        indices.push_back(static_cast<std::uint8_t>(i));
        shown.insert(shown.end(), map.begin() + 3 * i, map.begin() + 3 * i + 3);
      }
    }
    out.push_back(quickTimeForm("qt-png-palette", "CompressedQuickTime 'png ': a PNG of a 16-colour palette" + size,
                                pngOf(w, h, PNG_FORMAT_RGB_COLORMAP, indices, map), 0x706E6720, 8, w, h, shown));
  }
  out.push_back(quickTimeForm("qt-tiff-lzw", "CompressedQuickTime 'tiff': an RGB TIFF in LZW strips" + size,
                              tiffOf(w, h, rgb), 0x74696666, 24, w, h, rgb));
  return out;
}

// Drawings: opcodes as bytes, big-endian words, by the tests' builders
// (tests/support/drawings.h).
using vexlor::test::dhText;
using vexlor::test::dvText;
using vexlor::test::faceOp;
using vexlor::test::fontNameOp;
using vexlor::test::fontOp;
using vexlor::test::longText;
using vexlor::test::sizeOp;
using vexlor::test::textBegin;
using vexlor::test::textCenter;
using vexlor::test::textEnd;
using vexlor::test::version1Picture;

Bytes op16(std::initializer_list<int> words) { return vexlor::test::words(words); }

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// FontName stands before each change of family, as Mac programs write it
// ahead of TxFont: a reader that goes by names rather than the classic
// numbers may take the last name it saw for the font in use.

// An opcode followed by a region's bytes.
Bytes withRegion(int op, const Bytes& rgn) {
  Bytes out = op16({op});
  append(out, rgn);
  return out;
}

Form drawingForm(std::string name, std::string label, Bytes pict) {
  Form f;
  f.name = std::move(name);
  f.label = std::move(label);
  f.pict = std::move(pict);
  f.drawing = true;
  return f;
}

Bytes drawn(int height, int width, const std::vector<Bytes>& parts) {
  Composed c = framed(r16(0, 0, height, width));
  c.parts = parts;
  return vexlor::test::buildComposed(c);
}


std::vector<Form> drawingForms() {
  using vexlor::test::region;
  using vexlor::test::rgbColourOp;
  const Bytes diagonal = {0x00, 0x0A, 0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}; // FillPat
  const Bytes helvetica = fontNameOp(21, "Helvetica"), times = fontNameOp(20, "Times"),
              courier = fontNameOp(22, "Courier");
  std::vector<Form> out;
  out.push_back(drawingForm("draw-rects",
                            "drawing: rects framed, painted, erased inside a painted one, inverted across both, "
                            "filled with a pattern (160 × 100)",
                            drawn(100, 160, {
                                op16({0x30, 10, 10, 50, 60}),   // FrameRect
                                op16({0x31, 10, 70, 50, 150}),  // PaintRect
                                op16({0x32, 20, 85, 40, 135}),  // EraseRect inside it
                                op16({0x33, 30, 40, 90, 100}),  // InvertRect across both
                                diagonal, op16({0x34, 60, 110, 95, 155}), // FillRect
                            })));
  out.push_back(drawingForm("draw-rrects", "drawing: round rects framed and painted, OvSize 30 × 20 and 24 × 16 (160 × 90)",
                            drawn(90, 160, {
                                op16({0x0B, 20, 30, 0x40, 10, 10, 80, 80}),   // OvSize, FrameRRect
                                op16({0x0B, 16, 24, 0x41, 20, 90, 75, 150}),  // OvSize, PaintRRect
                            })));
  out.push_back(drawingForm("draw-ovals", "drawing: ovals framed with a 2 × 2 pen and painted (160 × 90)",
                            drawn(90, 160, {
                                op16({0x07, 2, 2, 0x50, 10, 10, 80, 70}),  // PnSize, FrameOval
                                op16({0x51, 15, 80, 60, 150}),             // PaintOval
                            })));
  out.push_back(drawingForm("draw-arcs",
                            "drawing: arcs, a wedge painted from 0° over 90° and one framed from 90° over 180° "
                            "(170 × 90)",
                            drawn(90, 170, {
                                op16({0x61, 10, 10, 80, 80, 0, 90}),      // PaintArc: 12 to 3 o'clock
                                op16({0x60, 10, 90, 80, 160, 90, 180}),   // FrameArc: 3 through 6 to 9 o'clock
                            })));
  out.push_back(drawingForm("draw-polygons", "drawing: polygons, a pentagon framed and a triangle painted (160 × 100)",
                            drawn(100, 160, {
                                // FramePoly: polySize, its box, the points (v, h), closed.
                                op16({0x70, 34, 10, 5, 90, 75, 10, 40, 40, 75, 90, 65, 90, 15, 40, 5, 10, 40}),
                                op16({0x71, 26, 15, 85, 90, 155, 15, 120, 90, 155, 90, 85, 15, 120}), // PaintPoly
                            })));
  {
    const Bytes ring = region(r16(10, 10, 80, 70), {{10, 10, 70}, {25, 25, 55}, {65, 25, 55}, {80, 10, 70}});
    // An L: rows 10 to 40 across 60, rows 40 to 80 the first 25 columns.
    const Bytes l = region(r16(10, 90, 80, 150), {{10, 90, 150}, {40, 115, 150}, {80, 90, 115}});
    Bytes framedL = op16({0x07, 2, 3});
    append(framedL, withRegion(0x80, l));
    out.push_back(drawingForm("draw-regions",
                              "drawing: regions, a ring painted and an L framed with a 3 × 2 pen (160 × 90)",
                              drawn(90, 160, {withRegion(0x81, ring), framedL})));
  }
  out.push_back(drawingForm("draw-lines",
                            "drawing: lines with a 3 × 3 pen: Line, LineFrom, ShortLine, ShortLineFrom (160 × 100)",
                            drawn(100, 160, {
                                op16({0x07, 3, 3}),
                                op16({0x20, 10, 10, 10, 150}),            // Line across the top
                                op16({0x21, 90, 150}),                    // LineFrom down the right
                                op16({0x21, 30, 20}),                     // LineFrom back up, slanting
                                {0x00, 0x22, 0, 50, 0, 40, 100, 40},      // ShortLine from v 50 h 40, dh 100 dv 40
                                {0x00, 0x23, 0xD8, 0xF6},                 // ShortLineFrom, dh -40 dv -10
                            })));
  out.push_back(drawingForm("draw-text",
                            "drawing: text in Helvetica 14 plain, bold, italic, Times 18, Courier 12, "
                            "Helvetica 24 (200 × 120)",
                            drawn(120, 200, {
                                helvetica, fontOp(21), sizeOp(14), longText(18, 6, "Helvetica plain"),
                                faceOp(1), dvText(20, "bold"), faceOp(2), dhText(50, "italic"), faceOp(0),
                                times, fontOp(20), sizeOp(18), longText(62, 6, "Times 18"),
                                courier, fontOp(22), sizeOp(12), dhText(90, "Courier 12"),
                                helvetica, fontOp(21), sizeOp(24), longText(106, 6, "Big 24 px"),
                            })));
  out.push_back(drawingForm("draw-turned-text",
                            "drawing: text turned by TextBegin and TextCenter comments, 90° and 45°, and flat "
                            "(160 × 120)",
                            drawn(120, 160, {
                                helvetica, fontOp(21), sizeOp(14),
                                textBegin(90), textCenter(0, 0), longText(10, 30, "ninety"), textEnd(),
                                textBegin(45), textCenter(-5, 20), longText(30, 60, "forty-five"), textEnd(),
                                longText(110, 60, "flat"),
                            })));
  out.push_back(drawingForm("draw-colour",
                            "drawing: colour, an oval painted in RGBFgCol red, a rect filled with an RGB FillPixPat, "
                            "a blue frame (160 × 90)",
                            drawn(90, 160, {
                                rgbColourOp(0x001A, 0xC0, 0x20, 0x20), op16({0x51, 10, 10, 80, 70}),
                                // FillPixPat of type 2: its 1-bit stand-in, then the colour.
                                {0x00, 0x14, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x20, 0x80, 0x80, 0xE0, 0xE0},
                                op16({0x34, 10, 80, 80, 150}),
                                rgbColourOp(0x001A, 0x20, 0x20, 0xC0), op16({0x07, 2, 2, 0x30, 5, 75, 85, 155}),
                            })));
  {
    // TxFace's single byte leaves what follows on odd offsets.
    Bytes v1 = {0x04, 0x01};
    v1.push_back(0x07); // PnSize 2 x 2
    append(v1, op16({2, 2}));
    v1.push_back(0x30); // FrameRect
    append(v1, op16({5, 5, 60, 70}));
    v1.push_back(0x51); // PaintOval
    append(v1, op16({10, 85, 60, 150}));
    v1.insert(v1.end(), {0x03, 0x00, 21, 0x0D, 0x00, 14}); // TxFont Helvetica, TxSize 14
    v1.push_back(0x28); // LongText, its count and characters unpadded
    append(v1, op16({80, 10}));
    v1.push_back(9);
    v1.insert(v1.end(), {'v', 'e', 'r', 's', 'i', 'o', 'n', ' ', '1'});
    out.push_back(drawingForm("draw-version1",
                              "drawing: version 1, one-byte opcodes: bold face, a framed rect, a painted oval, "
                              "text (160 × 90)",
                              version1Picture(90, 160, v1)));
  }
  return out;
}

bool write(const std::filesystem::path& path, const std::string& head, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << head;
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

} // namespace

int main(int argc, char** argv) {
  // --quicktime W H: the QuickTime forms alone, at that size (for
  // bench/quicktime-memory).
  const bool quickTimeOnly = argc == 5 && std::string(argv[2]) == "--quicktime";
  if (argc != 2 && !quickTimeOnly) {
    std::fprintf(stderr, "usage: vexlor_bench_forms DIR [--quicktime WIDTH HEIGHT]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::string list;
  if (quickTimeOnly) {
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    if (w < 2 || h < 2 || w > 8000 || h > 8000) {
      std::fprintf(stderr, "vexlor_bench_forms: sizes from 2 to 8000\n");
      return 2;
    }
    for (const Form& f : quickTimeForms(w, h)) {
      if (f.pict.empty() || !write(dir / (f.name + ".pct"), "", f.pict)) {
        std::fprintf(stderr, "vexlor_bench_forms: cannot make %s\n", f.name.c_str());
        return 1;
      }
      list += f.name + "\tpicture\t" + f.label + "\n";
    }
    return write(dir / "forms.tsv", list, {}) ? 0 : 1;
  }
  std::vector<Form> all = forms();
  std::vector<Form> more = composedForms();
  const std::vector<Form> quickTime = quickTimeForms();
  more.insert(more.end(), quickTime.begin(), quickTime.end());
  for (const Form& f : quickTime) {
    if (f.pict.empty() || f.rgb.empty()) {
      std::fprintf(stderr, "vexlor_bench_forms: %s could not be made\n", f.name.c_str());
      return 1;
    }
  }
  all.insert(std::find_if(all.begin(), all.end(), [](const Form& f) { return f.refuse; }), more.begin(), more.end());
  const std::vector<Form> drawings = drawingForms();
  all.insert(all.end(), drawings.begin(), drawings.end());
  for (const Form& f : all) {
    const std::string ppm = "P6\n" + std::to_string(f.width) + " " + std::to_string(f.height) + "\n255\n";
    if (!write(dir / (f.name + ".pct"), "", f.pict) || (!f.drawing && !write(dir / (f.name + ".ppm"), ppm, f.rgb))) {
      std::fprintf(stderr, "vexlor_bench_forms: cannot write %s in %s\n", f.name.c_str(), argv[1]);
      return 1;
    }
    list += f.name + "\t" + (f.drawing ? "drawing" : f.refuse ? "refuse" : "picture") + "\t" + f.label + "\n";
  }
  return write(dir / "forms.tsv", list, {}) ? 0 : 1;
}
