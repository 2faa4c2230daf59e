// QuickDraw's shapes row by row, against pictures worked out by hand from
// the rules in canvas/shapes.cpp (`#` covered, `.` not): pixel centres
// against the inscribed ellipse, rectangular degrees, the even-odd rule on
// pixel centres, and the pen hung below and right of each point of a line.
// Every row is asked for with a cover sized exactly, so the sanitizer sees
// any byte touched outside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "canvas/shapes.h"

namespace {

using Picture = std::vector<std::string>;
using Points = std::vector<std::int16_t>; // (v, h) pairs

CanvasShape rectShape(CanvasShapeKind kind, const CanvasRect& r) {
  CanvasShape s{};
  s.kind = kind;
  s.rect = r;
  return s;
}

CanvasShape roundRect(const CanvasRect& r, std::int32_t ovalWidth, std::int32_t ovalHeight) {
  CanvasShape s = rectShape(CanvasShapeKind::roundRect, r);
  s.ovalWidth = ovalWidth;
  s.ovalHeight = ovalHeight;
  return s;
}

CanvasShape wedge(const CanvasRect& r, std::int32_t start, std::int32_t arc) {
  CanvasShape s = rectShape(CanvasShapeKind::wedge, r);
  s.startAngle = start;
  s.arcAngle = arc;
  return s;
}

CanvasShape polygon(const Points& p) {
  CanvasShape s{};
  s.kind = CanvasShapeKind::polygon;
  s.points = p.data();
  s.pointCount = static_cast<std::uint32_t>(p.size() / 2);
  return s;
}

CanvasShape line(std::int32_t h0, std::int32_t v0, std::int32_t h1, std::int32_t v1, std::int32_t pw,
                 std::int32_t ph) {
  CanvasShape s{};
  s.kind = CanvasShapeKind::line;
  s.h0 = h0;
  s.v0 = v0;
  s.h1 = h1;
  s.v1 = v1;
  s.penWidth = pw;
  s.penHeight = ph;
  return s;
}

// The rows of window, each from a cover of all ones; a pen of 0 x 0 paints
// the shape, any other frames it.
std::string draw(const CanvasShape& s, const CanvasRect& window, std::int32_t pw = 0, std::int32_t ph = 0) {
  std::string out;
  for (std::int32_t y = window.top; y < window.bottom; ++y) {
    std::vector<std::uint8_t> cover(static_cast<std::size_t>(window.width()), 1);
    if (pw == 0 && ph == 0) {
      canvasShapeClipRow(s, y, window.left, window.width(), cover.data());
    } else {
      canvasShapeFrameClipRow(s, pw, ph, y, window.left, window.width(), cover.data());
    }
    for (std::uint8_t c : cover) {
      out += c != 0 ? '#' : '.';
    }
    out += '\n';
  }
  return out;
}

std::string text(const Picture& p) {
  std::string out;
  for (const std::string& row : p) {
    out += row + '\n';
  }
  return out;
}

Picture blank(std::size_t width, std::size_t rows) { return Picture(rows, std::string(width, '.')); }

struct Case {
  const char* name;
  CanvasShape shape;
  CanvasRect window;
  std::int32_t penWidth, penHeight; // framed when not 0 x 0
  Picture expected;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draw(c.shape, c.window, c.penWidth, c.penHeight), text(c.expected));
  }
}

const Picture kOval8x8 = {
    "..####..", //
    ".######.", //
    "########", //
    "########", //
    "########", //
    "########", //
    ".######.", //
    "..####..", //
};

TEST(CanvasShapes, RectanglesAndTheirFrames) {
  check({
      {"rect clipped to its pixels", rectShape(CanvasShapeKind::rect, {1, 1, 4, 5}), {0, 0, 5, 6}, 0, 0,
       {"......", ".####.", ".####.", ".####.", "......"}},
      // The frame lies inside the rectangle: its right and bottom pixels are
      // the rectangle's last ones.
      {"frame, 1x1 pen", rectShape(CanvasShapeKind::rect, {0, 0, 4, 4}), {-1, -1, 5, 5}, 1, 1,
       {"......", ".####.", ".#..#.", ".#..#.", ".####.", "......"}},
      {"frame, 2 wide 3 high pen", rectShape(CanvasShapeKind::rect, {0, 0, 8, 7}), {0, 0, 8, 7}, 2, 3,
       {"#######", "#######", "#######", "##...##", "##...##", "#######", "#######", "#######"}},
      {"pen wider than the rectangle fills it", rectShape(CanvasShapeKind::rect, {0, 0, 3, 4}), {0, 0, 3, 4}, 2,
       1, {"####", "####", "####"}},
  });
}

