#include "tools/pictconv/demo.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/pictconv/bmp.h"
#include "tools/pictconv/convert.h"
#include "tools/pictconv/files.h"
#include "tools/pictconv/png_io.h"
#include "tools/pictconv/progress.h"

namespace pictconv {
namespace fs = std::filesystem;

namespace {

// Fully saturated hue h in 0..1535 (six ramps of 256), scaled by value in 0..255.
Rgb hue(int h, int value) {
  const int ramp = h / 256;
  const int up = h % 256;
  const int down = 255 - up;
  int r = 0, g = 0, b = 0;
  switch (ramp) {
  case 0:
    r = 255, g = up;
    break;
  case 1:
    r = down, g = 255;
    break;
  case 2:
    g = 255, b = up;
    break;
  case 3:
    g = down, b = 255;
    break;
  case 4:
    r = up, b = 255;
    break;
  default:
    r = 255, b = down;
    break;
  }
  auto scale = [value](int c) { return std::uint8_t(c * value / 255); };
  return Rgb{scale(r), scale(g), scale(b)};
}

Raster colourChart() {
  Raster r;
  r.width = 240;
  r.height = 160;
  r.sourceBits = 24;
  r.pixels.resize(3 * std::size_t(r.width) * std::size_t(r.height));
  static const Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                               {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const Rgb c = y < 120 ? hue(x * 1536 / r.width, 255 - y * 2) : kBars[x * 8 / r.width];
      std::uint8_t *p =
          r.pixels.data() + 3 * (std::size_t(y) * std::size_t(r.width) + std::size_t(x));
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  }
  return r;
}

Raster paletteChart() {
  Raster r;
  r.width = 163; // not a multiple of 4: the rows carry padding
  r.height = 160;
  r.sourceBits = 8;
  r.indexed = true;
  // A 6 × 6 × 6 colour cube and a ramp of 40 greys: 256 distinct colours.
  for (int i = 0; i < 216; ++i) {
    r.palette.push_back(
        Rgb{std::uint8_t(i / 36 * 51), std::uint8_t(i / 6 % 6 * 51), std::uint8_t(i % 6 * 51)});
  }
  for (int i = 0; i < 40; ++i) {
    const auto v = std::uint8_t(4 + i * 6); // none of them a grey of the cube
    r.palette.push_back(Rgb{v, v, v});
  }
  r.pixels.resize(std::size_t(r.width) * std::size_t(r.height));
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const int cell = (y / 10) * 16 + std::min(x / 10, 15);
      r.pixels[std::size_t(y) * std::size_t(r.width) + std::size_t(x)] = std::uint8_t(cell);
    }
  }
  return r;
}

Raster bilevelPattern() {
  Raster r;
  r.width = 150; // rows of 19 bytes: a part-filled last byte
  r.height = 100;
  r.sourceBits = 1;
  r.indexed = true;
  r.palette = {{255, 255, 255}, {0, 0, 0}};
  r.pixels.resize(std::size_t(r.width) * std::size_t(r.height));
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const int dx = x - 75;
      const int dy = y - 50;
      const bool ring = int(std::sqrt(double(dx * dx + dy * dy))) / 8 % 2 == 0;
      const bool check = ((x / 10) + (y / 10)) % 2 == 0;
      r.pixels[std::size_t(y) * std::size_t(r.width) + std::size_t(x)] =
          std::uint8_t(ring != check ? 1 : 0);
    }
  }
  return r;
}

std::string readBack(const std::string &path, Format format, Raster &raster) {
  std::string error;
  if (format == Format::png) {
    PngInfo info;
    std::optional<Raster> png = readPng(path, info, false, error);
    if (png) {
      raster = std::move(*png);
    }
    return error;
  }
  std::vector<std::uint8_t> file;
  if (!readWhole(path, file, error)) {
    return error;
  }
  const std::optional<BmpInfo> info = parseBmp(file, file.size(), error);
  if (info) {
    if (std::optional<Raster> decoded = decodeBmp(*info, file, Rgb{255, 255, 255}, error)) {
      raster = std::move(*decoded);
    }
  }
  return error;
}

} // namespace

std::vector<DemoSample> demoSamples() {
  return {
      {"chart", "direct colour chart", Depth::direct, colourChart()},
      {"palette", "256-colour palette picture", Depth::indexed, paletteChart()},
      {"bilevel", "bilevel pattern", Depth::bilevel, bilevelPattern()},
  };
}

int runDemo(const vexlor::FioExports &fio, const std::string &dir, bool showProgress) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "pictconv: %s: output: cannot create the directory: %s\n", dir.c_str(),
                 ec.message().c_str());
    return 1;
  }
  const ConvertOptions options{std::nullopt, showProgress};
  int status = 0;
  for (const DemoSample &sample : demoSamples()) {
    const std::string base = (fs::path(dir) / sample.name).string();
    const std::string pict = base + ".pct";
    std::vector<Format> outputs = {Format::bmp};
    if (pngSupported()) {
      outputs.insert(outputs.begin(), Format::png);
    }
    Status step = saveRasterAsPict(fio, sample.raster, sample.depth, pict, options);
    std::string names;
    std::string mismatch;
    for (Format format : outputs) {
      if (!step.good()) {
        break;
      }
      const std::string out = base + "." + extensionFor(format);
      step = convertFile(fio, pict, out, format, options);
      if (!step.good()) {
        break;
      }
      Raster back;
      std::string error = readBack(out, format, back);
      if (!error.empty()) {
        step = Status::failure("output", out + " cannot be read back: " + error);
        break;
      }
      if (const std::string diff = firstDifference(sample.raster, back);
          !diff.empty() && mismatch.empty()) {
        mismatch = out + " differs at " + diff;
      }
      names += (names.empty() ? "" : ", ") + out;
    }
    if (step.code == Status::stopped) {
      return kExitStopped;
    }
    if (!step.good()) {
      std::fprintf(stderr, "pictconv: %s: %s: %s\n", pict.c_str(), step.stage.c_str(),
                   step.message.c_str());
      status = 1;
      continue;
    }
    const auto bytes = fs::file_size(pict, ec);
    std::printf("%s, %d x %d: %s (%llu bytes) -> %s: %s\n", sample.title.c_str(),
                sample.raster.width, sample.raster.height, pict.c_str(),
                static_cast<unsigned long long>(bytes), names.c_str(),
                mismatch.empty() ? "pixels match" : ("PIXELS DIFFER, " + mismatch).c_str());
    std::fflush(stdout);
    if (!mismatch.empty()) {
      status = 1;
    }
  }
  return status;
}

} // namespace pictconv
