// Direct-colour rows framed as QuickDraw frames them, in whole runs: word
// counts once the PixMap's rowBytes field (four bytes per pixel) passes 250,
// from 63 pixels on, and the rows of a picture one pixel wide (field 4, under
// 8) stored as 32-bit pixels without counts. The pictures come from the test
// builder, their rows laid out here in each form; the forms this writer gave
// such pictures before (byte counts up to 83 pixels, counted packed rows one
// pixel wide) still read.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/harness.h"
#include "pict/header_reader.h"
#include "support/pictures.h"

namespace vexlor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Rows come as the stream holds them (three planes), palettes as planes.
constexpr std::uint16_t kPlanar = pictFlagPalettePlanar | pictFlagRowsPlanar;

PictParams directShape(std::int32_t width, std::int32_t height, std::uint32_t seed) {
  PictParams shape = pictParams(pictKindDirect, width, height);
  shape.rows = makeRows(shape, Content::noise, seed);
  return shape;
}

// The builder's picture with other rows: its header up to the first row,
// `rows` as given, then the end (a pad byte when the length from picSize is
// odd, OpEndPic).
Bytes withRows(const BuiltPict& built, const Bytes& rows) {
  Bytes out(built.bytes.begin(), built.bytes.begin() + static_cast<std::ptrdiff_t>(built.at.firstRow));
  out.insert(out.end(), rows.begin(), rows.end());
  if (((out.size() - pict::kPicSizeOffset) & 1) != 0) {
    out.push_back(0x00);
  }
  out.insert(out.end(), {0x00, 0xFF});
  return out;
}

// One-pixel rows (red, green, blue) as QuickDraw stores them: pad, red, green, blue.
Bytes pixelRows(const Bytes& planar, std::uint8_t pad) {
  Bytes out;
  for (std::size_t at = 0; at + 3 <= planar.size(); at += 3) {
    out.insert(out.end(), {pad, planar[at], planar[at + 1], planar[at + 2]});
  }
  return out;
}

