// JPEG test pictures: streams from libjpeg's own encoder, libjpeg's own
// decode of them as the reference pixels, and PICT pictures that hold them
// in a CompressedQuickTime record, built byte by byte from the record's
// published layout.
//
//   JpegShape shape{64, 48};                    // baseline 4:2:0 YCbCr
//   shape.progressive = true;
//   const Bytes jpeg = encodeJpeg(shape);
//   QuickTimeParams q = quickTimeParams(jpeg, 64, 48);
//   q.stateOps = true;                        // opcodes before the record
//   const BuiltQuickTime p = buildQuickTimePict(q);
//   const Bytes rows = referenceRows(jpeg, true); // what a reader must deliver
//
// The picture, as ImageMagick writes one: preamble, picFrame, VersionOp,
// HeaderOp, (state opcodes), Clip, the record, then (placeholder) an
// all-black DirectBitsRect of the same size, then OpEndPic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlor::test {

using JpegBytes = std::vector<std::uint8_t>;

enum class JpegColour { grey, ycbcr, rgb, cmyk };

struct JpegShape {
  int width = 16;
  int height = 16;
  JpegColour colour = JpegColour::ycbcr;
  bool subsampled = true; // 4:2:0 for YCbCr; 4:4:4 when false
  bool progressive = false;
  int restartRows = 0;    // restart interval in MCU rows; 0: none
  int quality = 85;
  std::uint32_t seed = 1; // content
  // Greyscale progressive only: a scan script of every AC coefficient on its
  // own, each first at this point transform and then refined a bit at a
  // time, 1 + 63 x (approximation + 1) scans; 0: libjpeg's own script.
  int approximation = 0;
};

// A stream from libjpeg's encoder: smooth colour fields with grain.
JpegBytes encodeJpeg(const JpegShape& shape);

// The rows a reader must deliver for the stream: libjpeg's decode with its
// defaults, greyscale one byte per pixel, everything else three, blue first
// when bgr is set; CMYK converted as the plug-in documents it (Adobe's
// inverted CMYK when the stream has Adobe's marker). Rows back to back.
JpegBytes referenceRows(const JpegBytes& jpeg, bool bgr);

struct QuickTimeParams {
  JpegBytes data;               // the compressed data
  int width = 0, height = 0;    // the picture's frame
  int descWidth = 0, descHeight = 0; // the description's; 0: the frame's
  std::uint32_t codec = 0x6A706567; // 'jpeg'
  std::uint16_t opcode = 0x8200;
  std::uint32_t matteBytes = 0; // zero-filled matte
  std::uint32_t maskBytes = 0;   // a mask of the frame's rectangle (from 10 bytes on), zeros after it
  std::vector<std::uint8_t> mask; // when set: the mask region itself (maskBytes is then its size)
  std::uint32_t idExtraBytes = 0; // description extensions beyond 86 bytes
  std::int64_t lengthDelta = 0;   // added to the record's data length
  std::int64_t dataSizeDelta = 0; // added to the description's dataSize
  bool stateOps = false;        // comments, DefHilite, font, pen, colour, origin, reserved: before the Clip
  bool placeholder = true;      // the black DirectBitsRect after the record
  std::uint16_t depth = 24;     // the description's
  std::vector<std::uint8_t> colourTable; // when set: after the 86 bytes, clutID 0
};

QuickTimeParams quickTimeParams(const JpegBytes& data, int width, int height);

struct BuiltQuickTime {
  std::vector<std::uint8_t> bytes;
  std::size_t record = 0;      // the opcode
  std::size_t description = 0; // the image description
  std::size_t data = 0;        // the compressed data
};

BuiltQuickTime buildQuickTimePict(const QuickTimeParams& params);

// Offset of the frame header's height in a baseline or progressive stream
// (the SOF marker's data + 3), or 0 when there is none.
std::size_t jpegFrameSizeOffset(const JpegBytes& jpeg);

} // namespace vexlor::test