TEST(CanvasShapes, OvalsFitTheirRectangles) {
  check({
      {"8x8 circle", rectShape(CanvasShapeKind::oval, {0, 0, 8, 8}), {0, 0, 8, 8}, 0, 0, kOval8x8},
      {"8 wide 4 high", rectShape(CanvasShapeKind::oval, {0, 0, 4, 8}), {0, 0, 4, 8}, 0, 0,
       {".######.", "########", "########", ".######."}},
      {"frame of the circle, 1x1 pen", rectShape(CanvasShapeKind::oval, {0, 0, 8, 8}), {0, 0, 8, 8}, 1, 1,
       {"..####..", ".#....#.", "#......#", "#......#", "#......#", "#......#", ".#....#.", "..####.."}},
      {"frame of the circle, 2x2 pen", rectShape(CanvasShapeKind::oval, {0, 0, 8, 8}), {0, 0, 8, 8}, 2, 2,
       {"..####..", ".######.", "###..###", "##....##", "##....##", "###..###", ".######.", "..####.."}},
      {"frame of 8 wide 4 high", rectShape(CanvasShapeKind::oval, {0, 0, 4, 8}), {0, 0, 4, 8}, 1, 1,
       {".######.", "#......#", "#......#", ".######."}},
      {"offset in a larger window", rectShape(CanvasShapeKind::oval, {2, 3, 6, 11}), {1, 1, 7, 13}, 0, 0,
       {"............", "...######...", "..########..", "..########..", "...######...", "............"}},
  });
}

TEST(CanvasShapes, SmallAndThinOvals) {
  check({
      {"1 wide fills", rectShape(CanvasShapeKind::oval, {0, 0, 5, 1}), {0, 0, 5, 1}, 0, 0,
       {"#", "#", "#", "#", "#"}},
      {"1 high fills", rectShape(CanvasShapeKind::oval, {0, 0, 1, 5}), {0, 0, 1, 5}, 0, 0, {"#####"}},
      {"2x2 fills", rectShape(CanvasShapeKind::oval, {0, 0, 2, 2}), {0, 0, 2, 2}, 0, 0, {"##", "##"}},
      // The corner pixels' centres are sqrt(2) from the centre, inside the
      // radius of 1.5.
      {"3x3 fills", rectShape(CanvasShapeKind::oval, {0, 0, 3, 3}), {0, 0, 3, 3}, 0, 0, {"###", "###", "###"}},
      {"4x4", rectShape(CanvasShapeKind::oval, {0, 0, 4, 4}), {0, 0, 4, 4}, 0, 0, {".##.", "####", "####", ".##."}},
      {"5x5", rectShape(CanvasShapeKind::oval, {0, 0, 5, 5}), {0, 0, 5, 5}, 0, 0,
       {".###.", "#####", "#####", "#####", ".###."}},
      // The top and bottom rows' centres lie outside the ellipse; the middle
      // columns still reach them.
      {"2 wide 8 high touches top and bottom", rectShape(CanvasShapeKind::oval, {0, 0, 8, 2}), {0, 0, 8, 2}, 0, 0,
       Picture(8, "##")},
      // The middle rows' end pixels lie outside the ellipse (by centres);
      // the middle rows still reach the sides.
      {"32 wide 4 high touches its sides", rectShape(CanvasShapeKind::oval, {0, 0, 4, 32}), {0, 0, 4, 32}, 0, 0,
       {".....######################.....", "################################",
        "################################", ".....######################....."}},
  });
}

