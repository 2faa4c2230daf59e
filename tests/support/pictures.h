// Test pictures made without the codec: a byte-level PICT builder and
// deterministic content.
//
// The builder writes the PICT layout straight from the format, field by
// field, and packs rows with a reference PackBits packer of its own, so that
// what the codec reads and writes can be checked against something it did not
// make.
//
//   PictParams s = pictParams(pictKindIndexed, 40, 3); // writer-like defaults
//   s.rows = makeRows(s, Content::natural, 7);         // optional: else zeros
//   s.ops = {PictOp::shortComment, PictOp::clip};      // before the pixel record
//   s.bandRows = {2, 1};                               // two bands
//   BuiltPict p = buildPict(s);                        // p.bytes: the stream
//   poke16(p.bytes, p.at.cmpSize, 5);                  // p.at: where fields went
//
// Forms (PictParams::form):
//   bitmap  v2 BitMap (kind 1), opcode BitsRect or PackBitsRect
//   pixmap1 v2 1-bit PixMap with a two-entry colour table (kind 1)
//   indexed v2 PixMap, 8 bits, colour table of `ctEntries` entries (kind 2)
//   direct  v2 DirectBitsRect, 32-bit pixels, rows as three planes (kind 3)
//   v1      version 1 BitMap with one-byte opcodes (kind 1)
// and the forms other writers use, which this system reads but never writes
// (rows from storeRows):
//   indexed2, indexed4  PixMap of 2- or 4-bit indices, colour table of
//           `ctEntries` entries, rows of (bits x w) / 8 bytes rounded to even
//   direct16  DirectBitsRect, 16-bit x-R5-G5-B5 pixels, packType 3 (PackBits
//           over words), rows of 2w bytes
//   direct32a DirectBitsRect, cmpCount 4, packType 4: rows of four planes,
//           alpha first
//   xrgb, rgb DirectBitsRect, packType 1 (4-byte pixels) or 2 (3-byte
//           pixels), rows unpacked without counts
// `region` gives each form its region opcode (BitsRgn, PackBitsRgn,
// DirectBitsRgn) and a rectangular mask region after the mode. Rows of these
// forms shorter than 8 bytes, and rows of packType 1 and 2, are stored
// unpacked, as QuickDraw stores them.
//
// Defaults follow the writer's pictures: preamble, Clip region 0,0,h,w as the
// only optional opcode, picFrame in 72-dpi units (a bilevel right edge counts
// eight pixels per row byte), the opcode by the writer's rule (direct colour
// DirectBitsRect, rows of up to 8 bytes BitsRect, longer PackBitsRect),
// srcCopy (ditherCopy for direct colour), and the end (pad byte when the
// length from picSize is odd, OpEndPic).
//
// Later bands each get a full pixel record (colour table included) whose
// bounds, srcRect and dstRect cover the band's rows, preceded by a 0x00 pad
// byte when `bandPad` is set. The reader's band skip knows the direct,
// indexed and 1-bit PixMap records only: a BitMap or version 1 picture in
// bands is built as asked, for tests of what the reader makes of it.
// Unpacked rows are written as given; packed rows each get a count (one byte
// up to 250 bytes of row, a word above) and the reference packer's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pict/layout.h"

namespace vexlor::test {

enum class PictForm { bitmap, pixmap1, indexed, direct, v1, indexed2, indexed4, direct16, direct32a, xrgb, rgb };

// Opcodes that may stand between the HeaderOp (version 1: the version bytes)
// and the pixel record, written in the order given. Version 1 has no
// DefHilite; it is left out there. `raw` writes PictParams::rawOps as they
// stand (opcodes and data of the caller's making).
enum class PictOp { shortComment, longComment, defHilite, clip, raw };

struct PictParams {
  PictForm form = PictForm::indexed;
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint32_t hRes = pict::kDpi72; // 16.16, in the HeaderOp and the PixMap
  std::uint32_t vRes = pict::kDpi72;
  bool preamble = true;              // the 512 zero bytes
  std::vector<PictOp> ops = {PictOp::clip};
  std::uint16_t longCommentBytes = 6; // data bytes of the LongComment
  std::uint16_t rgnBytes = 10;        // rgnSize of the Clip region (beyond 10: zero bytes)
  std::vector<std::uint8_t> rawOps;   // the bytes of PictOp::raw

  // Unpacked row length of the stream (direct colour: three planes). Default:
  // (w + 7) / 8, w or 3w.
  std::optional<std::uint32_t> rowBytes;
  // The record's rowBytes word as stored (PixMap bit included). Default from
  // rowBytes: BitMap as is, PixMap | 0x8000, direct rowBytes / 3 * 4 | 0x8000.
  std::optional<std::uint16_t> rowBytesField;
  std::optional<std::uint16_t> opcode; // pixel opcode (v1: its low byte)
  std::uint16_t cmpSize = 8;           // PixMap forms but pixmap1
  std::optional<std::uint16_t> cmpCount; // default 1, direct 3
  std::uint16_t ctEntries = 256;         // indexed colour table entries (ctSize + 1)
  std::optional<std::uint16_t> pixelSize; // default from the form
  std::optional<std::uint16_t> packType;  // default from the form
  bool region = false;                    // region opcode and mask region
  // Red, green, blue planes of 256 entries each (768 bytes); default grey.
  std::vector<std::uint8_t> planes;

