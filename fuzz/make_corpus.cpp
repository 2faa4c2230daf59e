// Writes the seed corpus of the harnesses into a folder (default fuzz/corpus
// of the working directory): fuzz_make_corpus [folder].
//
// The pictures are those the encoder writes, of each kind, around the row
// lengths where the layout changes (8/9 bytes: unpacked or packed rows;
// 250/251: one- or two-byte counts), and hand-made ones in the forms the
// reader accepts but the writer never emits: version 1, comments, DefHilite,
// a larger clip region, a 1-bit PixMap, pictures stored in several bands, and
// the forms other writers use (2- and 4-bit indices, 16-bit pixels, 32-bit
// with alpha, packTypes 1 and 2, region records, state opcodes ahead of the
// pixels, a QuickTime record ahead of a placeholder).
// Every file is small; the seeds are deterministic, so running this again
// gives the checked-in files byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/registry.h"
#include "fuzz/fuzz_support.h"
#include "pict/quicktime.h"
#include "pixel/packbits.h"
#include "support/composed.h"
#include "support/drawings.h"
#include "support/jpeg_pictures.h"
#include "support/mac_containers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vexlor::fuzz::Block;
using vexlor::fuzz::Stream;

// ------------------------------------------------------------ content

Bytes content(std::size_t n, std::uint32_t seed, bool flat) {
  Bytes out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = flat ? static_cast<std::uint8_t>(seed * 37) : (i / 6) % 3 == 0 ? static_cast<std::uint8_t>(i / 18)
                                                                              : static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

// ------------------------------------------------------------ the encoder's pictures

struct Shape {
  const char* name;
  std::uint16_t kind, width, height, dpi;
  bool flat;
};

Bytes encode(const Shape& s) {
  Stream out;
  out.writing = true;
  Stream::current() = &out;
  const std::uint32_t row = vexlor::fuzz::rowLength(s.kind, s.width);
  PictEncodeBlock e{};
  e.rowBytes = row;
  e.width = s.width;
  e.height = s.height;
  e.hRes = s.dpi;
  e.vRes = s.dpi;
  e.kind = s.kind;
  e.io = &Stream::io;
  pictEncInit(&e);
  Block work(e.workBytes < 32768 ? 32768 : e.workBytes), line(std::size_t{row} * s.height), state(e.stateBytes),
      palette(e.paletteBytes);
  const Bytes colours = content(768, s.width + 7u, false);
  std::memcpy(palette.data(), colours.data(), 768);
  if (s.kind == pictKindBilevel) {
    const std::uint8_t whiteBlack[6] = {255, 255, 255, 0, 0, 0};
    std::memcpy(palette.data(), whiteBlack, 6);
  }
  const Bytes rows = content(line.size(), s.width * 31u + s.height, s.flat);
  std::memcpy(line.data(), rows.data(), rows.size());
  e.workBuf = work.data();
  e.workBytes = static_cast<std::uint32_t>(work.size());
  e.lineBuf = line.data();
  e.lineBytes = static_cast<std::uint32_t>(line.size());
  e.state = reinterpret_cast<PictPrivateState*>(state.data());
  e.palette = palette.data();
  e.bandRows = s.height;
  if (pictEncOpen(&e) != pictOk || pictEncBand(&e) != pictOk || pictEncEnd(&e) != pictOk) {
    std::fprintf(stderr, "make_corpus: the encoder refused %s\n", s.name);
    std::exit(1);
  }
  return out.bytes;
}

// ------------------------------------------------------------ hand-made pictures

struct Writer {
  Bytes b;
  void u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
  void u16(unsigned v) {
    u8(v >> 8);
    u8(v & 0xFF);
  }
  void u32(std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void rect(unsigned top, unsigned left, unsigned bottom, unsigned right) {
    u16(top);
    u16(left);
    u16(bottom);
    u16(right);
  }
  void zeros(std::size_t n) { b.insert(b.end(), n, 0); }
  void bytes(const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
  // The preamble, picSize and picFrame.
  void start(unsigned h, unsigned w) {
    zeros(512);
    u16(0);
    rect(0, 0, h, w);
  }
  // VersionOp, version, HeaderOp with its resolution and frame.
  void version2(unsigned h, unsigned w, unsigned dpi) {
    u16(0x0011);
    u16(0x02FF);
    u16(0x0C00);
    u16(0xFFFE);
    u16(0);
    u32(dpi << 16);
    u32(dpi << 16);
    rect(0, 0, h, w);
    u32(0);
  }
  void clip(unsigned h, unsigned w, unsigned extra = 0) {
    u16(0x0001);
    u16(10 + extra);
    rect(0, 0, h, w);
    zeros(extra);
  }
  // Rows, each behind its count, packed by our coder.
  void packedRows(const Bytes& rows, std::uint32_t rowBytes) {
    for (std::size_t at = 0; at < rows.size(); at += rowBytes) {
      Bytes packed(rowBytes + rowBytes / 128 + 2);
      const std::uint8_t* in = rows.data() + at;
      std::uint8_t* out = packed.data();
      packBitsEncodeRow(in, out, rowBytes);
      const auto n = static_cast<unsigned>(out - packed.data());
      rowBytes > 250 ? u16(n) : u8(n);
      b.insert(b.end(), packed.data(), out);
    }
  }
  // A colour table of n entries (ctSeed, ctFlags, ctSize, then value and
  // three colour words each), its colours from `colours`.
  void colourTable(const Bytes& colours, unsigned n, std::uint32_t seed) {
    u32(seed);
    u16(0);
    u16(n - 1);
    for (unsigned i = 0; i < n; ++i) {
      u16(i);
      u16(colours[3 * i] * 257u);
      u16(colours[3 * i + 1] * 257u);
      u16(colours[3 * i + 2] * 257u);
    }
  }
  void end() {
    if ((b.size() - 512) % 2 != 0) {
      u8(0);
    }
    u16(0x00FF);
  }
};

// Version 1: one-byte opcodes, a short and a long comment, a clip region,
// then a BitMap of `rows` (unpacked for opcode 0x90, else packed).
Bytes version1(unsigned opcode) {
  const unsigned w = 20, h = 5, rowBytes = 4;
  Writer o;
  o.start(h, w);
  o.u8(0x11);
  o.u8(0x01);
  o.u8(0xA0);
  o.u16(100);
  o.u8(0xA1);
  o.u16(200);
  o.u16(3);
  o.zeros(3);
  o.u8(0x01);
  o.u16(10);
  o.rect(0, 0, h, w);
  o.u8(opcode);
  o.u16(rowBytes);
  o.rect(0, 0, h, w);
  o.rect(0, 0, h, w);
  o.rect(0, 0, h, w);
  o.u16(0);
  const Bytes rows = content(rowBytes * h, 11, false);
  if (opcode == 0x90) {
    o.bytes(rows);
  } else {
    o.packedRows(rows, rowBytes);
  }
  o.u8(0xFF);
  return o.b;
}

// Version 2 with every optional opcode before the pixel record, in order,
// and a clip region larger than its rectangle: an indexed PackBitsRect.
Bytes commented() {
  const unsigned w = 12, h = 4;
  Writer o;
  o.start(h, w);
  o.version2(h, w, 150);
  o.u16(0x00A0);
  o.u16(130);
  o.u16(0x00A1);
  o.u16(100);
  o.u16(6);
  o.bytes({'v', 'e', 'x', 'l', 'o', 'r'});
  o.u16(0x001E);
  o.clip(h, w, 8);
  // The reader takes the size of a PixMap under PackBitsRect from the words
  // before its opcode: the last eight bytes of the region stand for them.
  o.b.resize(o.b.size() - 8);
  o.rect(0, 0, h, w);
  o.u16(0x0098);
  o.u16(0x8000 | w);
  o.rect(0, 0, h, w);
  o.u16(0);
  o.u16(0);
  o.u32(0);
  o.u32(150u << 16);
  o.u32(150u << 16);
  o.u16(0);
  o.u16(8);
  o.u16(1);
  o.u16(8);
  o.zeros(12);
  o.colourTable(content(48, 5, false), 16, 0);
  o.rect(0, 0, h, w);
  o.rect(0, 0, h, w);
  o.u16(0);
  Bytes rows = content(w * h, 6, false);
  for (auto& v : rows) {
    v &= 0x0F;
  }
  o.packedRows(rows, w);
  o.end();
  return o.b;
}

// A direct-colour picture in two bands of 2 and 3 rows; the second band's
// record follows a pad byte.
Bytes directBands() {
  const unsigned w = 7, h = 5, rowBytes = 3 * w;
  Writer o;
  o.start(h, w);
  o.version2(h, w, 72);
  o.clip(h, w);
  const auto record = [&](unsigned top, unsigned bottom) {
    o.u16(0x009A);
    o.u32(0xFF);
    o.u16(0x8000 | (4 * w));
    o.rect(top, 0, bottom, w);
    o.u16(0);
    o.u16(4);
    o.u32(0);
    o.u32(72u << 16);
    o.u32(72u << 16);
    o.u16(16);
    o.u16(32);
    o.u16(3);
    o.u16(8);
    o.zeros(12);
    o.rect(top, 0, bottom, w);
    o.rect(top, 0, bottom, w);
    o.u16(0x40);
  };
  const Bytes rows = content(rowBytes * h, 21, false);
  record(0, 2);
  o.packedRows(Bytes(rows.begin(), rows.begin() + 2 * rowBytes), rowBytes);
  if ((o.b.size() - 512) % 2 != 0) {
    o.u8(0);
  }
  record(2, 5);
  o.packedRows(Bytes(rows.begin() + 2 * rowBytes, rows.end()), rowBytes);
  o.end();
  return o.b;
}

// A bilevel 1-bit PixMap (high bit of rowBytes set, pixelSize 1, a two-entry
// colour table) in two bands of 3 and 2 rows.
Bytes pixmap1Bands() {
  const unsigned w = 80, h = 5, rowBytes = 10;
  Writer o;
  o.start(h, w);
  o.version2(h, w, 300);
  o.clip(h, w);
  const auto record = [&](unsigned top, unsigned bottom) {
    o.u16(0x0098);
    o.u16(0x8000 | rowBytes);
    o.rect(top, 0, bottom, w);
    o.u16(0);
    o.u16(0);
    o.u32(0);
    o.u32(300u << 16);
    o.u32(300u << 16);
    o.u16(0);
    o.u16(1);
    o.u16(1);
    o.u16(1);
    o.zeros(12);
    o.u32(0);
    o.u16(0);
    o.u16(1);
    o.u16(0);
    o.u16(0xFFFF);
    o.u16(0xFFFF);
    o.u16(0xFFFF);
    o.u16(1);
    o.u16(0);
    o.u16(0);
    o.u16(0);
    o.rect(top, 0, bottom, w);
    o.rect(top, 0, bottom, w);
    o.u16(0);
  };
  const Bytes rows = content(rowBytes * h, 31, false);
  record(0, 3);
  o.packedRows(Bytes(rows.begin(), rows.begin() + 3 * rowBytes), rowBytes);
  record(3, 5);
  o.packedRows(Bytes(rows.begin() + 3 * rowBytes, rows.end()), rowBytes);
  o.end();
  return o.b;
}

// An indexed picture in two bands of 1 and 2 rows, 256-entry tables.
Bytes indexedBands() {
  const unsigned w = 9, h = 3;
  Writer o;
  o.start(h, w);
  o.version2(h, w, 72);
  o.clip(h, w);
  const Bytes colours = content(768, 41, false);
  const auto record = [&](unsigned top, unsigned bottom) {
    o.u16(0x0098);
    o.u16(0x8000 | w);
    o.rect(top, 0, bottom, w);
    o.u16(0);
    o.u16(0);
    o.u32(0);
    o.u32(72u << 16);
    o.u32(72u << 16);
    o.u16(0);
    o.u16(8);
    o.u16(1);
    o.u16(8);
    o.zeros(12);
    o.colourTable(colours, 256, 40);
    o.rect(top, 0, bottom, w);
    o.rect(top, 0, bottom, w);
    o.u16(0);
  };
  const Bytes rows = content(w * h, 43, false);
  record(0, 1);
  o.packedRows(Bytes(rows.begin(), rows.begin() + w), w);
  record(1, 3);
  o.packedRows(Bytes(rows.begin() + w, rows.end()), w);
  o.end();
  return o.b;
}

// 16-bit rows in packType 3 packets: a row of one word repeated goes out
// as runs of up to 128 words, any other as literals of up to 128 words.
Bytes wordPackets(const std::uint8_t* row, std::size_t n) {
  Bytes out;
  const std::size_t words = n / 2;
  bool flat = true;
  for (std::size_t i = 1; i < words && flat; ++i) {
    flat = row[2 * i] == row[0] && row[2 * i + 1] == row[1];
  }
  for (std::size_t done = 0; done < words;) {
    const std::size_t take = std::min<std::size_t>(128, words - done);
    if (flat && take >= 2) {
      out.push_back(static_cast<std::uint8_t>(257 - take));
      out.insert(out.end(), row, row + 2);
    } else {
      out.push_back(static_cast<std::uint8_t>(take - 1));
      out.insert(out.end(), row + 2 * done, row + 2 * (done + take));
    }
    done += take;
  }
  return out;
}

// The forms other writers use, one PixMap record each: 2- and 4-bit
// indices, 16-bit pixels, 32-bit with alpha, packTypes 1 and 2, the region
// records, and pictures behind state opcodes or a QuickTime record.
struct Other {
  unsigned opcode;
  unsigned pixelSize, cmpCount, cmpSize, packType;
  unsigned width, height;
  unsigned rowBytes;    // the stored row, unpacked
  unsigned rowField;    // the record's rowBytes word, PixMap bit aside
  unsigned tableSize;   // colour table entries; 0: direct
  enum { byteRuns, wordRuns, unpacked } rows;
  Bytes prelude = {};   // opcodes between the HeaderOp and the pixel record
  bool clip = true;
  bool flat = false;    // every row byte the same
};

Bytes other(const Other& f) {
  const unsigned w = f.width, h = f.height;
  Writer o;
  o.start(h, w);
  o.version2(h, w, 72);
  o.bytes(f.prelude);
  if (f.clip) {
    o.clip(h, w);
  }
  const bool direct = f.tableSize == 0;
  const bool region = f.opcode == 0x0091 || f.opcode == 0x0099 || f.opcode == 0x009B;
  o.u16(f.opcode);
  if (direct) {
    o.u32(0xFF);
  }
  o.u16(0x8000 | f.rowField);
  o.rect(0, 0, h, w);
  o.u16(0);
  o.u16(f.packType);
  o.u32(0);
  o.u32(72u << 16);
  o.u32(72u << 16);
  o.u16(direct ? 16 : 0);
  o.u16(f.pixelSize);
  o.u16(f.cmpCount);
  o.u16(f.cmpSize);
  o.zeros(12);
  if (!direct) {
    o.colourTable(content(3 * f.tableSize, f.tableSize, false), f.tableSize, 0);
  }
  o.rect(0, 0, h, w);
  o.rect(0, 0, h, w);
  o.u16(0);
  if (region) {
    o.u16(10);
    o.rect(0, 0, h, w);
  }
  const Bytes rows = content(std::size_t{f.rowBytes} * h, w * 13u + f.pixelSize, f.flat);
  if (f.rows == Other::unpacked) {
    o.bytes(rows);
  } else if (f.rows == Other::byteRuns) {
    o.packedRows(rows, f.rowBytes);
  } else {
    for (std::size_t at = 0; at < rows.size(); at += f.rowBytes) {
      const Bytes packed = wordPackets(rows.data() + at, f.rowBytes);
      f.rowBytes > 250 ? o.u16(static_cast<unsigned>(packed.size())) : o.u8(static_cast<unsigned>(packed.size()));
      o.bytes(packed);
    }
  }
  o.end();
  return o.b;
}

// Text, pen, colour and origin state, comments, and reserved opcodes of
// stated lengths, as Mac programs write them ahead of the pixels.
const Bytes kMacPrelude = {0x00, 0x1E, 0x00, 0xA0, 0x00, 0x82, 0x00, 0x03, 0x00, 0x15, 0x00, 0x0D, 0x00, 0x0C,
                           0x00, 0x04, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x00, 0x07, 0x00, 0x01, 0x00, 0x01,
                           0x00, 0x09, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0x00, 0x1A, 0, 0, 0, 0,
                           0, 0, 0x00, 0x0C, 0, 0, 0, 0, 0x00, 0xA1, 0x00, 0x64, 0x00, 0x03, 'm', 'a', 'c',
                           0x00, 0x00, 0x2C, 0x00, 0x04, 0x00, 0x03, 'a', 'b', 0x02, 0x00, 1, 2, 3, 4,
                           0x00, 0xD0, 0, 0, 0, 2, 7, 7, 0x81, 0x00, 0, 0, 0, 0};

// A CompressedQuickTime record of a few bytes ahead of a placeholder raster,
// as ImageMagick writes a JPEG-compressed picture.
const Bytes kQuickTimePrelude = {0x82, 0x00, 0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};

// ------------------------------------------------------------ output

// A composed picture of the given parts over a frame of b rows and r
// columns at the origin.
vexlor::test::Composed frame(std::int16_t b, std::int16_t r, std::vector<Bytes> parts) {
  vexlor::test::Composed c;
  c.frame = {0, 0, b, r};
  c.parts = std::move(parts);
  return c;
}

std::vector<std::pair<std::string, Bytes>> composedSeeds() {
  using vexlor::test::buildComposed;
  using vexlor::test::Composed;
  using vexlor::test::PictForm;
  using vexlor::test::PictParams;
  using vexlor::test::Placed;
  using vexlor::test::placed;
  using vexlor::test::Rect16;
  const auto withRows = [](PictParams s, std::uint32_t seed) {
    s.rows = vexlor::test::makeRows(s, vexlor::test::Content::noise, seed);
    return s;
  };
  std::vector<std::pair<std::string, Bytes>> out;

  Placed stretched = placed(withRows(vexlor::test::pictParams(pictKindBilevel, 12, 2), 1), 30, 40);
  stretched.dst = Rect16{0, 0, 4, 24};
  out.emplace_back("composed-bitmap-stretched", buildComposed(frame(4, 24, {stretched.bytes()})));

  Placed masked = placed(withRows(vexlor::test::pictParams(pictKindDirect, 6, 4), 2));
  masked.mask = vexlor::test::region(Rect16{0, 0, 4, 6}, {{0, 1, 5}, {1, 0, 1, 5, 6}, {3, 0, 1, 5, 6}, {4, 1, 5}});
  out.emplace_back("composed-direct-masked", buildComposed(frame(4, 6, {masked.bytes()})));

  Placed clipped = placed(withRows(vexlor::test::pictParams(pictKindIndexed, 10, 3), 3), 5, 5);
  clipped.src = Rect16{5, 6, 8, 14};
  clipped.dst = Rect16{0, 0, 3, 8};
  const Bytes clip = vexlor::test::clipOp(vexlor::test::region(Rect16{0, 0, 3, 8}, {{0, 0, 4}, {2, 4, 8}, {3, 0, 8}}));
  out.emplace_back("composed-indexed-clipped", buildComposed(frame(3, 8, {clip, clipped.bytes()})));

  Placed under = placed(withRows(vexlor::test::pictParams(pictKindBilevel, 16, 2), 4), 9, 9);
  under.dst = Rect16{0, 0, 2, 16};
  Placed over = placed(withRows(vexlor::test::pictParams(pictKindBilevel, 16, 2), 5));
  over.mode = 2; // srcXor
  Placed blended = placed(withRows(vexlor::test::pictParams(pictKindDirect, 8, 2), 6));
  blended.mode = 32; // blend
  out.emplace_back("composed-modes", buildComposed(frame(2, 16, {under.bytes(), over.bytes(),
                                                                 vexlor::test::opColourOp(0x8000, 0x4000, 0xFFFF),
                                                                 blended.bytes()})));

  Placed wide = placed(withRows(vexlor::test::pictParams(pictKindDirect, 9, 2), 7), 247, 206);
  wide.src = Rect16{247, 206, 249, 214};
  wide.dst = Rect16{247, 206, 249, 214};
  Composed original = frame(0, 0, {wide.bytes()});
  original.frame = {247, 206, 249, 214};
  original.extended = false;
  out.emplace_back("composed-original-header-wider-bounds", buildComposed(original));

  Placed top = placed(withRows(vexlor::test::otherParams(PictForm::direct16, 10, 2), 8));
  Placed bottom = placed(withRows(vexlor::test::otherParams(PictForm::direct16, 10, 2), 9), 2, 0);
  out.emplace_back("composed-rgb555-bands", buildComposed(frame(4, 10, {top.bytes(), bottom.bytes()})));

  std::vector<Bytes> strips;
  for (int i = 0; i < 2; ++i) {
    vexlor::test::JpegShape shape;
    shape.width = 16;
    shape.height = 8;
    shape.quality = 50;
    shape.seed = static_cast<std::uint32_t>(i + 1);
    vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams(vexlor::test::encodeJpeg(shape), 16, 8);
    q.placeholder = false;
    const vexlor::test::BuiltQuickTime built = vexlor::test::buildQuickTimePict(q);
    strips.push_back(vexlor::test::quickTimeRecord(built.bytes, built.record, 0, static_cast<std::int16_t>(8 * i), false));
    Placed placeholder = placed(vexlor::test::pictParams(pictKindBilevel, 4, 2));
    placeholder.dst = Rect16{static_cast<std::int16_t>(8 * i), 0, static_cast<std::int16_t>(8 * i + 8), 16};
    strips.push_back(placeholder.bytes());
  }
  out.emplace_back("composed-jpeg-strips", buildComposed(frame(16, 16, strips)));

  // Lines and shapes: pen size, mode and patterns, colours, every shape
  // kind with its verbs and a "same" opcode, a region.
  const auto words = [](std::initializer_list<int> ws) {
    Bytes b;
    for (const int w : ws) {
      b.push_back(static_cast<std::uint8_t>((w >> 8) & 0xFF));
      b.push_back(static_cast<std::uint8_t>(w & 0xFF));
    }
    return b;
  };
  const std::vector<Bytes> drawing = {
      words({0x07, 2, 3}),                          // PnSize
      words({0x08, 9}),                             // PnMode patOr
      {0x00, 0x0A, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, // FillPat
      vexlor::test::rgbColourOp(0x001A, 0x20, 0x80, 0xF0),
      words({0x0B, 4, 6}),                          // OvSize
      words({0x20, 1, 1, 14, 20}),                  // Line
      words({0x23, 0x0305}),                        // ShortLineFrom
      words({0x30, 2, 2, 10, 12}), words({0x34, 3, 3, 9, 11}), words({0x3B}),
      words({0x41, 4, 10, 14, 28}), words({0x50, 0, 0, 16, 16}), words({0x53, 1, 1, 15, 15}),
      words({0x61, 2, 14, 16, 30, 45, 120}), words({0x69, 200, -90}),
      words({0x71, 26, 0, 0, 16, 24, 0, 0, 16, 12, 0, 24, 0, 0}),
      words({0x81, 36, 2, 2, 12, 12, 2, 2, 12, 0x7FFF, 6, 4, 8, 0x7FFF, 12, 2, 12, 0x7FFF, 0x7FFF}),
      words({0x8B}),
  };
  out.emplace_back("composed-drawing-shapes", buildComposed(frame(16, 32, drawing)));
  return out;
}

// ------------------------------------------------------------ QuickTime records

void be(Bytes& b, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
}

// A Cinepak key frame of width x height in one strip of V1 blocks: a
// codebook of four colour entries, then an index for every block.
Bytes cinepakFrame(std::uint32_t width, std::uint32_t height, std::uint32_t stripRows) {
  Bytes chunks = {0x22, 0x00, 0, 4 + 24};
  const Bytes entries = content(24, 21, false);
  chunks.insert(chunks.end(), entries.begin(), entries.end());
  const std::uint32_t blocks = (width + 3) / 4 * ((stripRows + 3) / 4);
  be(chunks, 0x3200, 2);
  be(chunks, 4 + blocks, 2);
  for (std::uint32_t i = 0; i < blocks; ++i) {
    chunks.push_back(static_cast<std::uint8_t>(i * 7 % 4));
  }
  Bytes strip;
  be(strip, 0x1000, 2);
  be(strip, static_cast<std::uint32_t>(chunks.size() + 12), 2);
  for (const std::uint32_t v : {0u, 0u, stripRows, width}) {
    be(strip, v, 2);
  }
  strip.insert(strip.end(), chunks.begin(), chunks.end());
  Bytes frame = {0};
  be(frame, static_cast<std::uint32_t>(strip.size() + 10), 3);
  for (const std::uint32_t v : {width, height, 1u}) {
    be(frame, v, 2);
  }
  frame.insert(frame.end(), strip.begin(), strip.end());
  return frame;
}

// Records whose descriptions claim far more than their data and their
// 16 x 16 frame show, of each codec decoded through a raster: the review's
// 730-byte 'WRLE' picture of 32767 x 2700 among them. Each is drawn from
// the frame's window, or refused as soon as its data is seen to be too
// short.
std::vector<std::pair<std::string, Bytes>> quickTimeBombs() {
  constexpr std::uint32_t kWide = 32767, kHigh = 2700;
  Bytes wrle; // RLE8 deltas up to the rows the frame shows, then runs
  for (std::uint32_t rows = kHigh - 16; rows > 0;) {
    const std::uint32_t dy = rows < 255 ? rows : 255;
    wrle.insert(wrle.end(), {0, 2, 0, static_cast<std::uint8_t>(dy)});
    rows -= dy;
  }
  for (int r = 0; r < 16; ++r) {
    wrle.insert(wrle.end(), {static_cast<std::uint8_t>(r + 1), static_cast<std::uint8_t>(r * 13), 0, 0});
  }
  wrle.back() = 1;
  Bytes rle = {0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 16, 0, 0}; // 16 lines of a repeat code across the width
  for (int r = 0; r < 16; ++r) {
    rle.insert(rle.end(), {1, 0x80, 0x7C, 0x1F, 0xFF});
  }
  rle.push_back(0);
  rle[3] = static_cast<std::uint8_t>(rle.size());
  Bytes smc = {0, 0, 0, 0};
  for (int i = 0; i < 200; ++i) {
    smc.insert(smc.end(), {0x60, 7, 0x50, 0xFF});
  }
  smc[2] = static_cast<std::uint8_t>(smc.size() >> 8);
  smc[3] = static_cast<std::uint8_t>(smc.size());
  Bytes rpza = {0xE1, 0, 0, 0, 0xA0, 0x7C, 0x00};
  rpza.insert(rpza.end(), 400, 0x9F);
  rpza[2] = static_cast<std::uint8_t>(rpza.size() >> 8);
  rpza[3] = static_cast<std::uint8_t>(rpza.size());
  using pict::fourCc;
  const struct {
    const char* name;
    std::uint32_t codec;
    std::uint16_t depth;
    Bytes data;
  } bombs[] = {
      {"WRLE", fourCc("WRLE"), 8, wrle},
      {"rle", fourCc("rle "), 16, rle},
      {"smc", fourCc("smc "), 8, smc},
      {"rpza", fourCc("rpza"), 16, rpza},
      {"cvid", fourCc("cvid"), 24, cinepakFrame(kWide, kHigh, 16)},
      {"raw", fourCc("raw "), 24, content(600, 22, false)},
      {"yuv2", fourCc("yuv2"), 24, content(600, 23, false)},
      {"8BPS", fourCc("8BPS"), 24, content(600, 24, false)},
  };
  std::vector<std::pair<std::string, Bytes>> out;
  for (const auto& b : bombs) {
    vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams(b.data, 16, 16);
    q.codec = b.codec;
    q.depth = b.depth;
    q.descWidth = kWide;
    q.descHeight = kHigh;
    q.placeholder = false;
    out.emplace_back(std::string("quicktime-bomb-") + b.name, vexlor::test::buildQuickTimePict(q).bytes);
  }
  return out;
}

// ------------------------------------------------------------ drawings that take long

// Small files that hold a read for seconds on a drawing path that walks
// more than what is drawn: the forms of the review's family. They go to a
// folder of their own, which the CTest replay does not run.
std::vector<std::pair<std::string, Bytes>> drawingBombs() {
  using vexlor::test::buildComposed;
  using vexlor::test::Composed;
  using vexlor::test::Rect16;
  using vexlor::test::words;
  std::vector<std::pair<std::string, Bytes>> out;
  {
    // 30,000 PaintSameRect of a rectangle 1 x 32767.
    Bytes same;
    for (int i = 0; i < 30000; ++i) {
      be(same, 0x39, 2);
    }
    out.emplace_back("paint-same-rect-30000", buildComposed(frame(8, 32767, {words({0x31, 0, 0, 1, 32767}), same})));
  }
  {
    // A Clip region of 8000 points, every one on its first line (stripes a
    // pixel wide down the whole frame), then 100 rectangles over it.
    std::vector<std::int16_t> first = {0};
    for (std::int16_t x = 0; x < 8000; ++x) {
      first.push_back(x);
    }
    const Bytes clip = vexlor::test::clipOp(vexlor::test::region(Rect16{0, 0, 1000, 8000}, {first}));
    std::vector<Bytes> parts = {clip};
    for (int i = 0; i < 100; ++i) {
      parts.push_back(words({0x31, 0, 0, 1000, 8000}));
    }
    out.emplace_back("clip-8000-points-100-rects", buildComposed(frame(1000, 8000, parts)));
  }
  {
    // 240 lines of text across a canvas 32767 wide.
    std::vector<Bytes> parts = {vexlor::test::sizeOp(12)};
    for (int i = 0; i < 240; ++i) {
      parts.push_back(vexlor::test::longText(12 + 12 * i, 0, std::string(250, static_cast<char>('A' + i % 26))));
    }
    out.emplace_back("text-240-lines-32767-wide", buildComposed(frame(2900, 32767, parts)));
  }
  {
    // 10 records of 1 x 2 pixels stretched over 8000 x 8000.
    std::vector<Bytes> parts;
    for (int i = 0; i < 10; ++i) {
      vexlor::test::PictParams p = vexlor::test::pictParams(pictKindDirect, 2, 1);
      p.rows = vexlor::test::makeRows(p, vexlor::test::Content::noise, static_cast<std::uint32_t>(i + 1));
      vexlor::test::Placed r = vexlor::test::placed(p);
      r.dst = Rect16{0, 0, 8000, 8000};
      r.mode = 32 + static_cast<std::uint16_t>(i % 2); // blend, addPin
      parts.push_back(r.bytes());
    }
    out.emplace_back("records-stretched-8000x8000", buildComposed(frame(8000, 8000, parts)));
  }
  {
    // 1000 records one pixel wide over a canvas of 32000 x 1000.
    std::vector<Bytes> parts;
    for (int i = 0; i < 1000; ++i) {
      vexlor::test::PictParams p = vexlor::test::pictParams(pictKindBilevel, 1, 1);
      p.rows = {static_cast<std::uint8_t>(i % 2 == 0 ? 0x80 : 0)};
      vexlor::test::Placed r = vexlor::test::placed(p);
      r.dst = Rect16{0, static_cast<std::int16_t>(i * 32), 1000, static_cast<std::int16_t>(i * 32 + 1)};
      parts.push_back(r.bytes());
    }
    out.emplace_back("records-1000-one-pixel-wide", buildComposed(frame(1000, 32000, parts)));
  }
  {
    // 904 characters at 1024 pixels in the shadow face.
    std::vector<Bytes> parts = {vexlor::test::sizeOp(1024), vexlor::test::faceOp(0x10)};
    for (int i = 0; i < 4; ++i) {
      parts.push_back(vexlor::test::longText(1000 + 1000 * i, 0, std::string(226, 'W')));
    }
    out.emplace_back("text-shadow-904-at-1024", buildComposed(frame(4000, 2000, parts)));
  }
  return out;
}

void put(const std::filesystem::path& path, const Bytes& prefix, const Bytes& body) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
  out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

} // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path("fuzz/corpus");

  static const Shape shapes[] = {
      {"bilevel-64x3-unpacked", pictKindBilevel, 64, 3, 72, false},
      {"bilevel-65x3-packed", pictKindBilevel, 65, 3, 300, false},
      {"bilevel-1x1", pictKindBilevel, 1, 1, 72, true},
      {"indexed-8x3-unpacked", pictKindIndexed, 8, 3, 72, false},
      {"indexed-250x2-short-counts", pictKindIndexed, 250, 2, 300, false},
      {"indexed-251x2-word-counts", pictKindIndexed, 251, 2, 72, true},
      {"direct-5x3", pictKindDirect, 5, 3, 72, false},
      {"direct-84x2-word-counts", pictKindDirect, 84, 2, 300, false},
      {"direct-40x6-flat", pictKindDirect, 40, 6, 72, true},
      // Word counts under a planar row of 210 bytes (rowBytes field 280), and
      // rows one pixel wide stored as 32-bit pixels without counts.
      {"direct-70x2-word-counts", pictKindDirect, 70, 2, 72, false},
      {"direct-1x4-pixels", pictKindDirect, 1, 4, 72, false},
  };
  std::vector<std::pair<std::string, Bytes>> pictures;
  for (const Shape& s : shapes) {
    pictures.emplace_back(s.name, encode(s));
  }
  pictures.emplace_back("v1-bitmap-unpacked", version1(0x90));
  pictures.emplace_back("v1-bitmap-packed", version1(0x98));
  pictures.emplace_back("v2-comments-defhilite-clip", commented());
  pictures.emplace_back("bands-direct-2-3", directBands());
  pictures.emplace_back("bands-pixmap1-3-2", pixmap1Bands());
  pictures.emplace_back("bands-indexed-1-2", indexedBands());
  using O = Other;
  pictures.emplace_back("index2-40x3-packed", other({0x98, 2, 1, 2, 0, 40, 3, 10, 10, 4, O::byteRuns}));
  pictures.emplace_back("index4-12x3-unpacked", other({0x98, 4, 1, 4, 0, 12, 3, 6, 6, 16, O::unpacked}));
  pictures.emplace_back("index4-600x2-word-counts", other({0x98, 4, 1, 4, 0, 600, 2, 300, 300, 16, O::byteRuns}));
  pictures.emplace_back("rgb555-30x3-packtype3", other({0x9A, 16, 3, 5, 3, 30, 3, 60, 60, 0, O::wordRuns}));
  pictures.emplace_back("rgb555-200x2-word-counts",
                        other({0x9A, 16, 3, 5, 0, 200, 2, 400, 400, 0, O::wordRuns, {}, true, true}));
  pictures.emplace_back("rgb555-3x3-unpacked", other({0x9A, 16, 3, 5, 3, 3, 3, 6, 6, 0, O::unpacked}));
  pictures.emplace_back("rgb555-9x2-packtype1", other({0x9A, 16, 3, 5, 1, 9, 2, 18, 18, 0, O::unpacked}));
  pictures.emplace_back("argb-20x3-alpha", other({0x9A, 32, 4, 8, 4, 20, 3, 80, 80, 0, O::byteRuns}));
  pictures.emplace_back("argb-70x2-word-counts", other({0x9A, 32, 4, 8, 4, 70, 2, 280, 280, 0, O::byteRuns}));
  pictures.emplace_back("xrgb-9x3-packtype1", other({0x9A, 32, 3, 8, 1, 9, 3, 36, 36, 0, O::unpacked}));
  pictures.emplace_back("rgb-9x3-packtype2", other({0x9A, 32, 3, 8, 2, 9, 3, 27, 36, 0, O::unpacked}));
  pictures.emplace_back("packbitsrgn-indexed-20x3", other({0x99, 8, 1, 8, 0, 20, 3, 20, 20, 256, O::byteRuns}));
  pictures.emplace_back("directbitsrgn-10x3", other({0x9B, 32, 3, 8, 4, 10, 3, 30, 40, 0, O::byteRuns}));
  pictures.emplace_back("state-opcodes-no-clip-index4",
                        other({0x98, 4, 1, 4, 0, 30, 3, 16, 16, 16, O::byteRuns, kMacPrelude, false}));
  pictures.emplace_back("state-opcodes-direct", other({0x9A, 32, 3, 8, 4, 12, 3, 36, 48, 0, O::byteRuns, kMacPrelude}));
  // Refused: 16-bit pixels packed by component.
  pictures.emplace_back("rgb555-packtype4-refused", other({0x9A, 16, 3, 5, 4, 9, 2, 18, 18, 0, O::byteRuns}));
  pictures.emplace_back("quicktime-then-placeholder", other({0x9A, 32, 3, 8, 4, 12, 3, 36, 48, 0, O::byteRuns,
                                                              kQuickTimePrelude}));

  // Pictures composed on a canvas, from the tests' composed-picture builder:
  // records placed, stretched, cropped, masked and clipped, several with
  // their modes, an original header, bands of another form, JPEG strips
  // with their placeholders.
  for (auto& [name, bytes] : composedSeeds()) {
    pictures.emplace_back(name, std::move(bytes));
  }
  // The drawing sheets: every shape, region, pattern, text face and turn,
  // and a version 1 drawing.
  for (const vexlor::test::DrawingSheet& sheet : vexlor::test::drawingSheets()) {
    std::string name = "drawing-" + sheet.name;
    std::replace(name.begin(), name.end(), ' ', '-');
    pictures.emplace_back(name, sheet.pict);
  }

  // QuickTime records far larger than their frame and data: read from the
  // frame's window, or refused on sight of their data.
  for (auto& [name, bytes] : quickTimeBombs()) {
    pictures.emplace_back(name, std::move(bytes));
  }

  const std::size_t codecPictures = pictures.size();

  // QuickTime JPEG pictures, small, from libjpeg's encoder: one of each kind
  // the plug-in decodes, one behind state opcodes without a placeholder.
  using vexlor::test::JpegColour;
  struct JpegSeed {
    const char* name;
    int width, height;
    JpegColour colour;
    bool subsampled, progressive;
    int restartRows;
    bool stateOps;
  };
  static const JpegSeed jpegs[] = {
      {"jpeg-baseline-420-16x16", 16, 16, JpegColour::ycbcr, true, false, 0, false},
      {"jpeg-baseline-444-9x5", 9, 5, JpegColour::ycbcr, false, false, 0, false},
      {"jpeg-progressive-17x9", 17, 9, JpegColour::ycbcr, true, true, 0, false},
      {"jpeg-grey-8x8-state-opcodes", 8, 8, JpegColour::grey, false, false, 0, true},
      {"jpeg-restarts-32x24", 32, 24, JpegColour::ycbcr, true, false, 1, false},
      {"jpeg-cmyk-8x4", 8, 4, JpegColour::cmyk, false, false, 0, false},
  };
  Bytes cutJpeg; // the progressive one, cut inside its JPEG stream
  for (const JpegSeed& j : jpegs) {
    vexlor::test::JpegShape shape;
    shape.width = j.width;
    shape.height = j.height;
    shape.colour = j.colour;
    shape.subsampled = j.subsampled;
    shape.progressive = j.progressive;
    shape.restartRows = j.restartRows;
    shape.quality = 50;
    vexlor::test::QuickTimeParams q =
        vexlor::test::quickTimeParams(vexlor::test::encodeJpeg(shape), j.width, j.height);
    q.stateOps = j.stateOps;
    q.placeholder = !j.stateOps;
    const vexlor::test::BuiltQuickTime built = vexlor::test::buildQuickTimePict(q);
    if (j.progressive) {
      cutJpeg.assign(built.bytes.begin(),
                     built.bytes.begin() + static_cast<std::ptrdiff_t>(built.data + q.data.size() / 2));
    }
    pictures.emplace_back(j.name, built.bytes);
  }

  // Codec runs: whole reads; cut reads with a dry read among them; a line
  // buffer of three rows at a padded distance (row-by-row mode); a line
  // buffer of one row and a few bytes.
  const std::vector<std::pair<std::string, Bytes>> codecOptions = {
      {"whole", {0, 0, 0x80, 0, 0, 0, 0, 0}},
      {"cut", {0, 8, 0x83, 0, 0, 7, 1, 0xFF}},
      {"rowwise", {0, 12, 0x82, 0x83, 0, 0, 0, 0}},
      {"tightline", {0, 3, 0x05, 0, 1, 64, 0, 0}},
  };
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto& [name, bytes] = pictures[i];
    put(root / "header" / (name + ".pct"), {}, bytes);
    put(root / "plugin" / (name + ".pct"), {}, bytes);
    // The codec does not decode JPEG pictures; its seeds are the others.
    if (i >= codecPictures) {
      continue;
    }
    for (const auto& [variant, options] : codecOptions) {
      put(root / "codec" / (name + "-" + variant + ".bin"), options, bytes);
    }
  }
  // Truncated pictures for the plug-in: inside the header, inside the rows.
  put(root / "plugin" / "truncated-indexed-header.pct", {},
      Bytes(pictures[4].second.begin(), pictures[4].second.begin() + 1000));
  put(root / "plugin" / "truncated-direct-rows.pct", {},
      Bytes(pictures[7].second.begin(), pictures[7].second.end() - 40));
  put(root / "plugin" / "truncated-jpeg-progressive.pct", {}, cutJpeg);

  // Saves: each kind, band sizes, odd row distances, both palette forms,
  // 72, 300 and 0 dpi, a width of several thousand pixels.
  const std::vector<std::pair<std::string, Bytes>> saves = {
      {"bilevel-9x5", {0, 0, 8, 4, 0, 72, 0, 72, 0, 2, 0, 0}},
      {"bilevel-4000x2-planar", {0, 0x8F, 0x9F, 1, 1, 0x2C, 1, 0x2C, 1, 0, 0, 3}},
      {"indexed-251x3-bands", {1, 0, 250, 2, 0, 72, 0, 72, 2, 1, 0, 0}},
      {"indexed-8x9-planar", {1, 0, 7, 8, 0, 0, 0, 0, 3, 4, 1, 5}},
      {"direct-84x4-bgr", {2, 0, 83, 3, 1, 0x2C, 1, 0x2C, 8, 0, 0, 0}},
      {"direct-1x1", {2, 0, 0, 0, 0, 72, 0, 72, 12, 0, 0, 7}},
      // Through the plug-in's save exports.
      {"plugin-bilevel-65x3", {0x80, 0, 64, 2, 0, 72, 0, 72, 0, 0, 0, 0}},
      {"plugin-indexed-251x2", {0x81, 0, 250, 1, 1, 0x2C, 1, 0x2C, 0, 0, 0, 0}},
      {"plugin-direct-84x3-0dpi", {0x82, 0, 83, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  const Bytes saveContent = content(900, 77, false);
  for (const auto& [name, options] : saves) {
    put(root / "encoder" / (name + ".bin"), options, saveContent);
  }
  // Drawings that hold a read for seconds where the drawing path walks
  // more than it draws: a folder of their own beside the corpus (which the
  // CTest replay runs), for scripts/fuzz to start from when asked
  // (VEXLOR_FUZZ_SLOW_SEEDS=1).
  for (const auto& [name, bytes] : drawingBombs()) {
    put((root / "..").lexically_normal() / "corpus-slow" / "plugin" / (name + ".pct"), {}, bytes);
  }

  // The QuickTime decoders' harness: options (the codec's place in the list
  // after JPEG, width and height less one, the depth's place in its list, a
  // table's entries, the window's left, top, width and height, each taken
  // modulo what is left of the picture), then the data. A 2 x 2 PNG and a
  // TIFF; rows of raw, DIB, Component Video and Planar RGB data; a few bytes
  // for the block codecs to start from, and runs, repeats and skips that
  // cover many blocks a byte; Cinepak frames, one padded past its
  // description.
  static constexpr std::uint8_t kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00,
      0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x60, 0x30, 0x4A, 0x61, 0x30, 0x62,
      0x60, 0x48, 0x31, 0x4A, 0x49, 0x31, 0x02, 0x00, 0x0C, 0x8E, 0x02, 0x59, 0x8B, 0x79, 0xE0, 0x34, 0x00,
      0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  Bytes planar;
  for (int i = 0; i < 12; ++i) {
    planar.insert(planar.end(), {0x00, 0x05});
  }
  for (int i = 0; i < 12; ++i) {
    planar.insert(planar.end(), {0x03, 0x10, 0x80, 0xF0, 0x20});
  }
  Bytes table = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xFF, 0xFF};
  // A little-endian TIFF of 2 x 2 grey pixels, in one strip after its
  // directory.
  const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 8, 0,
                      0x00, 0x01, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,   // ImageWidth
                      0x01, 0x01, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,   // ImageLength
                      0x02, 0x01, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0,   // BitsPerSample
                      0x03, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,   // Compression: none
                      0x06, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,   // MinIsBlack
                      0x11, 0x01, 4, 0, 1, 0, 0, 0, 110, 0, 0, 0, // StripOffsets
                      0x16, 0x01, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,   // RowsPerStrip
                      0x17, 0x01, 4, 0, 1, 0, 0, 0, 4, 0, 0, 0,   // StripByteCounts
                      0, 0, 0, 0, 10, 90, 170, 250};
  // Where a codec stands in the harness's list, the registry's after JPEG.
  const auto codec = [](std::uint32_t c) {
    return static_cast<std::uint8_t>(qtCodecOf(c) - std::begin(kQtCodecs) - 1);
  };
  using pict::fourCc;
  const std::uint8_t png = codec(fourCc("png ")), tif = codec(fourCc("tiff")), raw = codec(fourCc("raw ")),
                     yuv2 = codec(fourCc("yuv2")), planarRgb = codec(fourCc("8BPS")), dib = codec(fourCc("WRLE")),
                     anim = codec(fourCc("rle ")), smc = codec(fourCc("smc ")), rpza = codec(fourCc("rpza")),
                     cvid = codec(fourCc("cvid"));
  // A window of the whole picture, and one of a part of it.
  const auto whole = [](Bytes options) {
    options.insert(options.end(), {0, 0, 0xFF, 0xFF});
    return options;
  };
  const auto part = [](Bytes options, std::initializer_list<std::uint8_t> window) {
    options.insert(options.end(), window);
    return options;
  };
  Bytes repeats = {0, 0, 0, 40};
  for (int i = 0; i < 9; ++i) {
    repeats.insert(repeats.end(), {0x60, 3, 0x50, 0xFF});
  }
  Bytes skips = {0xE1, 0, 0, 24, 0xA0, 0x7C, 0x00};
  skips.insert(skips.end(), 17, 0x9F);
  Bytes deltas = {0, 2, 5, 3, 4, 9, 0, 2, 0, 5, 2, 8, 0, 1};
  const struct {
    const char* name;
    Bytes options;
    Bytes data;
  } quickTime[] = {
      {"png-2x2", whole({png, 1, 1, 5, 0}), Bytes(std::begin(kPng), std::end(kPng))},
      {"tiff-grey-2x2", whole({tif, 1, 1, 3, 0}), tiff},
      {"raw-24", whole({raw, 3, 3, 5, 0}), content(48, 11, false)},
      {"raw-24-window", part({raw, 3, 3, 5, 0}, {1, 2, 2, 1}), content(48, 11, false)},
      {"raw-8-table", whole({raw, 3, 3, 3, 1}), [&] { Bytes b = table; const Bytes c = content(16, 12, false); b.insert(b.end(), c.begin(), c.end()); return b; }()},
      {"raw-16", whole({raw, 2, 1, 4, 0}), content(12, 13, false)},
      {"yuv2", part({yuv2, 3, 3, 5, 0}, {1, 0, 2, 3}), content(32, 14, false)},
      {"planar-24", part({planarRgb, 3, 3, 5, 0}, {2, 1, 1, 2}), planar},
      {"dib-24", whole({dib, 3, 3, 5, 0}), content(48, 15, false)},
      {"dib-rle8", whole({dib, 3, 1, 3, 0}), {4, 7, 0, 0, 0, 4, 1, 2, 3, 4, 0, 1}},
      {"dib-rle8-deltas-window", part({dib, 15, 11, 3, 0}, {3, 2, 6, 4}), deltas},
      {"animation-16", whole({anim, 3, 1, 4, 0}), {0, 0, 0, 20, 0, 0, 1, 4, 0x7F, 0xFF, 0x00, 0x1F, 0x7C, 0x00, 0x03, 0xE0, 0, 0xFF, 0, 0}},
      {"animation-16-repeats-window", part({anim, 47, 1, 4, 0}, {20, 1, 9, 1}), {0, 0, 0, 15, 0, 0, 1, 0x80, 0x7C, 0x1F, 0x81, 0x03, 0xE0, 0xFF, 0}},
      {"graphics-8", whole({smc, 3, 3, 3, 0}), {0xE1, 0, 0, 8, 0x20, 0x05, 0, 0}},
      {"graphics-8-skips-window", part({smc, 11, 7, 3, 0}, {8, 4, 4, 4}), {0, 0, 0, 12, 0x61, 9, 0x02, 0x20, 0xE0, 1, 2, 3}},
      {"graphics-8-repeats", whole({smc, 47, 47, 3, 0}), repeats},
      {"video-16", whole({rpza, 3, 3, 4, 0}), {0xE1, 0, 0, 8, 0xA0, 0x7C, 0x00, 0x00}},
      {"video-16-skips", whole({rpza, 47, 47, 4, 0}), skips},
      {"cinepak-24", whole({cvid, 7, 5, 5, 0}), cinepakFrame(8, 6, 6)},
      {"cinepak-24-padded-window", part({cvid, 6, 4, 5, 0}, {1, 1, 4, 3}), cinepakFrame(8, 8, 8)},
  };
  for (const auto& q : quickTime) {
    put(root / "quicktime" / (std::string(q.name) + ".bin"), q.options, q.data);
  }
  // The container reader's harness: two of the pictures above as PICT
  // resources (one named) beside an icon, in each wrapper, and BinHex text
  // whose data fork is a picture too.
  {
    namespace mac = vexlor_test::mac;
    const Bytes first(pictures[0].second.begin() + 512, pictures[0].second.end());
    const Bytes second(pictures[3].second.begin() + 512, pictures[3].second.end());
    const Bytes fork = mac::resourceFork({{"ICON", 128, "", Bytes(128, 0x5A)},
                                          {"PICT", 128, "", first},
                                          {"PICT", 1000, "Splash", second}});
    const std::string hqx = mac::binHex("Archive", pictures[6].second, fork);
    const std::pair<const char*, Bytes> containers[] = {
        {"resource-fork", fork},
        {"appledouble", mac::appleFile(false, {}, fork)},
        {"applesingle", mac::appleFile(true, pictures[6].second, fork)},
        {"macbinary-1", mac::macBinary(1, "Archive", {}, fork)},
        {"macbinary-2", mac::macBinary(2, "Archive", pictures[6].second, fork)},
        {"macbinary-3", mac::macBinary(3, "Archive", {}, fork)},
        {"binhex", Bytes(hqx.begin(), hqx.end())},
    };
    for (const auto& [name, bytes] : containers) {
      put(root / "container" / (std::string(name) + ".bin"), {}, bytes);
    }
  }
  std::printf("make_corpus: wrote %zu pictures into %s\n", pictures.size(), root.string().c_str());
  return 0;
}