TEST(CanvasShapes, OvalsAreSymmetricAndTouchEverySide) {
  for (std::int32_t w = 1; w <= 24; ++w) {
    for (std::int32_t h = 1; h <= 24; ++h) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      const CanvasShape oval = rectShape(CanvasShapeKind::oval, {0, 0, h, w});
      const std::string all = draw(oval, {0, 0, h, w});
      Picture p;
      for (std::size_t at = 0; at < all.size(); at += static_cast<std::size_t>(w) + 1) {
        p.push_back(all.substr(at, static_cast<std::size_t>(w)));
      }
      ASSERT_EQ(p.size(), static_cast<std::size_t>(h));
      std::string leftColumn, rightColumn;
      for (std::size_t y = 0; y < p.size(); ++y) {
        EXPECT_EQ(p[y], std::string(p[y].rbegin(), p[y].rend()));
        EXPECT_EQ(p[y], p[p.size() - 1 - y]);
        leftColumn += p[y].front();
        rightColumn += p[y].back();
      }
      EXPECT_NE(p.front().find('#'), std::string::npos);
      EXPECT_NE(leftColumn.find('#'), std::string::npos);
      EXPECT_NE(rightColumn.find('#'), std::string::npos);
      if (w == h) {
        for (std::size_t y = 0; y < p.size(); ++y) {
          for (std::size_t x = 0; x < p.size(); ++x) {
            EXPECT_EQ(p[y][x], p[x][y]);
          }
        }
      }
    }
  }
}

TEST(CanvasShapes, RoundedRectangles) {
  const Picture stadium = {"..########..", "############", "############",
                           "############", "############", "..########.."};
  check({
      {"8x8 corners", roundRect({0, 0, 10, 12}, 8, 8), {0, 0, 10, 12}, 0, 0,
       {"..########..", ".##########.", "############", "############", "############", "############",
        "############", "############", ".##########.", "..########.."}},
      // The inner rectangle's corners are 6x6: the frame keeps one pixel.
      {"frame of 8x8 corners", roundRect({0, 0, 10, 12}, 8, 8), {0, 0, 10, 12}, 1, 1,
       {"..########..", ".#........#.", "#..........#", "#..........#", "#..........#", "#..........#",
        "#..........#", "#..........#", ".#........#.", "..########.."}},
      {"corners as wide as the rectangle", roundRect({0, 0, 6, 12}, 12, 4), {0, 0, 6, 12}, 0, 0, stadium},
      {"corners wider than the rectangle are clamped", roundRect({0, 0, 6, 12}, 100, 4), {0, 0, 6, 12}, 0, 0,
       stadium},
      {"corners larger than the rectangle give its oval", roundRect({0, 0, 8, 8}, 100, 100), {0, 0, 8, 8}, 0, 0,
       kOval8x8},
      {"no corners give the rectangle", roundRect({0, 0, 3, 4}, 0, 0), {0, 0, 3, 4}, 0, 0, {"####", "####", "####"}},
  });
}

TEST(CanvasShapes, WedgesInRectangularDegrees) {
  const CanvasRect r{0, 0, 8, 8};
  const Picture empty4 = blank(8, 4);
  auto stack = [](const Picture& a, const Picture& b) {
    Picture p = a;
    p.insert(p.end(), b.begin(), b.end());
    return p;
  };
  const Picture upperRight = stack({"....##..", "....###.", "....####", "....####"}, empty4);
  const Picture upperLeft = stack({"..##....", ".###....", "####....", "####...."}, empty4);
  check({
      {"0 to 90", wedge(r, 0, 90), r, 0, 0, upperRight},
      {"90 to 180", wedge(r, 90, 90), r, 0, 0, stack(empty4, {"....####", "....####", "....###.", "....##.."})},
      {"180 to 270", wedge(r, 180, 90), r, 0, 0, stack(empty4, {"####....", "####....", ".###....", "..##...."})},
      {"270 to 360", wedge(r, 270, 90), r, 0, 0, upperLeft},
      {"negative arc runs anticlockwise", wedge(r, 0, -90), r, 0, 0, upperLeft},
      {"negative arc across 12 o'clock", wedge(r, 90, -180), r, 0, 0,
       stack({"..####..", ".######.", "########", "########"}, empty4)},
      {"start taken mod 360", wedge(r, -270, 90), r, 0, 0, stack(empty4, {"....####", "....####", "....###.", "....##.."})},
      {"a full turn is the oval", wedge(r, 123, -400), r, 0, 0, kOval8x8},
      {"no arc is nothing", wedge(r, 45, 0), r, 0, 0, blank(8, 8)},
      // 45 degrees is the rectangle's corner: pixel (6, 0) lies before it,
      // though its true angle from the centre is 59 degrees.
      {"0 to 45 in 8 wide 4 high", wedge({0, 0, 4, 8}, 0, 45), {0, 0, 4, 8}, 0, 0,
       {"....###.", "....#...", "........", "........"}},
      {"45 to 90 in 8 wide 4 high", wedge({0, 0, 4, 8}, 45, 45), {0, 0, 4, 8}, 0, 0,
       {"........", ".....###", "........", "........"}},
      // The centre pixel is in every wedge; pixels on the 90 degree ray are
      // in, those on the 180 degree ray out.
      {"odd oval, 90 to 180", wedge({0, 0, 5, 5}, 90, 90), {0, 0, 5, 5}, 0, 0,
       {".....", ".....", "..###", "...##", "...#."}},
      {"frame is the arc only", wedge(r, 0, 90), r, 1, 1,
       stack({"....##..", "......#.", ".......#", ".......#"}, empty4)},
  });
}

