// A composed picture's bands: the canvas's rows in the form the block's
// flags ask for.
#include <algorithm>
#include <cstring>

#include "codec/compose.h"
#include "pict/framing.h"

namespace codec {
PictStatus composeBand(PictDecodeBlock* b) {
  PictPrivateState& s = *b->state;
  const PictCanvasLayout& L = s.canvas;
  const auto width = static_cast<std::uint32_t>(L.frameRight - L.frameLeft);
  const auto height = static_cast<std::uint32_t>(L.frameBottom - L.frameTop);
  const std::uint32_t rowBytes = s.info.rowBytes;
  if (b->rowBytes < rowBytes || s.rowsTotal >= height) {
    return pictErrStream;
  }
  const std::uint32_t rows =
      std::min({b->lineBytes / b->rowBytes, height - s.rowsTotal, std::uint32_t{0xFFFF}});
  if (rows == 0) {
    return pictErrStream;
  }
  const bool planar = (b->flags & pictFlagRowsPlanar) != 0;
  const bool bgr = (b->flags & pictFlagRowsBgr) != 0;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* in = b->canvas + std::size_t{s.rowsTotal + r} * width * L.comps;
    std::uint8_t* out = b->lineBuf + std::size_t{r} * b->rowBytes;
    if (L.comps == 3) {
      for (std::uint32_t x = 0; x < width; ++x) {
        for (std::uint32_t c = 0; c < 3; ++c) {
          const std::uint32_t to = bgr ? 2 - c : c;
          out[planar ? to * width + x : 3 * x + to] = in[3 * x + c];
        }
      }
    } else if (L.indices != 0) {
      std::memcpy(out, in, width);
    } else {
      std::memset(out, 0, rowBytes);
      for (std::uint32_t x = 0; x < width; ++x) {
        if (in[x] < 0x80) {
          out[x >> 3] = static_cast<std::uint8_t>(out[x >> 3] | (0x80u >> (x & 7)));
        }
      }
    }
  }
  b->bandRows = static_cast<std::uint16_t>(rows);
  s.rowsTotal += rows;
  return pictOk;
}

} // namespace codec
