#include "tools/pictconv/png_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/pictconv/colour.h"

#if defined(PICTCONV_HAVE_PNG)
#include <png.h>
#include <zlib.h>
#endif

namespace pictconv {

bool looksLikePng(std::span<const std::uint8_t> head) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return head.size() >= 8 && std::memcmp(head.data(), kSignature, 8) == 0;
}

#if defined(PICTCONV_HAVE_PNG)

namespace {

// libpng reports errors by longjmp. The functions that call setjmp keep only
// trivially destructible locals, and everything they fill lives in the
// caller's records, so the jump skips no destructor and leaves nothing
// indeterminate that is read afterwards.
struct PngError {
  char text[200] = {};
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto *error = static_cast<PngError *>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s",
                message != nullptr ? message : "libpng error");
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

struct PngRead {
  Rgb background = kWhite;
  PngInfo info;
  Raster raster;
  std::vector<std::uint8_t> rgba; // direct colour as libpng hands it, before compositing
  std::vector<png_bytep> rows;
  PngError error;
  bool tooLarge = false;
};

bool readPngFile(std::FILE *file, bool headerOnly, PngRead &out) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &out.error, onPngError, onPngWarning);
  if (png == nullptr) {
    std::snprintf(out.error.text, sizeof out.error.text, "libpng cannot start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(out.error.text, sizeof out.error.text, "libpng cannot start");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colourType = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
  out.info.width = int(width); // libpng refuses anything above 2^31 - 1
  out.info.height = int(height);
  out.info.bitDepth = depth;
  out.info.bitsPerPixel = depth * png_get_channels(png, info);
  out.info.palette = colourType == PNG_COLOR_TYPE_PALETTE;
  out.info.colour = (colourType & PNG_COLOR_MASK_COLOR) != 0;
  out.info.rowBytes = png_get_rowbytes(png, info);
  png_colorp plte = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &plte, &entries) != 0) {
    out.info.paletteSize = entries;
  }
  png_uint_32 xRes = 0;
  png_uint_32 yRes = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xRes, &yRes, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    out.info.xDpi = dpiFromPixelsPerMetre(std::int64_t(xRes));
    out.info.yDpi = dpiFromPixelsPerMetre(std::int64_t(yRes));
  }
  if (headerOnly) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  if (width > png_uint_32(kMaxSide) || height > png_uint_32(kMaxSide)) {
    out.tooLarge = true;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }

  Raster &raster = out.raster;
  raster.width = int(width);
  raster.height = int(height);
  raster.sourceBits = out.info.bitsPerPixel;
  raster.xDpi = out.info.xDpi;
  raster.yDpi = out.info.yDpi;
  png_bytep trans = nullptr;
  int transCount = 0;
  png_color_16p transColour = nullptr;
  const bool hasTrns = png_get_tRNS(png, info, &trans, &transCount, &transColour) != 0;
  const bool grey = colourType == PNG_COLOR_TYPE_GRAY && depth <= 8;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    // Transparent entries are laid over the background in the palette
    // itself, so the picture stays indexed.
    raster.indexed = true;
    for (int i = 0; i < entries; ++i) {
      const png_byte alpha = hasTrns && i < transCount ? trans[i] : 255;
      raster.palette.push_back(
          composite(plte[i].red, plte[i].green, plte[i].blue, alpha, 255, out.background));
    }
  } else if (grey) {
    raster.indexed = true;
    const int levels = 1 << depth;
    for (int i = 0; i < levels; ++i) {
      const std::uint8_t v = widenComponent(std::uint32_t(i), depth);
      raster.palette.push_back(Rgb{v, v, v});
    }
    // A grey tRNS names the one level that is transparent.
    if (hasTrns && transColour != nullptr && transColour->gray < levels) {
      raster.palette[transColour->gray] = out.background;
    }
  } else {
    // Grey, RGB, with or without alpha or a transparent colour: read as
    // RGBA at the file's sample depth, then laid over the background.
    if (hasTrns) {
      png_set_tRNS_to_alpha(png);
    } else if ((colourType & PNG_COLOR_MASK_ALPHA) == 0) {
      png_set_add_alpha(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    }
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
      png_set_gray_to_rgb(png);
    }
  }
  if (depth < 8) {
    png_set_packing(png); // one byte per pixel, the index or grey level itself
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  const std::size_t sampleBytes = depth == 16 ? 2 : 1;
  const std::size_t wantBytes = std::size_t(width) * (raster.indexed ? 1 : 4 * sampleBytes);
  if (rowBytes != wantBytes) {
    std::snprintf(out.error.text, sizeof out.error.text, "unexpected PNG row layout");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  std::vector<std::uint8_t> &target = raster.indexed ? raster.pixels : out.rgba;
  target.resize(rowBytes * height);
  out.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    out.rows[y] = target.data() + std::size_t(y) * rowBytes;
  }
  png_read_image(png, out.rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct PngWrite {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 8;
  int colourType = PNG_COLOR_TYPE_RGB;
  std::vector<png_color> palette;
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  bool bgr = false; // colour rows blue first, as a DIB holds them
  png_uint_32 xPpm = 0;
  png_uint_32 yPpm = 0;
  PngError error;
};

bool writePngFile(std::FILE *file, PngWrite &in) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &in.error, onPngError, onPngWarning);
  if (png == nullptr) {
    std::snprintf(in.error.text, sizeof in.error.text, "libpng cannot start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(in.error.text, sizeof in.error.text, "libpng cannot start");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Compression is nearly all of a PNG's time. Colour and indexed rows get
  // every row filter and zlib's run-length strategy: on the natural
  // 4000 x 3000 pictures of bench/compare this is seven times faster than
  // libpng's defaults (0.44 s against 3.3 s direct colour) and gives smaller
  // files (10.5 MB against 11.0 MB direct, 3.0 against 4.6 MB indexed), and
  // flat pictures come within a fifth of their size. Bilevel rows keep the
  // default level without filters: dithered rows repeat at distances a
  // run-length coder cannot reach, and the whole file takes a few tens of
  // milliseconds.
  if (in.depth == 8) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_strategy(png, Z_RLE);
  }
  png_set_IHDR(png, info, in.width, in.height, in.depth, in.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!in.palette.empty()) {
    png_set_PLTE(png, info, in.palette.data(), int(in.palette.size()));
  }
  if (in.xPpm != 0 && in.yPpm != 0) {
    png_set_pHYs(png, info, in.xPpm, in.yPpm, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  if (in.bgr) {
    png_set_bgr(png);
  }
  png_write_image(png, in.rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Writes the PNG to a new file at path; says why in error when it cannot.
bool writeRows(const std::string &path, PngWrite &out, std::string &error) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create: " + std::string(std::strerror(errno));
    return false;
  }
  // libpng hands over a few kilobytes at a time: gather them into large
  // writes. (Given no buffer, the C library keeps its own small one.)
  std::vector<char> buffer(std::size_t{1} << 18);
  std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  const bool ok = writePngFile(file, out);
  const bool closed = std::fclose(file) == 0;
  if (!ok) {
    error = "PNG: " + std::string(out.error.text);
    return false;
  }
  if (!closed) {
    error = "cannot write: " + std::string(std::strerror(errno));
    return false;
  }
  return true;
}

} // namespace

bool pngSupported() { return true; }

std::optional<Raster> readPng(const std::string &path, PngInfo &info, bool headerOnly,
                              std::string &error, Rgb background) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  PngRead read;
  read.background = background;
  const bool ok = readPngFile(file, headerOnly, read);
  std::fclose(file);
  info = read.info;
  if (!ok) {
    error = read.tooLarge ? "PNG of " + std::to_string(read.info.width) + " x " +
                                std::to_string(read.info.height) + " is larger than a PICT holds"
                          : "PNG: " + std::string(read.error.text);
    return std::nullopt;
  }
  if (!read.rgba.empty()) {
    const bool wide = read.info.bitDepth == 16;
    const std::size_t pixels = std::size_t(read.raster.width) * std::size_t(read.raster.height);
    read.raster.pixels.resize(3 * pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      std::uint32_t v[4];
      for (std::size_t k = 0; k < 4; ++k) {
        const std::uint8_t *p = read.rgba.data() + (wide ? 8 * i + 2 * k : 4 * i + k);
        v[k] = wide ? std::uint32_t(p[0]) << 8 | p[1] : p[0];
      }
      const Rgb c = composite(v[0], v[1], v[2], v[3], wide ? 65535 : 255, background);
      read.raster.pixels[3 * i] = c.r;
      read.raster.pixels[3 * i + 1] = c.g;
      read.raster.pixels[3 * i + 2] = c.b;
    }
  }
  return std::move(read.raster);
}

bool writePng(const std::string &path, const Raster &raster, int bitsPerPixel, std::string &error) {
  PngWrite out;
  out.width = png_uint_32(raster.width);
  out.height = png_uint_32(raster.height);
  out.xPpm = png_uint_32(pixelsPerMetreFromDpi(raster.xDpi));
  out.yPpm = png_uint_32(pixelsPerMetreFromDpi(raster.yDpi));
  const auto w = std::size_t(raster.width);
  const auto h = std::size_t(raster.height);
  std::size_t rowBytes = 3 * w;
  if (bitsPerPixel == 24) {
    out.pixels.resize(rowBytes * h);
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        const Rgb c = raster.at(int(x), int(y));
        std::uint8_t *p = out.pixels.data() + y * rowBytes + 3 * x;
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      }
    }
  } else {
    const std::size_t most = bitsPerPixel == 1 ? 2 : 256;
    if (!raster.indexed || raster.palette.empty() || raster.palette.size() > most) {
      error = "PNG: no palette for a " + std::to_string(bitsPerPixel) + "-bit picture";
      return false;
    }
    out.colourType = PNG_COLOR_TYPE_PALETTE;
    out.depth = bitsPerPixel;
    for (const Rgb &c : raster.palette) {
      out.palette.push_back(png_color{c.r, c.g, c.b});
    }
    rowBytes = bitsPerPixel == 1 ? (w + 7) / 8 : w;
    out.pixels.assign(rowBytes * h, 0);
    for (std::size_t y = 0; y < h; ++y) {
      const std::uint8_t *in = raster.pixels.data() + y * w;
      std::uint8_t *row = out.pixels.data() + y * rowBytes;
      for (std::size_t x = 0; x < w; ++x) {
        // An index past the palette's end would make the file invalid.
        const std::uint8_t index = in[x] < raster.palette.size() ? in[x] : 0;
        if (bitsPerPixel == 8) {
          row[x] = index;
        } else if (index != 0) {
          row[x / 8] = std::uint8_t(row[x / 8] | (0x80u >> (x % 8)));
        }
      }
    }
  }
  out.rows.resize(h);
  for (std::size_t y = 0; y < h; ++y) {
    out.rows[y] = out.pixels.data() + y * rowBytes;
  }
  return writeRows(path, out, error);
}

