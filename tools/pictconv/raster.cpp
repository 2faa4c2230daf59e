/*
 * Moves pictures between the top-down Raster and the bottom-up Dib, compares two rasters and
 * converts resolutions. Pixel colours are mostly read through Raster::at, so indexed and direct
 * rasters take the same path. When toDib has to find out which colours a picture really uses, it
 * numbers them with collectColours and turns those numbers into DIB indexes or bits. fromDib goes
 * the other way, unpacking each row to whole bytes. The functions share no state, so they can be
 * called in any order.
 */
#include "tools/pictconv/raster.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace pictconv {
namespace {

// An unweighted sum from 0 to 765, used just to rank colours as darker or lighter.
int brightness(Rgb c) { return c.r + c.g + c.b; }

// Gives each colour its own map key: (1,2,3) becomes 0x010203.
std::uint32_t packed(Rgb c) {
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | std::uint32_t{c.b};
}

std::string describe(Rgb c) {
  std::string text = "(";
  text += std::to_string(c.r);
  text += ',';
  text += std::to_string(c.g);
  text += ',';
  text += std::to_string(c.b);
  text += ')';
  return text;
}

// Distinct colours in order of first appearance, and for each pixel its
// colour's number; gives up (returns false) once more than limit are seen,
// so a photograph is not counted to the end.
bool collectColours(const Raster &raster, std::size_t limit, std::vector<Rgb> &colours,
                    std::vector<std::uint8_t> &numbers) {
  std::unordered_map<std::uint32_t, std::uint8_t> seen;
  const std::size_t count = std::size_t(raster.width) * std::size_t(raster.height);
  numbers.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Rgb c = raster.at(int(i % std::size_t(raster.width)), int(i / std::size_t(raster.width)));
    // The new number is the count of colours before this one is added. With a limit of 256 the
    // numbers run from 0 to 255; a 257th colour would wrap to 0, but the function returns before
    // that number is used.
    const auto [it, added] = seen.try_emplace(packed(c), std::uint8_t(colours.size() & 0xFF));
    if (added) {
      if (colours.size() == limit) {
        return false;
      }
      colours.push_back(c);
    }
    numbers[i] = it->second;
  }
  return true;
}

} // namespace

// x and y are not range-checked, so callers must keep them inside the picture.
Rgb Raster::at(int x, int y) const {
  const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
  if (indexed) {
    const std::uint8_t index = pixels[i];
    return index < palette.size() ? palette[index] : Rgb{};
  }
  return Rgb{pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]};
}

const char *kindName(int bitsPerPixel) {
  switch (bitsPerPixel) {
  case 1:
    return "bilevel";
  case 8:
    return "indexed";
  default:
    return "direct colour";
  }
}

Depth depthForSourceBits(int sourceBits) {
  // A count of 0, the Raster default, also ends up here.
  if (sourceBits <= 1) {
    return Depth::bilevel;
  }
  return sourceBits <= 8 ? Depth::indexed : Depth::direct;
}

std::uint64_t dibStride(std::uint64_t width, unsigned bitsPerPixel) {
  // Width 33 at 1 bit gives (33 + 31) / 32 * 4 = 8 bytes; width 3 at 24 bits gives 103 / 32 * 4 =
  // 12.
  return (width * bitsPerPixel + 31) / 32 * 4;
}