TEST(CanvasShapes, QuarterWedgesPartitionTheirOval) {
  for (std::int32_t w = 2; w <= 20; w += 2) {
    for (std::int32_t h = 2; h <= 20; h += 6) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      const CanvasRect r{0, 0, h, w};
      const std::string oval = draw(rectShape(CanvasShapeKind::oval, r), r);
      std::string counted(oval.size(), '0');
      for (std::int32_t start : {0, 90, 180, 270}) {
        const std::string part = draw(wedge(r, start, 90), r);
        for (std::size_t i = 0; i < part.size(); ++i) {
          if (part[i] == '#') {
            ++counted[i];
          }
        }
      }
      for (std::size_t i = 0; i < oval.size(); ++i) {
        if (oval[i] != '\n') {
          EXPECT_EQ(counted[i], oval[i] == '#' ? '1' : '0') << "at " << i;
        }
      }
    }
  }
}

TEST(CanvasShapes, PolygonsByTheEvenOddRule) {
  const Points lowerLeft = {0, 0, 0, 8, 8, 0};
  const Points lowerLeftClosed = {0, 0, 0, 8, 8, 0, 0, 0};
  const Points upperRight = {0, 8, 8, 8, 8, 0};
  // A pentagram: its inner pentagon is crossed twice, so it is a hole.
  const Points star = {0, 5, 10, 8, 4, 0, 4, 10, 10, 2};
  // A square and a square inside it, both clockwise, joined by an edge
  // drawn there and back: the even-odd rule leaves the inner one out where
  // winding numbers would fill it.
  const Points ring = {0, 0, 0, 6, 6, 6, 6, 0, 0, 0, 2, 2, 2, 4, 4, 4, 4, 2, 2, 2};
  const CanvasRect r8{0, 0, 8, 8};
  // Centres on the slanted edge belong to the triangle whose left edge it
  // is: the two triangles tile the square.
  const Picture triangle = {"#######.", "######..", "#####...", "####....",
                            "###.....", "##......", "#.......", "........"};
  check({
      {"triangle", polygon(lowerLeft), r8, 0, 0, triangle},
      {"triangle with its first point repeated", polygon(lowerLeftClosed), r8, 0, 0, triangle},
      {"the other half of the square", polygon(upperRight), r8, 0, 0,
       {".......#", "......##", ".....###", "....####", "...#####", "..######", ".#######", "########"}},
      {"star", polygon(star), {0, 0, 10, 10}, 0, 0,
       {"..........", "..........", "....##....", "....##....", ".###..###.", "..#....#..", "..........",
        "...####...", "..##..##..", "..#....#.."}},
      {"ring", polygon(ring), {-1, -1, 7, 7}, 0, 0,
       {"........", ".######.", ".######.", ".##..##.", ".##..##.", ".######.", ".######.", "........"}},
      {"polygons have no frame", polygon(lowerLeft), r8, 1, 1, blank(8, 8)},
  });
}