// Rows of rowBytes, each packed behind a big-endian word count.
Bytes wordCounted(const Bytes& planar, std::size_t rowBytes) {
  Bytes out;
  for (std::size_t at = 0; at + rowBytes <= planar.size(); at += rowBytes) {
    const Bytes packed = referencePack(planar.data() + at, rowBytes);
    out.insert(out.end(), {static_cast<std::uint8_t>(packed.size() >> 8), static_cast<std::uint8_t>(packed.size())});
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

// The most bytes one packed row takes in the stream, its count and the one
// byte more that a row behind a one-byte count wants included.
std::uint32_t longestStoredRow(const Bytes& planar, std::size_t rowBytes, std::size_t countBytes) {
  std::size_t longest = 0;
  for (std::size_t at = 0; at + rowBytes <= planar.size(); at += rowBytes) {
    longest = std::max(longest, referencePack(planar.data() + at, rowBytes).size());
  }
  return static_cast<std::uint32_t>(longest + countBytes + (countBytes == 1 ? 1 : 0));
}

void expectDecodes(const Bytes& stream, const PictParams& shape, const DecodeOptions& given) {
  DecodeOptions options = given;
  options.flags = kPlanar;
  const DecodeResult d = decode(stream, options);
  ASSERT_EQ(d.status, pictOk);
  EXPECT_EQ(d.picture.kind, pictKindDirect);
  EXPECT_EQ(d.picture.width, shape.width);
  EXPECT_EQ(d.picture.height, shape.height);
  EXPECT_EQ(d.picture.rows, shape.rows);
}

// All rows in one call, row by row, and reads of `perRead` bytes (room for
// one stored row at least, as every band call wants a row) or half as many
// again, so that rows straddle the reads and carry over.
std::vector<DecodeOptions> readings(std::uint32_t perRead) {
  return {{}, {.lineRows = 1}, {.lineRows = 2, .chunks = {perRead}}, {.chunks = {perRead * 3 / 2}}};
}

TEST(DirectRows, QuickDrawsOnePixelPicturesRead) {
  const PictParams shape = directShape(1, 9, 11);
  const BuiltPict built = buildPict(shape);
  // QuickDraw leaves the pad byte 0; some programs fill it with 0xFF.
  for (const std::uint8_t pad : {0x00, 0xFF}) {
    const Bytes stream = withRows(built, pixelRows(shape.rows, pad));
    // Reads of four bytes bring one row each: it wants no byte beyond itself.
    for (const DecodeOptions& options : readings(4)) {
      SCOPED_TRACE(testing::Message() << "pad " << int{pad} << ", " << options.lineRows << " line rows, reads of "
                                      << (options.chunks.empty() ? 0 : options.chunks[0]));
      expectDecodes(stream, shape, options);
    }
  }
}

TEST(DirectRows, WordCountedRowsRead) {
  for (const std::int32_t width : {63, 70, 83}) {
    const PictParams shape = directShape(width, 6, static_cast<std::uint32_t>(width));
    const Bytes stream = withRows(buildPict(shape), wordCounted(shape.rows, 3 * static_cast<std::size_t>(width)));
    for (const DecodeOptions& options : readings(longestStoredRow(shape.rows, 3 * static_cast<std::size_t>(width), 2))) {
      SCOPED_TRACE(testing::Message() << width << " pixels, " << options.lineRows << " line rows");
      expectDecodes(stream, shape, options);
    }
  }
}

// The builder counts rows as this writer did: one byte up to 250 bytes of
// planar row, and one pixel wide packed behind a count.
TEST(DirectRows, PicturesWrittenBeforeStillRead) {
  for (const std::int32_t width : {1, 63, 70, 83}) {
    const PictParams shape = directShape(width, 6, static_cast<std::uint32_t>(width) + 100);
    const BuiltPict built = buildPict(shape);
    ASSERT_NE(built.bytes.at(built.at.firstRow), 0x00) << "the first row starts with a byte count";
    for (const DecodeOptions& options : readings(longestStoredRow(shape.rows, 3 * static_cast<std::size_t>(width), 1))) {
      SCOPED_TRACE(testing::Message() << width << " pixels, " << options.lineRows << " line rows");
      expectDecodes(built.bytes, shape, options);
    }
  }
}

Picture pictureOf(const PictParams& shape) {
  Picture p = makePicture(pictKindDirect, static_cast<std::uint16_t>(shape.width),
                          static_cast<std::uint16_t>(shape.height), 0);
  p.rows = shape.rows;
  return p;
}

TEST(DirectRows, EncoderStoresOnePixelRowsAsQuickDrawDoes) {
  // The header is the builder's byte for byte; only the rows changed form.
  const PictParams shape = directShape(1, 5, 3);
  const EncodeResult e = encode(pictureOf(shape), {.flags = kPlanar});
  ASSERT_EQ(e.status, pictOk);
  EXPECT_EQ(e.stream, withRows(buildPict(shape), pixelRows(shape.rows, 0x00)));
}

TEST(DirectRows, EncoderCountsRowsByTheRowBytesField) {
  for (const std::int32_t width : {2, 62, 63, 70, 83, 84}) {
    SCOPED_TRACE(testing::Message() << width << " pixels");
    const PictParams shape = directShape(width, 4, static_cast<std::uint32_t>(width) + 7);
    const EncodeResult e = encode(pictureOf(shape), {.flags = kPlanar});
    ASSERT_EQ(e.status, pictOk);
    const BuiltPict built = buildPict(shape);
    ASSERT_GT(e.stream.size(), built.at.firstRow);
    EXPECT_TRUE(std::equal(e.stream.begin(), e.stream.begin() + static_cast<std::ptrdiff_t>(built.at.firstRow),
                           built.bytes.begin()))
        << "the header is the builder's";

    // Walk the rows by their counts: each expands to its row, and the end follows the last.
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    const std::size_t countBytes = 4 * width > 250 ? 2 : 1;
    std::size_t at = built.at.firstRow;
    for (std::size_t y = 0; y < 4; ++y) {
      ASSERT_LE(at + countBytes, e.stream.size());
      const std::size_t count = countBytes == 2 ? pictReadBE16(&e.stream[at]) : e.stream[at];
      at += countBytes;
      ASSERT_LE(at + count, e.stream.size());
      const Bytes row(shape.rows.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                      shape.rows.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
      EXPECT_EQ(referenceUnpack(&e.stream[at], count, rowBytes), row) << "row " << y;
      at += count;
    }
    if (((at - pict::kPicSizeOffset) & 1) != 0) {
      ++at;
    }
    EXPECT_EQ(at + 2, e.stream.size());
  }
}

} // namespace
} // namespace vexlor::test