std::optional<Dib> toDib(const Raster &raster, Depth depth, std::string &error) {
  if (raster.width <= 0 || raster.height <= 0) {
    error = "the picture is empty";
    return std::nullopt;
  }
  Dib dib;
  dib.width = raster.width;
  dib.height = raster.height;
  dib.bitsPerPixel = static_cast<int>(depth);
  dib.stride =
      static_cast<std::size_t>(dibStride(std::uint64_t(raster.width), unsigned(dib.bitsPerPixel)));
  // The zero fill matters: the loops below write no padding bytes, and the bilevel loop only ever
  // sets bits.
  dib.bits.assign(dib.stride * std::size_t(raster.height), 0);
  dib.xDpi = raster.xDpi;
  dib.yDpi = raster.yDpi;
  const auto w = std::size_t(raster.width);
  const auto h = std::size_t(raster.height);
  // Maps a top-down y to its bottom-up row: with h = 3, y = 0 starts at 2 * stride.
  auto row = [&](std::size_t y) { return dib.bits.data() + (h - 1 - y) * dib.stride; };

  if (depth == Depth::direct) {
    for (std::size_t y = 0; y < h; ++y) {
      std::uint8_t *out = row(y);
      for (std::size_t x = 0; x < w; ++x) {
        const Rgb c = raster.at(int(x), int(y));
        out[3 * x] = c.b;
        out[3 * x + 1] = c.g;
        out[3 * x + 2] = c.r;
      }
    }
    return dib;
  }

  if (depth == Depth::indexed) {
    // Unfilled entries stay black, which is also what Raster::at returns for an index past the
    // palette's end, so such pixels keep their colour.
    dib.palette.assign(256, Rgb{});
    if (raster.indexed && raster.palette.size() <= 256) {
      // Indexes are kept as they are, so the colour table survives unchanged.
      std::copy(raster.palette.begin(), raster.palette.end(), dib.palette.begin());
      for (std::size_t y = 0; y < h; ++y) {
        std::copy_n(raster.pixels.data() + y * w, w, row(y));
      }
      return dib;
    }
    std::vector<Rgb> colours;
    std::vector<std::uint8_t> numbers;
    if (!collectColours(raster, 256, colours, numbers)) {
      error = "the picture has more than 256 colours, more than depth 8 holds";
      return std::nullopt;
    }
    std::copy(colours.begin(), colours.end(), dib.palette.begin());
    for (std::size_t y = 0; y < h; ++y) {
      std::copy_n(numbers.data() + y * w, w, row(y));
    }
    return dib;
  }

  std::vector<Rgb> colours;
  std::vector<std::uint8_t> numbers;
  // Counts colours in use, not palette entries: an indexed raster with a long palette still fits
  // if its pixels show at most two distinct colours.
  if (!collectColours(raster, 2, colours, numbers)) {
    error = "the picture has more than 2 colours, more than depth 1 holds";
    return std::nullopt;
  }
  // The plug-in stores the darker entry as set bits; putting it at entry 1
  // keeps the rows as they are. A lone colour gets a partner of the other
  // brightness, so that it is not taken for the lighter one.
  std::uint8_t darkNumber = 1;
  if (colours.size() == 1) {
    // The threshold is 384: (127,127,127) sums to 381 and is paired with white, (128,128,128) sums
    // to 384 and is paired with black.
    const bool dark = brightness(colours[0]) < 3 * 128;
    dib.palette = dark ? std::vector<Rgb>{{255, 255, 255}, colours[0]}
                       : std::vector<Rgb>{colours[0], {0, 0, 0}};
    darkNumber = dark ? 0 : 1; // the lone colour's number is 0
  } else if (brightness(colours[0]) < brightness(colours[1])) {
    dib.palette = {colours[1], colours[0]};
    darkNumber = 0;
  } else {
    // Equal sums also land here, as with (255,0,0) and (0,255,0): the colour seen first stays
    // entry 0.
    dib.palette = {colours[0], colours[1]};
  }
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t *out = row(y);
    for (std::size_t x = 0; x < w; ++x) {
      if (numbers[y * w + x] == darkNumber) {
        // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
        out[x / 8] = std::uint8_t(out[x / 8] | (0x80u >> (x % 8)));
      }
    }
  }
  return dib;
}

Raster fromDib(int width, int height, int bitsPerPixel, std::size_t stride,
               std::span<const std::uint8_t> bits, std::span<const Rgb> palette, int xDpi,
               int yDpi) {
  Raster raster;
  raster.width = width;
  raster.height = height;
  raster.sourceBits = bitsPerPixel;
  raster.indexed = bitsPerPixel != 24;
  raster.palette.assign(palette.begin(), palette.end());
  raster.xDpi = xDpi;
  raster.yDpi = yDpi;
  const auto w = std::size_t(width);
  const auto h = std::size_t(height);
  raster.pixels.resize(raster.indexed ? w * h : 3 * w * h);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t *in = bits.data() + (h - 1 - y) * stride;
    std::uint8_t *out = raster.pixels.data() + (raster.indexed ? y * w : 3 * y * w);
    for (std::size_t x = 0; x < w; ++x) {
      switch (bitsPerPixel) {
      case 1:
        // Undoes the packing in toDib: x = 10 reads byte 1 shifted right by 5.
        out[x] = (in[x / 8] >> (7 - x % 8)) & 1;
        break;
      case 8:
        out[x] = in[x];
        break;
      default:
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
        break;
      }
    }
  }
  return raster;
}

// Compares colours rather than storage, so an indexed and a direct raster can match. The actual
// value is named first, then the expected one.
std::string firstDifference(const Raster &expected, const Raster &actual) {
  if (expected.width != actual.width || expected.height != actual.height) {
    return "size " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
           " against " + std::to_string(expected.width) + " x " + std::to_string(expected.height);
  }
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const Rgb want = expected.at(x, y);
      const Rgb got = actual.at(x, y);
      if (!(want == got)) {
        return std::to_string(x) + "," + std::to_string(y) + ": " + describe(got) + " against " +
               describe(want);
      }
    }
  }
  return {};
}

int dpiFromPixelsPerMetre(std::int64_t ppm) {
  if (ppm <= 0) {
    return kDefaultDpi;
  }
  const auto dpi = std::llround(double(ppm) * 0.0254);
  // Keeps a tiny positive value from rounding to 0: 10 pixels per metre is 0.254 dpi and becomes
  // 1.
  return int(std::clamp<long long>(dpi, 1, kMaxSide));
}

std::int32_t pixelsPerMetreFromDpi(int dpi) {
  if (dpi <= 0) {
    return 0;
  }
  // 72 dpi gives 2834.6, rounded to 2835, which dpiFromPixelsPerMetre turns back into 72.
  return std::int32_t(std::lround(double(dpi) / 0.0254));
}

} // namespace pictconv