TEST(CanvasShapes, LinesHangThePenBelowAndRight) {
  check({
      {"horizontal, 1x1: both end points", line(0, 0, 5, 0, 1, 1), {-1, -1, 2, 8}, 0, 0,
       {".........", ".######..", "........."}},
      {"horizontal, 2x2", line(0, 0, 5, 0, 2, 2), {-1, -1, 3, 8}, 0, 0,
       {".........", ".#######.", ".#######.", "........."}},
      {"vertical, 1x1", line(2, 0, 2, 4, 1, 1), {0, 0, 6, 4}, 0, 0, {"..#.", "..#.", "..#.", "..#.", "..#.", "...."}},
      {"vertical, 2x2", line(2, 0, 2, 4, 2, 2), {0, 0, 7, 5}, 0, 0,
       {"..##.", "..##.", "..##.", "..##.", "..##.", "..##.", "....."}},
      {"diagonal, 1x1", line(0, 0, 3, 3, 1, 1), {0, 0, 5, 5}, 0, 0, {"#....", ".#...", "..#..", "...#.", "....."}},
      {"diagonal, 2x2", line(0, 0, 3, 3, 2, 2), {0, 0, 6, 6}, 0, 0,
       {"##....", "###...", ".###..", "..###.", "...##.", "......"}},
      {"diagonal drawn back", line(3, 3, 0, 0, 2, 2), {0, 0, 6, 6}, 0, 0,
       {"##....", "###...", ".###..", "..###.", "...##.", "......"}},
      {"rising diagonal", line(3, 0, 0, 3, 1, 1), {0, 0, 4, 4}, 0, 0, {"...#", "..#.", ".#..", "#..."}},
      // Halfway rows round down the screen, whichever way the line goes.
      {"shallow", line(0, 0, 4, 2, 1, 1), {0, 0, 3, 5}, 0, 0, {"#....", ".##..", "...##"}},
      {"shallow drawn back", line(4, 2, 0, 0, 1, 1), {0, 0, 3, 5}, 0, 0, {"#....", ".##..", "...##"}},
      {"steep", line(0, 0, 1, 2, 1, 1), {0, 0, 3, 2}, 0, 0, {"#.", ".#", ".#"}},
      {"steep leftwards", line(1, 0, 0, 2, 1, 1), {0, 0, 3, 2}, 0, 0, {".#", ".#", "#."}},
      {"steep leftwards drawn back", line(0, 2, 1, 0, 1, 1), {0, 0, 3, 2}, 0, 0, {".#", ".#", "#."}},
      {"a point is the pen", line(3, 1, 3, 1, 2, 3), {0, 0, 5, 6}, 0, 0,
       {"......", "...##.", "...##.", "...##.", "......"}},
      {"pen 0 wide", line(0, 0, 5, 0, 0, 1), {0, 0, 1, 6}, 0, 0, blank(6, 1)},
      {"pen 0 high", line(0, 0, 0, 5, 1, 0), {0, 0, 6, 1}, 0, 0, blank(1, 6)},
      {"negative pen", line(0, 0, 5, 0, -1, 1), {0, 0, 1, 6}, 0, 0, blank(6, 1)},
      {"lines have no frame", line(0, 0, 5, 0, 1, 1), {0, 0, 1, 6}, 1, 1, blank(6, 1)},
  });
}

TEST(CanvasShapes, EmptyAndDegenerateShapesCoverNothing) {
  const Points none;
  const Points onePoint = {3, 3};
  const Points twoPoints = {0, 0, 5, 5};
  const Points collinear = {0, 0, 2, 2, 4, 4};
  const CanvasRect window{-1, -1, 6, 6};
  const Picture nothing = blank(7, 7);
  std::vector<Case> cases;
  for (const CanvasRect& r : std::vector<CanvasRect>{{0, 0, 0, 5}, {0, 5, 4, 5}, {4, 4, 0, 0}}) {
    for (CanvasShapeKind kind :
         {CanvasShapeKind::rect, CanvasShapeKind::oval, CanvasShapeKind::roundRect, CanvasShapeKind::wedge}) {
      CanvasShape s = rectShape(kind, r);
      s.ovalWidth = 2;
      s.ovalHeight = 2;
      s.arcAngle = 360;
      cases.push_back({"empty rect", s, window, 0, 0, nothing});
      cases.push_back({"empty rect framed", s, window, 1, 1, nothing});
    }
  }
  cases.push_back({"frame with a pen 0 high", rectShape(CanvasShapeKind::rect, {0, 0, 4, 4}), window, 1, 0, nothing});
  cases.push_back({"frame with a negative pen", rectShape(CanvasShapeKind::oval, {0, 0, 4, 4}), window, -1, 1, nothing});
  cases.push_back({"no points", polygon(none), window, 0, 0, nothing});
  cases.push_back({"one point", polygon(onePoint), window, 0, 0, nothing});
  cases.push_back({"two points", polygon(twoPoints), window, 0, 0, nothing});
  cases.push_back({"collinear points", polygon(collinear), window, 0, 0, nothing});
  CanvasShape nullPoints = polygon(twoPoints);
  nullPoints.points = nullptr;
  nullPoints.pointCount = 100;
  cases.push_back({"no point data", nullPoints, window, 0, 0, nothing});
  check(cases);
}

