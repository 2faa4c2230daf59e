// Pictures composed as QuickDraw draws them: records placed by their bounds,
// srcRect and dstRect, stretched, cropped, clipped by the Clip and mask
// regions, drawn with their transfer modes, several to a picture, and
// QuickTime strips with their placeholders. Expected pixels are small ASCII
// pictures ('#' black, '.' white) or worked out from the records' colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/harness.h"
#include "codecs/registry.h"
#include "pict/walker.h"
#include "support/composed.h"
#include "support/drawings.h"
#include "support/jpeg_pictures.h"

namespace {

using vexlor::test::buildComposed;
using vexlor::test::clipOp;
using vexlor::test::Composed;
using vexlor::test::decode;
using vexlor::test::DecodeResult;
using vexlor::test::PictForm;
using vexlor::test::PictParams;
using vexlor::test::Placed;
using vexlor::test::placed;
using vexlor::test::Rect16;
using vexlor::test::rectRegion;
using vexlor::test::region;
using Ascii = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// A 1-bit BitMap record of the ASCII picture.
PictParams bits(const Ascii& a) {
  PictParams s = vexlor::test::pictParams(pictKindBilevel, static_cast<std::int32_t>(a[0].size()),
                                          static_cast<std::int32_t>(a.size()));
  const std::size_t rowBytes = (a[0].size() + 7) / 8;
  s.rows.assign(rowBytes * a.size(), 0);
  for (std::size_t y = 0; y < a.size(); ++y) {
    for (std::size_t x = 0; x < a[y].size(); ++x) {
      if (a[y][x] == '#') {
        s.rows[y * rowBytes + x / 8] = static_cast<std::uint8_t>(s.rows[y * rowBytes + x / 8] | (0x80u >> (x % 8)));
      }
    }
  }
  return s;
}

Ascii asciiOf(const DecodeResult& d) {
  Ascii out;
  const std::size_t rowBytes = (d.picture.width + 7u) / 8u;
  for (std::size_t y = 0; y < d.picture.height; ++y) {
    std::string row;
    for (std::size_t x = 0; x < d.picture.width; ++x) {
      row += ((d.picture.rows[y * rowBytes + x / 8] >> (7 - x % 8)) & 1) != 0 ? '#' : '.';
    }
    out.push_back(row);
  }
  return out;
}

Rect16 r16(int top, int left, int bottom, int right) {
  return {static_cast<std::int16_t>(top), static_cast<std::int16_t>(left), static_cast<std::int16_t>(bottom),
          static_cast<std::int16_t>(right)};
}

Placed at(const Ascii& a, int top, int left) {
  return placed(bits(a), static_cast<std::int16_t>(top), static_cast<std::int16_t>(left));
}

struct AsciiCase {
  const char* name;
  Composed picture;
  Ascii expected;
};

Composed frame(int top, int left, int bottom, int right, std::vector<Bytes> parts) {
  Composed c;
  c.frame = r16(top, left, bottom, right);
  c.parts = std::move(parts);
  return c;
}

std::vector<AsciiCase> asciiCases() {
  std::vector<AsciiCase> cases;
  {
    // Bounds that start anywhere: srcRect is in their coordinates.
    Placed p = at({"#..#", ".##."}, 206, 247);
    p.dst = r16(0, 0, 2, 4);
    cases.push_back({"bounds at (206, 247)", frame(0, 0, 2, 4, {p.bytes()}), {"#..#", ".##."}});
  }
  {
    Placed p = at({"#.#", ".#."}, 0, 0);
    p.dst = r16(0, 0, 4, 6);
    cases.push_back({"stretched twice over", frame(0, 0, 4, 6, {p.bytes()}),
                     {"##..##", "##..##", "..##..", "..##.."}});
  }
  {
    // Nearest neighbour: destination x takes source floor(x * 4 / 2).
    Placed p = at({"#.#.", "....", ".#.#", "...."}, 0, 0);
    p.dst = r16(0, 0, 2, 2);
    cases.push_back({"shrunk to half", frame(0, 0, 2, 2, {p.bytes()}), {"##", ".."}});
  }
  {
    Placed p = at({"....", ".##.", ".#..", "...."}, 0, 0);
    p.src = r16(1, 1, 3, 3);
    p.dst = r16(0, 0, 2, 2);
    cases.push_back({"cropped by srcRect", frame(0, 0, 2, 2, {p.bytes()}), {"##", "#."}});
  }
  {
    // The frame's own coordinates need not start at 0.
    Placed p = at({"##", "##"}, 0, 0);
    p.dst = r16(11, 22, 13, 24);
    cases.push_back({"placed inside a larger frame", frame(10, 20, 13, 26, {p.bytes()}),
                     {"......", "..##..", "..##.."}});
  }
  {
    Placed p = at({"####", "####", "####"}, 0, 0);
    p.dst = r16(0, 0, 3, 4);
    // An L: rows 0-2 columns 0-1, and row 2 columns 2-3.
    const Bytes clip = region(r16(0, 0, 3, 4), {{0, 0, 2}, {2, 2, 4}, {3, 0, 4}});
    cases.push_back({"clipped by a Clip region", frame(0, 0, 3, 4, {clipOp(clip), p.bytes()}),
                     {"##..", "##..", "####"}});
  }
  {
    Placed p = at({"####", "####", "####", "####"}, 0, 0);
    // Rounded corners: the corner pixels are outside.
    p.mask = region(r16(0, 0, 4, 4), {{0, 1, 3}, {1, 0, 1, 3, 4}, {3, 0, 1, 3, 4}, {4, 1, 3}});
    cases.push_back({"through a mask region", frame(0, 0, 4, 4, {p.bytes()}), {".##.", "####", "####", ".##."}});
  }
  {
    // A mask in the destination's coordinates, not the source's.
    Placed p = at({"##", "##"}, 100, 100);
    p.dst = r16(0, 0, 2, 2);
    p.mask = rectRegion(r16(0, 0, 1, 2));
    cases.push_back({"mask in destination coordinates", frame(0, 0, 2, 2, {p.bytes()}), {"##", ".."}});
  }
  {
    Placed left = at({"#.", "##"}, 0, 0);
    Placed right = at({".#", "#."}, 0, 0);
    right.dst = r16(0, 2, 2, 4);
    cases.push_back({"two records side by side", frame(0, 0, 2, 4, {left.bytes(), right.bytes()}),
                     {"#..#", "###."}});
  }
  // The boolean modes of a 1-bit source over what is drawn before.
  const struct {
    const char* name;
    std::uint16_t mode;
    Ascii expected;
  } modes[] = {
      {"srcCopy over", 0, {"#.#.", "..##"}}, {"srcOr over", 1, {"###.", "####"}},
      {"srcXor over", 2, {".##.", "####"}}, {"srcBic over", 3, {".#..", "##.."}},
      {"notSrcCopy over", 4, {".#.#", "##.."}}, {"notSrcOr over", 5, {"##.#", "##.."}},
      {"notSrcXor over", 6, {"#..#", "...."}}, {"notSrcBic over", 7, {"#...", "...."}},
      {"ditherCopy over", 64, {"#.#.", "..##"}}, {"transparent over", 36, {"###.", "####"}},
  };
  for (const auto& m : modes) {
    // Drawn from bounds elsewhere, so that the first record alone does not
    // settle the picture (a first record over the whole frame streams).
    Placed under = at({"##..", "##.."}, 10, 10);
    under.dst = r16(0, 0, 2, 4);
    Placed over = at({"#.#.", "..##"}, 0, 0);
    over.mode = m.mode;
    cases.push_back({m.name, frame(0, 0, 2, 4, {under.bytes(), over.bytes()}), m.expected});
  }
  return cases;
}

// Each picture decoded comes out bilevel, as its ASCII picture.
void expectPictures(const std::vector<AsciiCase>& cases) {
  for (const AsciiCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult d = decode(buildComposed(c.picture));
    ASSERT_EQ(d.status, pictOk);
    EXPECT_EQ(d.picture.kind, pictKindBilevel);
    EXPECT_EQ(asciiOf(d), c.expected);
  }
}

TEST(Composed, RecordsArePlacedStretchedClippedAndCombined) { expectPictures(asciiCases()); }

// An original header (version word -1) gives its frame in the picFrame, at
// 72 dpi whatever the HeaderOp's other bytes say.
TEST(Composed, TheOriginalHeaderTakesThePicFrame) {
  Placed p = at({"#.", ".#"}, 0, 0);
  p.dst = r16(5, 5, 7, 7);
  Composed c = frame(5, 5, 7, 7, {p.bytes()});
  c.extended = false;
  c.res = 300u << 16;
  const DecodeResult d = decode(buildComposed(c));
  ASSERT_EQ(d.status, pictOk);
  EXPECT_EQ(d.picture.hRes, 72);
  EXPECT_EQ(asciiOf(d), (Ascii{"#.", ".#"}));
}

// A direct PixMap whose bounds are wider than the picture: its rows hold
// planes of the bounds' width, cut to the srcRect after they are joined.
TEST(Composed, DirectRowsWiderThanThePictureKeepTheirColours) {
  PictParams s = vexlor::test::pictParams(pictKindDirect, 270, 3);
  s.rows = vexlor::test::makeRows(s, vexlor::test::Content::noise, 5);
  Placed p = placed(s);
  p.src = r16(0, 0, 3, 269);
  p.dst = r16(0, 0, 3, 269);
  const DecodeResult d = decode(buildComposed(frame(0, 0, 3, 269, {p.bytes()})));
  ASSERT_EQ(d.status, pictOk);
  ASSERT_EQ(d.picture.kind, pictKindDirect);
  ASSERT_EQ(d.picture.width, 269);
  for (std::size_t y = 0; y < 3; ++y) {
    const std::uint8_t* planes = s.rows.data() + y * 810;
    for (std::size_t x = 0; x < 269; ++x) {
      const std::uint8_t* rgb = d.picture.rows.data() + y * 807 + 3 * x;
      ASSERT_EQ(Bytes(rgb, rgb + 3), (Bytes{planes[x], planes[270 + x], planes[540 + x]})) << y << " " << x;
    }
  }
}

// One indexed record over the whole frame stays indexed, with its table,
// whatever part of its bounds it draws from.
TEST(Composed, OneIndexedRecordOverTheFrameStaysIndexed) {
  PictParams s = vexlor::test::pictParams(pictKindIndexed, 12, 4);
  s.rows = vexlor::test::makeRows(s, vexlor::test::Content::noise, 3);
  s.planes = vexlor::test::makePlanes(9);
  Placed p = placed(s, 40, 30);
  p.src = r16(41, 32, 43, 40);
  p.dst = r16(0, 0, 2, 8);
  const DecodeResult d = decode(buildComposed(frame(0, 0, 2, 8, {p.bytes()})));
  ASSERT_EQ(d.status, pictOk);
  ASSERT_EQ(d.picture.kind, pictKindIndexed);
  for (std::size_t y = 0; y < 2; ++y) {
    EXPECT_EQ(Bytes(d.picture.rows.begin() + static_cast<std::ptrdiff_t>(8 * y),
                    d.picture.rows.begin() + static_cast<std::ptrdiff_t>(8 * y + 8)),
              Bytes(s.rows.begin() + static_cast<std::ptrdiff_t>(12 * (y + 1) + 2),
                    s.rows.begin() + static_cast<std::ptrdiff_t>(12 * (y + 1) + 10)));
  }
  // Red-first triplets: entry i is the table's.
  for (std::size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(d.picture.palette[3 * i], s.planes[i]);
    EXPECT_EQ(d.picture.palette[3 * i + 2], s.planes[512 + i]);
  }
}

// Records of several colour tables, or of several forms, come as direct
// colour, each pixel through its own record's table.
TEST(Composed, RecordsOfSeveralTablesComeAsDirectColour) {
  PictParams a = vexlor::test::pictParams(pictKindIndexed, 2, 1);
  a.rows = {1, 2};
  a.planes.assign(768, 0);
  a.planes[1] = 0x10;       // entry 1: red 0x10
  a.planes[256 + 2] = 0x20; // entry 2: green 0x20
  PictParams b = a;
  b.planes.assign(768, 0);
  b.planes[512 + 1] = 0x30; // entry 1: blue 0x30
  b.planes[2] = 0x40;       // entry 2: red 0x40
  Placed right = placed(b);
  right.dst = r16(0, 2, 1, 4);
  const DecodeResult d = decode(buildComposed(frame(0, 0, 1, 4, {placed(a).bytes(), right.bytes()})));
  ASSERT_EQ(d.status, pictOk);
  ASSERT_EQ(d.picture.kind, pictKindDirect);
  EXPECT_EQ(d.picture.rows, (Bytes{0x10, 0, 0, 0, 0x20, 0, 0, 0, 0x30, 0x40, 0, 0}));
}

// blend, addPin and subPin take OpColor; worked out by hand for one pixel.
TEST(Composed, ArithmeticModesTakeOpColor) {
  PictParams base = vexlor::test::pictParams(pictKindDirect, 1, 1);
  base.form = PictForm::xrgb; // one pixel, stored as it stands
  base.rows = {0, 200, 100, 50};
  base.packType = 1;
  PictParams top = base;
  top.rows = {0, 100, 100, 100};
  const struct {
    const char* name;
    std::uint16_t mode;
    Bytes op; // OpColor's red, green, blue, high bytes
    Bytes expected;
  } cases[] = {
      // (100 w + d (65535 - w)) / 65535 with w 0x8000, 0x4000, 0xFFFF.
      {"blend", 32, {0x80, 0x40, 0xFF}, {150, 100, 100}},
      {"addPin", 33, {0xFF, 0xB4, 0x20}, {255, 180, 0x20}},
      {"addOver", 34, {0, 0, 0}, {44, 200, 150}},
      {"subPin", 35, {0x10, 0x10, 0x10}, {100, 0x10, 0x10}},
      {"adMax", 37, {0, 0, 0}, {200, 100, 100}},
      {"subOver", 38, {0, 0, 0}, {100, 0, 206}},
      {"adMin", 39, {0, 0, 0}, {100, 100, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Placed over = placed(top);
    over.mode = c.mode;
    const Bytes op = vexlor::test::opColourOp(static_cast<std::uint16_t>(c.op[0] << 8 | (c.op[0] == 0xFF ? 0xFF : 0)),
                                              static_cast<std::uint16_t>(c.op[1] << 8 | (c.op[1] == 0xFF ? 0xFF : 0)),
                                              static_cast<std::uint16_t>(c.op[2] << 8 | (c.op[2] == 0xFF ? 0xFF : 0)));
    Placed under = placed(base, 5, 5);
    under.dst = r16(0, 0, 1, 1);
    const DecodeResult d = decode(buildComposed(frame(0, 0, 1, 1, {under.bytes(), op, over.bytes()})));
    ASSERT_EQ(d.status, pictOk);
    EXPECT_EQ(d.picture.rows, c.expected);
  }
}

// A photograph in JPEG strips, each placed by its matrix and followed by a
// 1-bit placeholder stretched over it: the strips are the picture, the
// placeholders are never drawn.
TEST(Composed, QuickTimeStripsArePlacedAndTheirPlaceholdersStepped) {
  Bytes expected;
  std::vector<Bytes> parts;
  for (int strip = 0; strip < 3; ++strip) {
    vexlor::test::JpegShape shape{32, 8};
    shape.seed = static_cast<std::uint32_t>(strip + 1);
    const vexlor::test::JpegBytes jpeg = vexlor::test::encodeJpeg(shape);
    const vexlor::test::JpegBytes rows = vexlor::test::referenceRows(jpeg, false);
    expected.insert(expected.end(), rows.begin(), rows.end());
    vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams(jpeg, 32, 8);
    q.placeholder = false;
    const vexlor::test::BuiltQuickTime built = vexlor::test::buildQuickTimePict(q);
    parts.push_back(vexlor::test::quickTimeRecord(built.bytes, built.record, 0, static_cast<std::int16_t>(8 * strip),
                                                  false));
    Placed placeholder = at({"####", "####"}, 0, 0);
    placeholder.dst = r16(8 * strip, 0, 8 * strip + 8, 32);
    parts.push_back(placeholder.bytes());
  }
  const DecodeResult d = decode(buildComposed(frame(0, 0, 24, 32, parts)));
  ASSERT_EQ(d.status, pictOk);
  ASSERT_EQ(d.picture.kind, pictKindDirect);
  EXPECT_EQ(d.picture.rows, expected);
}

// The writer's own pictures stream as they always have: no canvas is asked
// for. A picture whose canvas would pass 256 MiB is refused by the scan.
TEST(Composed, OnlyWhatNeedsACanvasTakesOne) {
  vexlor::test::DecodeRun plain(vexlor::test::encode(vexlor::test::makePicture(pictKindDirect, 40, 6, 1)).stream);
  ASSERT_EQ(plain.status(), pictOk);
  EXPECT_EQ(plain.block.canvasBytes, 0u);

  Placed p = at({"#"}, 0, 0);
  p.dst = r16(0, 0, 1, 2);
  vexlor::test::DecodeRun small(buildComposed(frame(0, 0, 1, 2, {p.bytes()})));
  ASSERT_EQ(small.status(), pictOk);
  EXPECT_GT(small.block.canvasBytes, 2u);

  // 20000 x 20000 at three bytes a pixel: 1.2 GB.
  PictParams s = vexlor::test::pictParams(pictKindDirect, 2, 1);
  Placed huge = placed(s);
  huge.dst = r16(0, 0, 20000, 20000);
  const DecodeResult d = decode(buildComposed(frame(0, 0, 20000, 20000, {at({"#"}, 0, 0).bytes(), huge.bytes()})));
  EXPECT_EQ(d.status, pictErrCanvasSize);
}

// Lines and shapes, drawn as QuickDraw draws them: with the pen (its size,
// mode and pattern), the fill and background patterns, the "same" opcodes,
// Origin and Clip. Expected pixels from QuickDraw's rules: a rectangle
// covers the pixels inside its grid lines, a framed one's right and bottom
// edges lie inside it, the pen hangs below and right of its path.
Bytes op16(std::initializer_list<int> words) {
  Bytes out;
  for (const int w : words) {
    out.push_back(static_cast<std::uint8_t>((w >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(w & 0xFF));
  }
  return out;
}

std::vector<AsciiCase> drawingCases() {
  const Bytes checker = {0x00, 0x0A, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}; // FillPat
  return {
      {"paint rect", frame(0, 0, 4, 5, {op16({0x31, 1, 1, 3, 4})}), {".....", ".###.", ".###.", "....."}},
      {"frame rect inside its edges", frame(0, 0, 4, 5, {op16({0x30, 0, 0, 4, 5})}),
       {"#####", "#...#", "#...#", "#####"}},
      {"frame rect, 2 x 1 pen", frame(0, 0, 4, 6, {op16({0x07, 1, 2}), op16({0x30, 0, 0, 4, 6})}),
       {"######", "##..##", "##..##", "######"}},
      {"erase inside a painted rect", frame(0, 0, 3, 4, {op16({0x31, 0, 0, 3, 4}), op16({0x32, 1, 1, 2, 3})}),
       {"####", "#..#", "####"}},
      {"invert across a painted half", frame(0, 0, 2, 4, {op16({0x31, 0, 0, 2, 2}), op16({0x33, 0, 1, 2, 3})}),
       {"#.#.", "#.#."}},
      {"fill with a pattern aligned to the coordinates", frame(0, 0, 2, 4, {checker, op16({0x34, 0, 1, 2, 4})}),
       {"..#.", ".#.#"}},
      {"frame the same rect again", frame(0, 0, 3, 3, {op16({0x31, 0, 0, 3, 3}), op16({0x32, 0, 0, 3, 3}), op16({0x38})}),
       {"###", "#.#", "###"}},
      {"a line includes its end", frame(0, 0, 2, 6, {op16({0x20, 0, 0, 0, 4})}), {"#####.", "......"}},
      {"a 2 x 2 pen hangs below and right", frame(0, 0, 3, 4, {op16({0x07, 2, 2}), op16({0x20, 0, 0, 0, 1})}),
       {"###.", "###.", "...."}},
      {"line from the pen's place", frame(0, 0, 3, 3, {op16({0x20, 0, 0, 0, 0}), op16({0x21, 2, 2})}),
       {"#..", ".#.", "..#"}},
      // A pixel is inside when its centre is, by the even-odd rule.
      {"paint a polygon", frame(0, 0, 4, 4, {op16({0x71, 26, 0, 0, 4, 4, 0, 0, 0, 4, 4, 0, 0, 0})}),
       {"###.", "##..", "#...", "...."}},
      {"origin shifts what follows", frame(0, 0, 2, 4, {op16({0x0C, 2, 0}), op16({0x31, 0, 2, 1, 4})}),
       {"##..", "...."}},
      {"clipped by the Clip region", frame(0, 0, 2, 4, {clipOp(rectRegion(r16(0, 0, 1, 4))), op16({0x31, 0, 0, 2, 4})}),
       {"####", "...."}},
      {"patOr over a drawing", frame(0, 0, 2, 4, {op16({0x31, 0, 0, 1, 4}), op16({0x08, 9}), checker,
                                                   Bytes{0x00, 0x09, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33},
                                                   op16({0x31, 0, 0, 2, 4})}),
       {"####", "..##"}},
  };
}

TEST(ComposedDrawing, ShapesAndLinesAreDrawnAsQuickDrawDrawsThem) { expectPictures(drawingCases()); }

// A drawing in colour comes as direct colour: the foreground colour where
// the pattern is set, an RGB pixel pattern as its colour.
TEST(ComposedDrawing, ColoursMakeADirectPicture) {
  const Bytes red = vexlor::test::rgbColourOp(0x001A, 0xFF, 0, 0);
  // FillPixPat of type 2: its 1-bit stand-in, then the colour.
  const Bytes green = {0x00, 0x14, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
  const DecodeResult d =
      decode(buildComposed(frame(0, 0, 1, 3, {red, op16({0x31, 0, 0, 1, 1}), green, op16({0x34, 0, 2, 1, 3})})));
  ASSERT_EQ(d.status, pictOk);
  ASSERT_EQ(d.picture.kind, pictKindDirect);
  EXPECT_EQ(d.picture.rows, (Bytes{0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0}));
}

// Shapes that together would cover more than 2^31 pixels hold a read for
// seconds: refused by the scan, before a canvas is taken. Forty rects over
// a frame of 8000 x 8000 cover 2.56 x 10^9.
TEST(ComposedDrawing, DrawingsBeyondTheirWorkAreRefused) {
  std::vector<Bytes> parts(40, op16({0x31, 0, 0, 8000, 8000}));
  const DecodeResult d = decode(buildComposed(frame(0, 0, 8000, 8000, parts)));
  EXPECT_EQ(d.status, pictErrDrawingWork);
}

// Regions framed as FrameRgn frames them: the region less its inset by the
// pen, so a rectangle's right and bottom edges lie inside it and an L keeps
// its inner corner.
TEST(ComposedDrawing, RegionsAreFramedInsideTheirEdges) {
  // An L: rows 0 to 2 across 6, rows 3 to 5 the first 3 columns.
  const Bytes l = region(r16(0, 0, 6, 6), {{0, 0, 6}, {3, 3, 6}, {6, 0, 3}});
  Bytes frameL = op16({0x80});
  frameL.insert(frameL.end(), l.begin(), l.end());
  expectPictures({
      {"a rectangle", frame(0, 0, 3, 4, {op16({0x80, 10, 0, 0, 3, 4})}), {"####", "#..#", "####"}},
      {"an L", frame(0, 0, 6, 6, {frameL}), {"######", "#....#", "#.####", "#.#...", "#.#...", "###..."}},
      {"an L, 2 x 1 pen", frame(0, 0, 6, 6, {op16({0x07, 1, 2}), frameL}),
       {"######", "##..##", "######", "###...", "###...", "###..."}},
  });
}

// HiliteMode: the next drawing that would invert trades the background
// colour and the highlight colour (HiliteColor, yellow here) and leaves
// every other colour; the one after it inverts again.
TEST(ComposedDrawing, HiliteModeHighlightsOnce) {
  const Bytes red = vexlor::test::rgbColourOp(0x001A, 0xFF, 0, 0);
  const Bytes yellow = vexlor::test::rgbColourOp(0x001D, 0xFF, 0xFF, 0);
  const DecodeResult d = decode(buildComposed(frame(0, 0, 1, 3, {red, op16({0x31, 0, 0, 1, 1}), yellow,
                                                               op16({0x1C}), op16({0x33, 0, 0, 1, 2}),
                                                               op16({0x33, 0, 2, 1, 3})})));
  ASSERT_EQ(d.status, pictOk);
  ASSERT_EQ(d.picture.kind, pictKindDirect);
  EXPECT_EQ(d.picture.rows, (Bytes{0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}));
}

// A pixel pattern of type 1 fills with its own PixMap's colours, tiled from
// the coordinates' origin: 8 x 8, 4 bits a pixel, columns of entry 0 (red)
// and entry 1 (blue) by turns, its rows unpacked (4 bytes, under 8).
TEST(ComposedDrawing, ColourPixelPatternsFillWithTheirPixMap) {
  Bytes pat = op16({0x14, 1, 0, 0, 0, 0});                       // FillPixPat, type 1, pat1Data
  const Bytes pixMap = op16({0x8004, 0, 0, 8, 8, 0, 0, 0, 0, 72, 0, 72, 0, 0, 4, 1, 4, 0, 0, 0, 0, 0, 0});
  const Bytes table = op16({0, 0, 0, 1, 0, 0xFFFF, 0, 0, 1, 0, 0, 0xFFFF});
  pat.insert(pat.end(), pixMap.begin(), pixMap.end());
  pat.insert(pat.end(), table.begin(), table.end());
  for (int i = 0; i < 8; ++i) {
    pat.insert(pat.end(), {0x01, 0x01, 0x01, 0x01});
  }
  const DecodeResult d = decode(buildComposed(frame(0, 0, 1, 4, {pat, op16({0x34, 0, 1, 1, 4})})));
  ASSERT_EQ(d.status, pictOk);
  ASSERT_EQ(d.picture.kind, pictKindDirect);
  EXPECT_EQ(d.picture.rows, (Bytes{0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF}));
}

} // namespace

namespace {

// Version 1 drawings are played as version 2's are, one byte an opcode:
// TxFace's single byte leaves the shapes after it on odd offsets, and a
// BitMap record after a state opcode is drawn where it is placed.
TEST(ComposedDrawing, Version1PicturesArePlayedByteByByte) {
  Bytes shapes = {0x04, 0x01, 0x30};
  const Bytes frameRect = op16({0, 0, 3, 4});
  shapes.insert(shapes.end(), frameRect.begin(), frameRect.end());
  shapes.push_back(0x31);
  const Bytes paintRect = op16({1, 1, 2, 2});
  shapes.insert(shapes.end(), paintRect.begin(), paintRect.end());
  // TxFont, then BitsRect: rowBytes 1, bounds, srcRect, dstRect at (1, 2), srcCopy, two rows.
  Bytes record = {0x03, 0x00, 0x03, 0x90};
  const Bytes fields = op16({1, 0, 0, 2, 2, 0, 0, 2, 2, 1, 2, 3, 4, 0});
  record.insert(record.end(), fields.begin(), fields.end());
  record.insert(record.end(), {0x80, 0x40});
  // What MacDraw, MacDraft and Canvas put first: comments of odd lengths,
  // a Clip, the pen, the patterns and an old-style colour, then the drawing.
  Bytes commented = {0xA0, 0x00, 0x82, 0xA1, 0x00, 0x64, 0x00, 0x03, 'a', 'b', 'c', 0xA0, 0x00, 0x83,
                     0xA1, 0x00, 0x65, 0x00, 0x01, 'x', 0x01};
  const Bytes clip = op16({10, 0, 0, 3, 4});
  commented.insert(commented.end(), clip.begin(), clip.end());
  commented.insert(commented.end(), {0x07, 0, 1, 0, 1, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0x0A, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0x0E, 0, 0, 0, 33, 0x30});
  commented.insert(commented.end(), frameRect.begin(), frameRect.end());
  // Two bands of one row each under a frame of three: the bands' bounds
  // are 8 pixels wide (a byte a row), their srcRects and dstRects 4.
  Bytes bands;
  for (int band = 0; band < 2; ++band) {
    bands.push_back(0x90);
    const Bytes head = op16({1, band, 0, band + 1, 8, band, 0, band + 1, 4, band, 0, band + 1, 4, 0});
    bands.insert(bands.end(), head.begin(), head.end());
    bands.push_back(band == 0 ? 0x90 : 0x60);
  }
  const struct {
    const char* name;
    Bytes pict;
    Ascii expected;
  } cases[] = {
      {"shapes", vexlor::test::version1Picture(3, 4, shapes), {"####", "##.#", "####"}},
      {"a bitmap after state", vexlor::test::version1Picture(3, 4, record), {"....", "..#.", "...#"}},
      {"comments and state before the drawing", vexlor::test::version1Picture(3, 4, commented),
       {"####", "#..#", "####"}},
      {"bands under a taller frame", vexlor::test::version1Picture(3, 4, bands), {"#..#", ".##.", "...."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult d = decode(c.pict);
    ASSERT_EQ(d.status, pictOk);
    EXPECT_EQ(d.picture.kind, pictKindBilevel);
    EXPECT_EQ(asciiOf(d), c.expected);
  }
}

} // namespace

namespace {

// A Clip region whose size word runs one byte on (11 for a rectangle's 10)
// swallows the next opcode's first byte and leaves no end mark: damage,
// refused at the Clip, whether it stands in the header call's first read or
// behind a record, and not an empty region that leaves the picture white.
TEST(ComposedDamage, ARegionCutOrRunOnIsRefusedAtItsOpcode) {
  const Placed record = placed(bits({"##", "##"}));
  Bytes runOn = clipOp(rectRegion({0, 0, 2, 2}));
  runOn[3] = 11;
  Bytes cut = clipOp(region({0, 0, 2, 2}, {{0, 0, 2}, {2, 0, 2}}));
  cut[3] = static_cast<std::uint8_t>(cut[3] - 4); // the last line's end and the region's end mark
  const struct {
    const char* name;
    std::vector<Bytes> parts;
    std::size_t clipAt; // which part is the Clip
  } cases[] = {
      {"run on, first", {runOn, record.bytes()}, 0},
      {"run on, behind a record", {record.bytes(), runOn, record.bytes()}, 1},
      {"cut, behind a record", {record.bytes(), cut, record.bytes()}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wider than the record: composed, every opcode played.
    Composed pict;
    pict.frame = {0, 0, 2, 4};
    pict.parts = c.parts;
    const Bytes bytes = buildComposed(pict);
    EXPECT_NE(decode(bytes).status, pictOk);
    const Bytes& clip = c.parts[c.clipAt];
    const auto at = static_cast<std::uint64_t>(
        std::search(bytes.begin(), bytes.end(), clip.begin(), clip.end()) - bytes.begin());
    const PictRefusal why = pictExplainRefusal(bytes.data(), bytes.size(), qtCodecRead);
    EXPECT_EQ(why.status, pictErrHdrDamaged);
    EXPECT_EQ(why.at, at);
  }
}

// Origin opcodes add up past what a signed sum holds; what they move stays
// off the frame, and the sum is never undefined.
TEST(ComposedDamage, OriginsAddUpWithoutOverflow) {
  Composed pict;
  pict.frame = {0, 0, 2, 2};
  for (int i = 0; i < 70000; ++i) {
    pict.parts.push_back(vexlor::test::originOp(32767, -32767));
  }
  pict.parts.push_back(vexlor::test::words({0x31, 0, 0, 2, 2}));
  const DecodeResult d = decode(buildComposed(pict));
  ASSERT_EQ(d.status, pictOk);
  EXPECT_EQ(asciiOf(d), (Ascii{"..", ".."}));
}

} // namespace

namespace {

// An index past a record's colour table is drawn through the standard Mac
// table of its depth (255 black, 215 the first red of the ramp), not
// through what an earlier record's table left in the planes.
TEST(Composed, IndicesPastAShortTableTakeTheStandardMacColours) {
  PictParams full = vexlor::test::pictParams(pictKindIndexed, 2, 1);
  full.planes.assign(768, 0);
  for (std::size_t i = 0; i < 256; ++i) {
    full.planes[i] = 0x12;
    full.planes[256 + i] = 0x34;
    full.planes[512 + i] = 0x56;
  }
  full.rows = {255, 215};
  PictParams shortTable = full;
  shortTable.ctEntries = 2;
  Placed first = placed(full);
  Placed second = placed(shortTable);
  second.dst = r16(0, 2, 1, 4);
  const DecodeResult d = decode(buildComposed(frame(0, 0, 1, 4, {first.bytes(), second.bytes()})));
  ASSERT_EQ(d.status, pictOk);
  ASSERT_EQ(d.picture.kind, pictKindDirect);
  EXPECT_EQ(d.picture.rows, (Bytes{0x12, 0x34, 0x56, 0x12, 0x34, 0x56, 0, 0, 0, 0xEE, 0, 0}));
}

// Indexed rows under 8 bytes stored without counts behind PackBitsRect, as
// QuickDraw stores them, are drawn as the walker steps over them: unpacked.
TEST(Composed, ShortIndexedRowsWithoutCountsAreDrawnAsStored) {
  PictParams s = vexlor::test::pictParams(pictKindIndexed, 4, 2);
  s.opcode = pict::kOpPackBitsRect;
  s.rows = {1, 2, 3, 4, 5, 6, 7, 8};
  s.planes.assign(768, 0);
  for (std::size_t i = 0; i < 256; ++i) {
    s.planes[i] = static_cast<std::uint8_t>(0x10 * i); // red
  }
  Placed p = placed(s);
  p.dst = r16(0, 1, 2, 5);
  const DecodeResult d = decode(buildComposed(frame(0, 0, 2, 6, {p.bytes()})));
  ASSERT_EQ(d.status, pictOk);
  ASSERT_EQ(d.picture.kind, pictKindDirect);
  Bytes want;
  for (const int row : {0, 1}) {
    want.insert(want.end(), {0xFF, 0xFF, 0xFF});
    for (int x = 0; x < 4; ++x) {
      want.insert(want.end(), {static_cast<std::uint8_t>(0x10 * (4 * row + x + 1)), 0, 0});
    }
    want.insert(want.end(), {0xFF, 0xFF, 0xFF});
  }
  EXPECT_EQ(d.picture.rows, want);
}

} // namespace

namespace {

// Small files that would hold a read for seconds, refused with their own
// status by the scan, which sees the work ahead: a rectangle 32767 rows
// tall painted 30000 times, ten 1 x 2 records stretched over 8000 x 8000.
TEST(ComposedWork, WorkPastThePicturesBudgetIsRefused) {
  std::vector<Bytes> same = {vexlor::test::words({0x31, 0, 0, 32767, 1})};
  same.insert(same.end(), 30000, Bytes{0x00, 0x39});
  Placed tiny = at({"#."}, 0, 0);
  tiny.dst = r16(0, 0, 8000, 8000);
  const struct {
    const char* name;
    Composed picture;
  } cases[] = {
      {"the same rect 30000 times", frame(0, 0, 32767, 100, same)},
      {"tiny records stretched", frame(0, 0, 8000, 8000, std::vector<Bytes>(10, tiny.bytes()))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vexlor::test::DecodeRun run(buildComposed(c.picture));
    EXPECT_EQ(run.status(), pictErrDrawingWork);
  }
}

// A Clip region of 7000 points a row clips 800 rectangles of a frame 100
// wide: each row walks the points that reach into it, not all of them, and
// the stretches between the points are what is drawn.
TEST(ComposedWork, AClipOfManyPointsCostsWhatItsSpanHolds) {
  std::vector<std::vector<std::int16_t>> lines(2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].push_back(static_cast<std::int16_t>(i == 0 ? 0 : 2));
    for (int x = 0; x < 7000; ++x) {
      lines[i].push_back(static_cast<std::int16_t>(3 * x + (x % 2)));
    }
  }
  std::vector<Bytes> clipped = {clipOp(region({0, 0, 2, 21000}, lines))};
  clipped.insert(clipped.end(), 800, vexlor::test::words({0x31, 0, 0, 2, 12}));
  const DecodeResult d = decode(buildComposed(frame(0, 0, 2, 12, clipped)));
  ASSERT_EQ(d.status, pictOk);
  // Inside from 0 to 4, from 6 to 10, ...: points 0, 4, 6, 10, 12, ...
  EXPECT_EQ(asciiOf(d), (Ascii{"####..####..", "####..####.."}));
}

} // namespace