  std::vector<std::uint8_t> rows;     // height unpacked rows; default zeros
  std::vector<std::int32_t> bandRows; // rows per band; default one band of all
  bool bandPad = false;
  bool end = true;
};

// Where the builder put things, as stream offsets (preamble included when
// written). Fields that the form lacks are 0.
struct PictOffsets {
  std::size_t version = 0;      // VersionOp (v1: the bytes 0x11 0x01)
  std::size_t headerOp = 0;     // HeaderOp opcode
  std::size_t clip = 0;         // Clip opcode
  std::size_t pixelOp = 0;      // first band's pixel opcode
  std::size_t rowBytes = 0;     // its rowBytes field
  std::size_t bounds = 0;
  std::size_t hRes = 0;         // the PixMap's
  std::size_t pixelSize = 0;
  std::size_t cmpCount = 0;
  std::size_t cmpSize = 0;
  std::size_t ctSize = 0;
  std::size_t ctEntries = 0;    // first colour table entry
  std::size_t dstRect = 0;
  std::size_t firstRow = 0;     // = the header's length
  std::vector<std::size_t> bands; // each band's pixel opcode (pad byte excluded)
  std::size_t end = 0;          // pad byte or OpEndPic
};

struct BuiltPict {
  std::vector<std::uint8_t> bytes;
  PictOffsets at;
};

// Parameters of a picture of the given kind (1 bitmap, 2 indexed, 3 direct) and size.
PictParams pictParams(std::uint8_t kind, std::int32_t width, std::int32_t height);

// Parameters of one of the forms written by others, with writer-like
// defaults: a colour table of 4 or 16 entries for the indexed ones.
PictParams otherParams(PictForm form, std::int32_t width, std::int32_t height);

// The unpacked row length a picture gets when rowBytes is not set.
std::uint32_t paramsRowBytes(const PictParams& params);

BuiltPict buildPict(const PictParams& params);

// The reference packer: one row to PackBits (runs of two or more equal bytes,
// literals of up to 128), and its inverse for checks.
std::vector<std::uint8_t> referencePack(const std::uint8_t* row, std::size_t n);
std::vector<std::uint8_t> referenceUnpack(const std::uint8_t* packed, std::size_t size,
                                          std::size_t n);

void poke16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);
void poke32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

// Deterministic content.
class Prng { // splitmix64
public:
  explicit Prng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 56); }
  // 0 to n - 1; n > 0.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

private:
  std::uint64_t state_;
};

enum class Content {
  natural, // smooth field with a little grain, as a photograph
  shapes,  // flat rectangles and discs of a few values
  noise,   // uniform random bytes
};

// A width x height field of 8-bit samples, row after row.
std::vector<std::uint8_t> makeField(Content content, std::int32_t width, std::int32_t height,
                                    std::uint32_t seed);

// height unpacked stream rows for the parameters: bilevel the field thresholded at
// 128 (bit 7 the leftmost pixel, pad bits 0), indexed the field, direct three
// planes from three fields. Rows longer than the pixels need are zero-filled.
std::vector<std::uint8_t> makeRows(const PictParams& params, Content content, std::uint32_t seed);

// Source pixels of the forms written by others: one byte a pixel for the
// indexed ones (an index below 4 or 16), four for the direct ones (alpha,
// red, green, blue; direct16 takes red, green and blue as 5-bit values).
std::vector<std::uint8_t> makeSourcePixels(const PictParams& params, Content content,
                                           std::uint32_t seed);
// Those pixels as the form stores its rows, paramsRowBytes apart, padding 0.
std::vector<std::uint8_t> storeRows(const PictParams& params, const std::vector<std::uint8_t>& pixels);

// The rows a host must get for those pixels, top first: the indices, or
// blue-green-red triplets (direct16's 5-bit c widened to (c << 3) | (c >> 2)).
std::vector<std::vector<std::uint8_t>> hostRowsOf(const PictParams& params,
                                                  const std::vector<std::uint8_t>& pixels);

// PackBits over 16-bit words (packType 3): runs of two or more equal words,
// literals of up to 128 words.
std::vector<std::uint8_t> referencePackWords(const std::uint8_t* row, std::size_t n);

// 768 bytes of red, green, blue planes.
std::vector<std::uint8_t> makePlanes(std::uint32_t seed);

} // namespace vexlor::test