TEST(CanvasShapes, RowsOutsideTheShapeAreCleared) {
  const Points triangle = {0, 0, 0, 8, 8, 0};
  const std::vector<CanvasShape> shapes = {
      rectShape(CanvasShapeKind::rect, {0, 0, 8, 8}), rectShape(CanvasShapeKind::oval, {0, 0, 8, 8}),
      roundRect({0, 0, 8, 8}, 4, 4),                  wedge({0, 0, 8, 8}, 0, 360),
      polygon(triangle),                              line(0, 0, 7, 7, 1, 1)};
  for (const CanvasShape& s : shapes) {
    SCOPED_TRACE(static_cast<int>(s.kind));
    // Rows above, below and far from the shape; a window left and right.
    EXPECT_EQ(draw(s, {-1, 0, 0, 8}), text(blank(8, 1)));
    EXPECT_EQ(draw(s, {9, 0, 10, 8}), text(blank(8, 1)));
    EXPECT_EQ(draw(s, {30000, 0, 30001, 8}), text(blank(8, 1)));
    EXPECT_EQ(draw(s, {-30000, 0, -29999, 8}), text(blank(8, 1)));
    EXPECT_EQ(draw(s, {3, -10, 4, 0}), text(blank(10, 1)));
    EXPECT_EQ(draw(s, {3, 9, 4, 20}), text(blank(11, 1)));
  }
}

TEST(CanvasShapes, CoverIsOnlyCleared) {
  // Bytes inside keep their value and cleared bytes stay cleared.
  std::vector<std::uint8_t> cover = {7, 7, 0, 7, 7, 7, 0, 7};
  canvasShapeClipRow(rectShape(CanvasShapeKind::rect, {0, 1, 1, 6}), 0, 0, 8, cover.data());
  EXPECT_EQ(cover, (std::vector<std::uint8_t>{0, 7, 0, 7, 7, 7, 0, 0}));
  const Points triangle = {0, 0, 0, 8, 8, 0};
  cover = {7, 0, 7, 7, 0, 7, 7, 7};
  canvasShapeClipRow(polygon(triangle), 2, 0, 8, cover.data());
  EXPECT_EQ(cover, (std::vector<std::uint8_t>{7, 0, 7, 7, 0, 0, 0, 0}));
  cover = {7, 0, 7, 7, 7, 7, 7, 7};
  canvasShapeClipRow(wedge({0, 0, 8, 8}, 0, 90), 0, 0, 8, cover.data());
  EXPECT_EQ(cover, (std::vector<std::uint8_t>{0, 0, 0, 0, 7, 7, 0, 0}));
}

