#include "bench/content.h"

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

// splitmix64: a stateless hash, so any pixel's grain is known without walking
// the picture in order.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t pixelHash(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  return mix((static_cast<std::uint64_t>(y) << 34) ^ (static_cast<std::uint64_t>(x) << 2) ^ c);
}

std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// The natural field: a smooth landscape made of separable and warped waves
// (cheap to evaluate: a few table look-ups per sample), a sky above a wavy
// horizon that is a pure vertical gradient without grain, and grain of a few
// levels elsewhere. Highlights clip at 255, as in an exposed photograph.
class NaturalField {
public:
  NaturalField(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {
    const double w = width;
    const double h = height;
    for (std::uint32_t c = 0; c < 3; ++c) {
      auto& ch = channels_[c];
      ch.across.resize(width);
      ch.down.resize(height);
      ch.wave.resize(2 * static_cast<std::size_t>(width) + 1);
      const double phase = 1.3 * c;
      for (std::uint32_t x = 0; x < width; ++x) {
        ch.across[x] = static_cast<float>(38.0 * std::sin(6.0 * x / w + phase) +
                                          14.0 * std::sin(37.0 * x / w + 2.0 * phase));
      }
      for (std::uint32_t y = 0; y < height; ++y) {
        ch.down[y] = static_cast<float>(30.0 * std::cos(5.0 * y / h - phase) +
                                        10.0 * std::sin(29.0 * y / h + phase));
      }
      for (std::size_t i = 0; i < ch.wave.size(); ++i) {
        ch.wave[i] = static_cast<float>(40.0 * std::sin(11.0 * static_cast<double>(i) / w + phase));
      }
    }
    warp_.resize(height);
    for (std::uint32_t y = 0; y < height; ++y) {
      warp_[y] = static_cast<std::uint32_t>(w * (0.5 + 0.45 * std::sin(7.0 * y / h)));
    }
    grainAcross_.resize(width);
    for (std::uint32_t x = 0; x < width; ++x) {
      grainAcross_[x] = static_cast<float>(1.6 * std::sin(3.1 * x / w + 0.4));
    }
    grainDown_.resize(height);
    for (std::uint32_t y = 0; y < height; ++y) {
      grainDown_[y] = static_cast<float>(2.4 + 1.4 * std::cos(4.3 * y / h));
    }
    horizon_.resize(width);
    for (std::uint32_t x = 0; x < width; ++x) {
      horizon_[x] = static_cast<std::uint32_t>(h * (0.22 + 0.06 * std::sin(9.0 * x / w)));
    }
  }

  std::uint8_t sample(std::uint32_t x, std::uint32_t y, std::uint32_t c) const {
    const auto& ch = channels_[c];
    if (y < horizon_[x]) {
      // Sky: brightening towards the horizon, blue above red.
      const int sky = 150 + static_cast<int>(60u * y / std::max(horizon_[x], 1u));
      return clampByte(sky + static_cast<int>(c) * 30 - 40);
    }
    const float base = 120.0f + ch.across[x] + ch.down[y] + ch.wave[x + warp_[y]];
    // Grain of 0 to 4 levels: smooth, out-of-focus parts beside sharp,
    // textured ones.
    const int amp = std::clamp(static_cast<int>(grainAcross_[x] + grainDown_[y]), 0, 4);
    int grain = 0;
    if (amp != 0) {
      const auto spread = static_cast<std::uint64_t>(2 * amp + 1);
      grain = static_cast<int>(pixelHash(x, y, c) % spread) - amp;
    }
    return clampByte(static_cast<int>(base * 1.15f) + grain);
  }

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

private:
  struct Channel {
    std::vector<float> across, down, wave;
  };
  std::uint32_t width_, height_;
  Channel channels_[3];
  std::vector<std::uint32_t> warp_;
  std::vector<std::uint32_t> horizon_;
  std::vector<float> grainAcross_, grainDown_;
};

// Flat content: rectangles and discs of flat colour on a flat ground, laid out
// by a fixed hash so that every run paints the same chart.
struct Shape {
  bool disc;
  std::uint32_t x0, y0, x1, y1;
  std::uint8_t colour[3];
};

std::vector<Shape> flatShapes(std::uint32_t width, std::uint32_t height) {
  std::vector<Shape> shapes;
  for (std::uint32_t i = 0; i < 48; ++i) {
    const std::uint64_t r = mix(0xF1A7000ull + i);
    Shape s{};
    s.disc = (r & 1) != 0;
    const std::uint32_t sw = 1 + static_cast<std::uint32_t>((r >> 8) % std::max(width / 4, 1u));
    const std::uint32_t sh = 1 + static_cast<std::uint32_t>((r >> 24) % std::max(height / 4, 1u));
    s.x0 = static_cast<std::uint32_t>((r >> 40) % width);
    s.y0 = static_cast<std::uint32_t>(mix(r) % height);
    s.x1 = std::min(width, s.x0 + sw);
    s.y1 = std::min(height, s.y0 + sh);
    const std::uint64_t col = mix(r ^ 0xC0104Full);
    s.colour[0] = static_cast<std::uint8_t>(col);
    s.colour[1] = static_cast<std::uint8_t>(col >> 8);
    s.colour[2] = static_cast<std::uint8_t>(col >> 16);
    shapes.push_back(s);
  }
  return shapes;
}

bool inside(const Shape& s, std::uint32_t x, std::uint32_t y) {
  if (!s.disc) {
    return true;
  }
  // The ellipse inscribed in the box, in 64-bit integers.
  const std::int64_t rx = (static_cast<std::int64_t>(s.x1) - s.x0) + 1;
  const std::int64_t ry = (static_cast<std::int64_t>(s.y1) - s.y0) + 1;
  const std::int64_t dx = 2 * (static_cast<std::int64_t>(x) - s.x0) + 1 - rx;
  const std::int64_t dy = 2 * (static_cast<std::int64_t>(y) - s.y0) + 1 - ry;
  return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
}

// Paints the shapes with paint(x, y, shape index); ground is the caller's.
template <typename Paint> void paintShapes(std::uint32_t width, std::uint32_t height, Paint paint) {
  const auto shapes = flatShapes(width, height);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    for (std::uint32_t y = s.y0; y < s.y1; ++y) {
      for (std::uint32_t x = s.x0; x < s.x1; ++x) {
        if (inside(s, x, y)) {
          paint(x, y, s);
        }
      }
    }
  }
}

