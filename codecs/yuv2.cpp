// 'yuv2', Component Video: Y'CbCr 4:2:2, top row first. Each pair of pixels
// is four bytes Y0, U, Y1, V: the pair's two luma values and the chroma both
// share. Rows hold the width rounded up to even, so an odd width's last pair
// carries one pixel too many, which is dropped.
//
// Apple's description converts with
//   r = y + 1.402 v,  g = y - 0.7143 v - 0.3437 u,  b = y + 1.77 u
// (plus one half, to round), r, g and b from 0 to 255: ITU-R BT.601's
// matrix over the full range, luma 0 to 255 taken as it is, with no
// video-range offset or scaling. The chroma carries no offset either: U and
// V are signed bytes, 0 for no colour (unlike the offset-binary chroma of
// '2vuy' and JPEG, which is this value ^ 0x80). Apple's coefficients are
// BT.601's rounded for print; these are BT.601's own, from its luma weights
// 0.299, 0.587 and 0.114: g = y - (0.114 * 1.772 u + 0.299 * 1.402 v) / 0.587.
#include "codecs/qt_decode.h"

namespace {

// n / d + 1/2, rounded down, clamped: in exact integers, so that halves
// round up as Apple's one half has them and no fixed-point coefficient
// shifts a level. A negative sum divides toward zero rather than down,
// which the clamp to 0 makes no matter.
std::uint8_t level(std::int32_t n, std::int32_t d) {
  const std::int32_t v = (2 * n + d) / (2 * d);
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void convert(std::int32_t y, std::int32_t u, std::int32_t v, std::uint8_t* out) {
  out[0] = level(1000 * y + 1402 * v, 1000);
  out[1] = level(587000 * y - 202008 * u - 419198 * v, 587000);
  out[2] = level(1000 * y + 1772 * u, 1000);
}

} // namespace

bool qtDecodeYuv2(const QtSource& source, QtRaster& raster) {
  if (source.data == nullptr || !qtWindowValid(raster) || raster.width != source.width ||
      raster.height != source.height) {
    return false;
  }
  const auto w = static_cast<std::uint64_t>(source.width);
  const auto h = static_cast<std::uint64_t>(source.height);
  const std::uint64_t pairs = (w + 1) / 2;
  if (source.bytes / h < pairs * 4) {
    return false;
  }
  // Only the window's rows and columns are read. Every offset below lies
  // within the data or the raster, so fits a size_t.
  const auto stride = static_cast<std::size_t>(pairs * 4);
  const auto from = static_cast<std::size_t>(raster.left);
  const auto to = static_cast<std::size_t>(raster.right);
  std::uint8_t* out = raster.rgb;
  for (auto y = static_cast<std::size_t>(raster.top); y < static_cast<std::size_t>(raster.bottom); ++y) {
    const std::uint8_t* row = source.data + y * stride;
    for (std::size_t x = from; x < to; ++x, out += 3) {
      const std::uint8_t* pair = row + x / 2 * 4;
      convert(pair[x % 2 * 2], static_cast<std::int8_t>(pair[1]), static_cast<std::int8_t>(pair[3]), out);
    }
  }
  return true;
}