TEST(CanvasShapes, HostileCoordinates) {
  constexpr std::int32_t lo = -32768;
  constexpr std::int32_t hi = 32767;
  // The largest oval: its top row's centres lie 0.5 below the top, where
  // dx^2 <= 2 * 65535 - 1 in doubled units, |dx| <= 362: 363 pixels from
  // x = -182 to 180 round the centre column, -1.
  {
    const CanvasShape oval = rectShape(CanvasShapeKind::oval, {lo, lo, hi, hi});
    std::vector<std::uint8_t> cover(400, 1);
    canvasShapeClipRow(oval, lo, -200, 400, cover.data());
    for (std::int32_t x = -200; x < 200; ++x) {
      EXPECT_EQ(cover[static_cast<std::size_t>(x + 200)], (x >= -182 && x <= 180) ? 1 : 0) << x;
    }
    std::vector<std::uint8_t> middle(8, 1);
    canvasShapeClipRow(oval, 0, lo, 8, middle.data());
    EXPECT_EQ(middle, std::vector<std::uint8_t>(8, 1));
    std::vector<std::uint8_t> below(8, 1);
    canvasShapeClipRow(oval, hi, -4, 8, below.data());
    EXPECT_EQ(below, std::vector<std::uint8_t>(8, 0));
  }
  // Coordinates beyond 16 bits are clamped to the plane: the same oval.
  {
    constexpr std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();
    for (CanvasShapeKind kind : {CanvasShapeKind::oval, CanvasShapeKind::roundRect, CanvasShapeKind::wedge}) {
      CanvasShape s = rectShape(kind, {min32, min32, max32, max32});
      s.ovalWidth = max32;
      s.ovalHeight = max32;
      s.arcAngle = min32;
      std::vector<std::uint8_t> cover(400, 1);
      canvasShapeClipRow(s, lo, -200, 400, cover.data());
      EXPECT_EQ(cover[17], 0);
      EXPECT_EQ(cover[18], 1);
      EXPECT_EQ(cover[380], 1);
      EXPECT_EQ(cover[381], 0);
    }
    // Rectangles are compared only, so they take any coordinates; so does
    // the window.
    std::vector<std::uint8_t> cover(4, 1);
    canvasShapeClipRow(rectShape(CanvasShapeKind::rect, {min32, min32, max32, max32 - 2}), max32 - 1, max32 - 4, 4,
                       cover.data());
    EXPECT_EQ(cover, (std::vector<std::uint8_t>{1, 1, 0, 0}));
  }
  // The polygon covering the whole plane.
  {
    const Points plane = {lo, lo, lo, hi, hi, hi, hi, lo};
    std::vector<std::uint8_t> cover(8, 1);
    canvasShapeClipRow(polygon(plane), lo, hi - 4, 8, cover.data());
    EXPECT_EQ(cover, (std::vector<std::uint8_t>{1, 1, 1, 1, 0, 0, 0, 0}));
    cover.assign(8, 1);
    canvasShapeClipRow(polygon(plane), hi, lo, 8, cover.data());
    EXPECT_EQ(cover, std::vector<std::uint8_t>(8, 0));
    std::vector<std::uint8_t> wide(70000, 1);
    canvasShapeClipRow(polygon(plane), 0, lo - 1000, 70000, wide.data());
    EXPECT_EQ(wide[999], 0);
    EXPECT_EQ(wide[1000], 1);
    EXPECT_EQ(wide[1000 + 65534], 1);
    EXPECT_EQ(wide[1000 + 65535], 0);
  }
  // The longest diagonal with the largest pen: row 0 is reached by the pen
  // at points (i, i) for i from -32766 to 0, which covers x from -32766 to
  // 0 + 32767 - 1.
  {
    const CanvasShape l = line(lo, lo, hi, hi, hi, hi);
    std::vector<std::uint8_t> cover(8, 1);
    canvasShapeClipRow(l, 0, lo, 8, cover.data());
    EXPECT_EQ(cover, (std::vector<std::uint8_t>{0, 0, 1, 1, 1, 1, 1, 1}));
    cover.assign(8, 1);
    canvasShapeClipRow(l, 0, hi - 4, 8, cover.data());
    EXPECT_EQ(cover, (std::vector<std::uint8_t>{1, 1, 1, 1, 0, 0, 0, 0}));
  }
}

TEST(CanvasShapes, RepeatedOutlinesCancelInPairs) {
  // A triangle's points traced k times: every crossing comes k times, so
  // an odd k paints the triangle and an even k nothing.
  const Points triangle = {0, 0, 0, 8, 8, 0};
  for (std::size_t times : {10000u, 10001u}) {
    Points many;
    for (std::size_t i = 0; i < times; ++i) {
      many.insert(many.end(), triangle.begin(), triangle.end());
    }
    std::vector<std::uint8_t> cover(8, 1);
    canvasShapeClipRow(polygon(many), 2, 0, 8, cover.data());
    const std::uint8_t in = times % 2 != 0 ? 1 : 0;
    EXPECT_EQ(cover, (std::vector<std::uint8_t>{in, in, in, in, in, 0, 0, 0})) << times;
  }
}

} // namespace