void fillNoise(std::vector<std::uint8_t>& bytes, std::uint64_t seed) {
  std::uint64_t state = mix(seed);
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    state = mix(state);
    for (int b = 0; b < 8; ++b) {
      bytes[i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(state >> (8 * b));
    }
  }
  for (state = mix(state); i < bytes.size(); ++i, state >>= 8) {
    bytes[i] = static_cast<std::uint8_t>(state);
  }
}

// A warm-to-cool ramp of 256 colours: what a photograph quantised to an
// adaptive palette roughly looks like, ordered by brightness.
std::vector<std::uint8_t> rampPalette() {
  std::vector<std::uint8_t> p(768);
  for (int i = 0; i < 256; ++i) {
    p[3 * static_cast<std::size_t>(i)] = clampByte(i + 20 - (i * i) / 900);
    p[3 * static_cast<std::size_t>(i) + 1] = clampByte(i);
    p[3 * static_cast<std::size_t>(i) + 2] = clampByte(40 + (i * 3) / 4);
  }
  return p;
}

constexpr std::uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

} // namespace

const char* contentName(Content content) {
  switch (content) {
  case Content::natural:
    return "natural";
  case Content::flat:
    return "flat";
  case Content::noise:
    return "noise";
  }
  return "?";
}

Picture makeDirect(Content content, std::uint32_t width, std::uint32_t height) {
  Picture pic;
  pic.width = width;
  pic.height = height;
  pic.bitsPerPixel = 24;
  pic.rowBytes = 3 * width;
  pic.rows.resize(static_cast<std::size_t>(pic.rowBytes) * height);
  switch (content) {
  case Content::natural: {
    const NaturalField field(width, height);
    std::uint8_t* p = pic.rows.data();
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        // Blue, green, red: the field's channels are red, green, blue.
        *p++ = field.sample(x, y, 2);
        *p++ = field.sample(x, y, 1);
        *p++ = field.sample(x, y, 0);
      }
    }
    break;
  }
  case Content::flat: {
    for (std::size_t i = 0; i < pic.rows.size(); i += 3) {
      pic.rows[i] = 0xE8;
      pic.rows[i + 1] = 0xD8;
      pic.rows[i + 2] = 0xC0;
    }
    paintShapes(width, height, [&](std::uint32_t x, std::uint32_t y, const Shape& s) {
      std::uint8_t* px = pic.rows.data() + static_cast<std::size_t>(y) * pic.rowBytes + 3u * x;
      px[0] = s.colour[2];
      px[1] = s.colour[1];
      px[2] = s.colour[0];
    });
    break;
  }
  case Content::noise:
    fillNoise(pic.rows, 24);
    break;
  }
  return pic;
}