bool writePngFromDib(const std::string &path, const DibView &dib, std::string &error) {
  const auto h = std::size_t(dib.height);
  if (dib.bitsPerPixel != 24 && (dib.palette.empty() || dib.palette.size() > (std::size_t{1} << dib.bitsPerPixel))) {
    error = "PNG: no palette for a " + std::to_string(dib.bitsPerPixel) + "-bit picture";
    return false;
  }
  if (dib.bits.size() < dib.stride * h) {
    error = "PNG: the bitmap is shorter than its rows";
    return false;
  }
  PngWrite out;
  out.width = png_uint_32(dib.width);
  out.height = png_uint_32(dib.height);
  out.xPpm = png_uint_32(pixelsPerMetreFromDpi(dib.xDpi));
  out.yPpm = png_uint_32(pixelsPerMetreFromDpi(dib.yDpi));
  if (dib.bitsPerPixel == 24) {
    out.bgr = true;
  } else {
    // Every index a DIB row can hold has its entry: the palette has 2^bits
    // of them, and a 1-bit DIB row is a 1-bit PNG row, bits past the width
    // included.
    out.colourType = PNG_COLOR_TYPE_PALETTE;
    out.depth = dib.bitsPerPixel;
    for (const Rgb &c : dib.palette) {
      out.palette.push_back(png_color{c.r, c.g, c.b});
    }
    out.palette.resize(std::size_t{1} << dib.bitsPerPixel, png_color{0, 0, 0});
  }
  // The bitmap is bottom-up: the PNG's first row is its last. libpng only
  // reads the rows it is given.
  out.rows.resize(h);
  for (std::size_t y = 0; y < h; ++y) {
    out.rows[y] = const_cast<png_bytep>(dib.bits.data() + (h - 1 - y) * dib.stride);
  }
  return writeRows(path, out, error);
}

#else

bool pngSupported() { return false; }

std::optional<Raster> readPng(const std::string &, PngInfo &, bool, std::string &error, Rgb) {
  error = "this build of pictconv has no PNG support";
  return std::nullopt;
}

bool writePng(const std::string &, const Raster &, int, std::string &error) {
  error = "this build of pictconv has no PNG support";
  return false;
}

bool writePngFromDib(const std::string &, const DibView &, std::string &error) {
  error = "this build of pictconv has no PNG support";
  return false;
}

#endif

} // namespace pictconv
