// Writes one small picture of each PICT form the reader knows, for
// bench/breadth: the pictures come from the test picture builder
// (tests/support/pictures.h), never from our writer, each with its own
// source pixels, so that every reader's output can be held against what the
// picture holds.
//
//   vexlor_bench_forms DIR
//
// Files: DIR/<name>.pct, DIR/<name>.ppm (the pixels a reader must show, P6),
// and DIR/forms.tsv, a line per picture: name, "picture" or "refuse", and the
// form's description for the table. A picture to refuse gets a .ppm too:
// the raster it carries, so that a reader that opens it anyway can be told
// apart (the QuickTime placeholder is all black).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vexlor::test::buildPict;
using vexlor::test::BuiltPict;
using vexlor::test::Content;
using vexlor::test::PictForm;
using vexlor::test::PictOp;
using vexlor::test::PictParams;

constexpr std::uint32_t kSeed = 23;

struct Form {
  std::string name;
  std::string label;
  bool refuse = false;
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
Bytes fillPixels(PictParams& s) {
  s.planes = vexlor::test::makePlanes(kSeed);
  const auto w = static_cast<std::size_t>(s.width);
  const auto colour = [&](Bytes& out, std::size_t index) {
    for (std::size_t k = 0; k < 3; ++k) {
      out.push_back(s.planes[256 * k + index]);
    }
  };
  Bytes rgb;
  if (otherForm(s.form)) {
    const Bytes px = vexlor::test::makeSourcePixels(s, Content::natural, kSeed);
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
  s.rows = vexlor::test::makeRows(s, Content::natural, kSeed);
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
  // To be refused: a drawing opcode (FrameSameRect) ahead of the pixels, and
  // a CompressedQuickTime record (8 bytes of data) ahead of the placeholder
  // raster a writer puts after it, all black.
  Form drawing = form("drawing-first", "refuse: a drawing opcode (0x0038) ahead of the pixels (16 × 4)",
                      edited(base(pictKindDirect, 16, 4), prelude({0x00, 0x38})));
  drawing.refuse = true;
  out.push_back(drawing);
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

bool write(const std::filesystem::path& path, const std::string& head, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << head;
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexlor_bench_forms DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::string list;
  for (const Form& f : forms()) {
    const std::string ppm = "P6\n" + std::to_string(f.width) + " " + std::to_string(f.height) + "\n255\n";
    if (!write(dir / (f.name + ".pct"), "", f.pict) || !write(dir / (f.name + ".ppm"), ppm, f.rgb)) {
      std::fprintf(stderr, "vexlor_bench_forms: cannot write %s in %s\n", f.name.c_str(), argv[1]);
      return 1;
    }
    list += f.name + "\t" + (f.refuse ? "refuse" : "picture") + "\t" + f.label + "\n";
  }
  return write(dir / "forms.tsv", list, {}) ? 0 : 1;
}