Picture makeIndexed(Content content, std::uint32_t width, std::uint32_t height) {
  Picture pic;
  pic.width = width;
  pic.height = height;
  pic.bitsPerPixel = 8;
  pic.rowBytes = width;
  pic.rows.resize(static_cast<std::size_t>(width) * height);
  pic.palette = rampPalette();
  switch (content) {
  case Content::natural: {
    const NaturalField field(width, height);
    std::uint8_t* p = pic.rows.data();
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        // Brightness of the field picks the ramp entry.
        const unsigned sum =
            2u * field.sample(x, y, 0) + 5u * field.sample(x, y, 1) + field.sample(x, y, 2);
        *p++ = static_cast<std::uint8_t>(sum / 8);
      }
    }
    break;
  }
  case Content::flat:
    std::fill(pic.rows.begin(), pic.rows.end(), std::uint8_t{200});
    paintShapes(width, height, [&](std::uint32_t x, std::uint32_t y, const Shape& s) {
      pic.rows[static_cast<std::size_t>(y) * width + x] = s.colour[0];
    });
    break;
  case Content::noise:
    fillNoise(pic.rows, 8);
    break;
  }
  return pic;
}

Picture makeBilevel(Content content, std::uint32_t width, std::uint32_t height) {
  Picture pic;
  pic.width = width;
  pic.height = height;
  pic.bitsPerPixel = 1;
  pic.rowBytes = (width + 7) / 8;
  pic.rows.assign(static_cast<std::size_t>(pic.rowBytes) * height, 0);
  pic.palette.assign(768, 0);
  pic.palette[0] = pic.palette[1] = pic.palette[2] = 0xFF; // entry 0 white, entry 1 black
  auto setBlack = [&](std::uint32_t x, std::uint32_t y) {
    pic.rows[static_cast<std::size_t>(y) * pic.rowBytes + x / 8] |=
        static_cast<std::uint8_t>(0x80u >> (x % 8));
  };
  switch (content) {
  case Content::natural: {
    // A scanned halftone: the field's green channel through an 8 x 8 dither.
    const NaturalField field(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        // Scanner noise of a few levels shifts the threshold, as in a scan.
        const int jitter = static_cast<int>(pixelHash(x, y, 7) % 25) - 12;
        if (field.sample(x, y, 1) < kBayer8[y % 8][x % 8] * 4 + 2 + jitter) {
          setBlack(x, y);
        }
      }
    }
    break;
  }
  case Content::flat:
    paintShapes(width, height, [&](std::uint32_t x, std::uint32_t y, const Shape& s) {
      if (s.colour[0] & 1) {
        setBlack(x, y);
      } else {
        pic.rows[static_cast<std::size_t>(y) * pic.rowBytes + x / 8] &=
            static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
      }
    });
    break;
  case Content::noise:
    fillNoise(pic.rows, 1);
    break;
  }
  // Bits past the width in the last byte of each row stay 0 (white).
  if (width % 8 != 0) {
    const auto keep = static_cast<std::uint8_t>(0xFFu << (8 - width % 8));
    for (std::uint32_t y = 0; y < height; ++y) {
      pic.rows[static_cast<std::size_t>(y) * pic.rowBytes + pic.rowBytes - 1] &= keep;
    }
  }
  return pic;
}

std::vector<std::vector<std::uint8_t>> makeRows(Content content, std::uint32_t n,
                                                std::uint32_t count) {
  std::vector<std::vector<std::uint8_t>> rows(count, std::vector<std::uint8_t>(n));
  // Lines spread over the part below the sky, where grain and smooth parts mix.
  constexpr std::uint32_t kFieldHeight = 3000;
  const NaturalField field(content == Content::natural ? n : 1, kFieldHeight);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t>& row = rows[i];
    switch (content) {
    case Content::natural: {
      const std::uint32_t y = 900 + (i * 397) % 2000;
      for (std::uint32_t x = 0; x < n; ++x) {
        row[x] = field.sample(x, y, 0);
      }
      break;
    }
    case Content::flat: {
      // Bands of flat colour a few dozen to a few hundred bytes long.
      std::uint32_t x = 0;
      std::uint64_t r = mix(0xF1A7ull + i);
      while (x < n) {
        r = mix(r);
        const std::uint32_t len = std::min(n - x, 24u + static_cast<std::uint32_t>(r % 400));
        std::fill_n(row.begin() + x, len, static_cast<std::uint8_t>(r >> 32));
        x += len;
      }
      break;
    }
    case Content::noise:
      fillNoise(row, 0x5EED0000ull + i);
      break;
    }
  }
  return rows;
}

} // namespace bench
