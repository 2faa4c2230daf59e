#include "pict/header_writer.h"

#include <algorithm>
#include <cstring>

#include "pict/header_reader.h"

namespace {

// Consecutive big-endian fields from the start of the output.
struct Out {
  std::uint8_t* p;
  void word(std::uint32_t v) {
    pictWriteBE16(v, p);
    p += 2;
  }
  void u32(std::uint32_t v) {
    pictWriteBE32(v, p);
    p += 4;
  }
  void zeros(std::uint32_t n) {
    std::memset(p, 0, n);
    p += n;
  }
  // 0, 0, height, width: every rectangle the writer emits.
  void frame(const PictImageInfo& info) {
    word(0);
    word(0);
    word(static_cast<std::uint32_t>(info.height));
    word(static_cast<std::uint32_t>(info.width));
  }
};

// Other writers often store 0 dpi; the format's default of 72 is the reading
// they mean, and it keeps the picFrame division defined.
std::uint32_t resolution(std::uint32_t res) {
  return (res >> 16) == 0 ? pict::kDpi72 : res;
}

// One edge of the picFrame: 72-dpi units of a picture at res. Readers refuse
// an empty frame, which a tiny picture at a high resolution would round down
// to, and the edge is a signed word.
std::uint32_t frameEdge(std::uint32_t units72, std::uint32_t res) {
  return std::clamp(units72 / (res >> 16), 1u, 0x7FFFu);
}

} // namespace

PictStatus pictBuildHeader(std::uint8_t* out, std::uint32_t outBytes, PictImageInfo* info,
                           std::uint32_t* headerBytes) {
  if (outBytes < pict::kHeaderReadBytes) {
    return pictErrSmallBuffer;
  }
  const PictImageInfo& in = *info;
  const std::uint32_t hRes = resolution(in.hRes);
  const std::uint32_t vRes = resolution(in.vRes);
  const bool direct = in.cmpCount == 3;
  info->packed = 1;

  Out o{out};
  o.zeros(pict::kPreambleBytes);
  o.word(0); // picSize, never filled in
  // picFrame in 72-dpi units. A bilevel row holds eight pixels per byte, so
  // its right edge rounds the width up to a multiple of 8.
  const std::uint32_t across =
      in.cmpSize == 1 ? in.rowBytes * 576u : in.rowBytes / in.cmpCount * 72u;
  o.word(0);
  o.word(0);
  o.word(frameEdge(static_cast<std::uint32_t>(in.height) * 72u, vRes));
  o.word(frameEdge(across, hRes));

  o.word(pict::kOpVersion);
  o.word(pict::kVersion2);
  o.word(pict::kOpHeader);
  o.word(pict::kHeaderVersionExtended);
  o.word(0);
  o.u32(hRes);
  o.u32(vRes);
  o.frame(in);
  o.u32(0);

  o.word(pict::kOpClip);
  o.word(pict::kClipRgnSize);
  o.frame(in);

  if (direct) {
    o.word(pict::kOpDirectBitsRect);
    o.u32(pict::kDirectBaseAddr);
  } else if (in.rowBytes > pict::kMaxUnpackedRowBytes) {
    o.word(pict::kOpPackBitsRect);
  } else {
    o.word(pict::kOpBitsRect);
    info->packed = 0;
  }

  if (in.cmpSize == 1) {
    o.word(in.rowBytes & 0x7FFFu);
    o.frame(in); // bounds
    o.frame(in); // srcRect
    o.frame(in); // dstRect
    o.word(pict::kModeSrcCopy);
  } else {
    // A direct PixMap describes 32-bit pixels: four bytes for every three
    // of the planar row.
    const std::uint32_t rowField = direct ? in.rowBytes / 3u * 4u : in.rowBytes;
    o.word((rowField | pict::kPixMapFlag) & 0xFFFFu);
    o.frame(in); // bounds
    o.word(0);   // pmVersion
    o.word(direct ? pict::kPackTypeDirect : 0u);
    o.u32(0); // packSize
    o.u32(hRes);
    o.u32(vRes);
    o.word(direct ? pict::kPixelTypeRgbDirect : 0u);
    o.word(direct ? 32u : 8u); // pixelSize
    o.word(direct ? 3u : 1u);  // cmpCount
    o.word(8);                 // cmpSize
    o.zeros(12);               // planeBytes, pmTable, pmReserved
    if (!direct) {
      o.u32(pict::kColourTableSeed);
      o.word(0);                            // ctFlags
      o.word(pict::kPlaneEntries - 1u);     // ctSize
      for (std::uint32_t i = 0; i < pict::kPlaneEntries; ++i) {
        // A colour word holds the 8-bit component twice: 0xAB becomes 0xABAB,
        // the full 16-bit range.
        o.word(i);
        o.word(info->redPlane[i] * 257u);
        o.word(info->greenPlane[i] * 257u);
        o.word(info->bluePlane[i] * 257u);
      }
    }
    o.frame(in); // srcRect
    o.frame(in); // dstRect
    o.word(direct ? pict::kModeDitherCopy : pict::kModeSrcCopy);
  }

  *headerBytes = static_cast<std::uint32_t>(o.p - out);
  info->byteCount = *headerBytes - pict::kPicSizeOffset;
  return pictOk;
}

PictStatus pictBuildEnd(PictImageInfo* info, std::uint32_t* endBytes, std::uint8_t* out) {
  // OpEndPic starts at an even distance from picSize.
  std::uint32_t n = 0;
  if ((info->byteCount & 1u) != 0) {
    out[n++] = 0x00;
  }
  pictWriteBE16(pict::kOpEndPic, out + n);
  *endBytes = n + 2;
  return pictOk;
}
