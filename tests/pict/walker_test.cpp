// The walker's part in each drawing: the "same" opcodes' rectangles and the
// arc's angles, resolved from what the picture drew before, so that every
// painter draws the same shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pict/walker.h"
#include "support/drawings.h"
#include "support/pict_stream.h"

namespace {

using vexlor::test::Bytes;

using BytesStream = vexlor::test::BytesPictStream;

struct Seen {
  std::uint16_t op;
  bool hasRect;
  PictRect rect;
  std::int32_t startAngle, arcAngle;
  bool operator==(const Seen&) const = default;
};

class Shapes final : public PictVisitor {
public:
  PictStatus record(const PictRecordOp&, const PictWalkState&) override { return pictErrPixelOp; }
  PictStatus line(const PictLineOp&, const PictWalkState&) override { return pictErrPixelOp; }
  PictStatus shape(const PictShapeOp& d, const PictWalkState&) override {
    seen.push_back({d.op, d.hasRect, d.hasRect ? d.rect : PictRect{}, d.startAngle, d.arcAngle});
    return pictOk;
  }
  PictStatus quickTime(const PictQuickTimeOp&, const PictWalkState&) override { return pictErrQuickTime; }
  std::vector<Seen> seen;
};

// A version 1 opcode (one byte) and its words.
void op(Bytes& out, std::uint8_t code, std::initializer_list<int> words) {
  out.push_back(code);
  for (const int w : words) {
    out.push_back(static_cast<std::uint8_t>((w >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(w & 0xFF));
  }
}

TEST(Walker, SameShapesDrawTheLastOfTheirFamilyAndAReservedVerbLeavesItAsItWas) {
  Bytes ops;
  op(ops, 0x59, {});                      // paintSameOval: no oval yet
  op(ops, 0x31, {1, 2, 3, 4});            // paintRect
  op(ops, 0x35, {5, 6, 7, 8});            // a reserved verb: draws nothing, remembers nothing
  op(ops, 0x39, {});                      // paintSameRect
  op(ops, 0x51, {-3, -4, 6, 9});          // paintOval
  op(ops, 0x48, {});                      // frameSameRRect: no round rect yet
  op(ops, 0x61, {0, 1, 8, 9, 10, 20});    // paintArc: rectangle, start, extent
  op(ops, 0x68, {30, 40});                // frameSameArc: new angles, the arc's rectangle
  op(ops, 0x5A, {});                      // eraseSameOval
  const Bytes pict = vexlor::test::version1Picture(10, 10, ops);
  BytesStream stream(pict);
  Shapes shapes;
  PictWalkState state{};
  ASSERT_EQ(pictWalk(stream, shapes, &state), pictOk);
  const std::vector<Seen> expected = {
      {0x59, false, {}, 0, 0},
      {0x31, true, {1, 2, 3, 4}, 0, 0},
      {0x35, false, {}, 0, 0},
      {0x39, true, {1, 2, 3, 4}, 0, 0},
      {0x51, true, {-3, -4, 6, 9}, 0, 0},
      {0x48, false, {}, 0, 0},
      {0x61, true, {0, 1, 8, 9}, 10, 20},
      {0x68, true, {0, 1, 8, 9}, 30, 40},
      {0x5A, true, {-3, -4, 6, 9}, 30, 40},
  };
  ASSERT_EQ(shapes.seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shapes.seen[i].op, expected[i].op);
    EXPECT_EQ(shapes.seen[i].hasRect, expected[i].hasRect);
    EXPECT_EQ(shapes.seen[i].rect, expected[i].rect);
    EXPECT_EQ(shapes.seen[i].startAngle, expected[i].startAngle);
    EXPECT_EQ(shapes.seen[i].arcAngle, expected[i].arcAngle);
  }
}

} // namespace
