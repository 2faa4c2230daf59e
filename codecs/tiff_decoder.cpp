// The libtiff side of the TIFF boundary. See tiff_decoder.h.
#include "codecs/tiff_decoder.h"
#include "codecs/tiff_platform.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Any one block libtiff asks malloc for, at most: strips and tiles of the
// pictures the plug-in reads are far smaller, and a lying header cannot
// make libtiff reserve more than this at a time.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t{256} * 1024 * 1024;

// The file as libtiff sees it: the record's data, read-only, of fixed size.
struct MemoryFile {
  const std::uint8_t* data;
  std::uint64_t bytes;
  std::uint64_t at;
  bool complained; // libtiff reported an error or a warning
};

// Reads stop at the data's end, as a file's do; seeks past it are allowed
// (libtiff then reads nothing there).
tmsize_t readFile(thandle_t handle, void* out, tmsize_t count) {
  auto* f = static_cast<MemoryFile*>(handle);
  if (count <= 0 || f->at >= f->bytes) {
    return 0;
  }
  const std::uint64_t n = std::min(static_cast<std::uint64_t>(count), f->bytes - f->at);
  std::memcpy(out, f->data + f->at, static_cast<std::size_t>(n));
  f->at += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t writeFile(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekFile(thandle_t handle, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(handle);
  std::uint64_t base = 0;
  switch (whence) {
  case SEEK_SET: base = 0; break;
  case SEEK_CUR: base = f->at; break;
  case SEEK_END: base = f->bytes; break;
  default: return static_cast<toff_t>(-1);
  }
  // Past 2^63 no offset of libtiff's is meant; (toff_t)-1 is its failure.
  if (offset > static_cast<toff_t>(std::numeric_limits<std::int64_t>::max()) - base) {
    return static_cast<toff_t>(-1);
  }
  f->at = base + offset;
  return f->at;
}

int closeFile(thandle_t) { return 0; }

toff_t sizeOfFile(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes; }

// The data as a read-only mapping, as libtiff maps files (PROT_READ): it
// never writes there, and checks each strip's and tile's place against the
// size before it takes it. libtiff 4.5.0 refuses every uncompressed tile
// of a file it reads without a mapping (it holds the tile's buffer, rounded
// up, against the tile's size).
int mapFile(thandle_t handle, void** base, toff_t* size) {
  auto* f = static_cast<MemoryFile*>(handle);
  *base = const_cast<std::uint8_t*>(f->data);
  *size = f->bytes;
  return 1;
}
void unmapFile(thandle_t, void*, toff_t) {}

// For errors and warnings alike: noted, and not passed on to libtiff's
// global handlers (which would print).
int complain(TIFF*, void* user, const char*, const char*, va_list) {
  static_cast<MemoryFile*>(user)->complained = true;
  return 1;
}

struct CloseTiff {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct FreeOptions {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// A block of the caller's memory, released when it goes.
class Held {
public:
  Held(const QtAllocator& allocator, std::size_t bytes)
      : allocator_(allocator), memory_(allocator.alloc(allocator.context, bytes)) {}
  ~Held() {
    if (memory_ != nullptr) {
      allocator_.release(allocator_.context, memory_);
    }
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  void* get() const { return memory_; }

private:
  const QtAllocator& allocator_;
  void* memory_;
};

// One component of premultiplied colour c under alpha a, over white (c
// above a only in damaged data).
std::uint8_t overWhite(std::uint32_t c, std::uint32_t a) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255u, c + 255u - a));
}

} // namespace

namespace {

// Packed RGBA pixels as triplets, alpha over white.
void overWhiteRun(const std::uint32_t* packed, std::size_t count, std::uint8_t* rgb) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t p = packed[i];
    const std::uint32_t a = TIFFGetA(p);
    rgb[3 * i] = overWhite(TIFFGetR(p), a);
    rgb[3 * i + 1] = overWhite(TIFFGetG(p), a);
    rgb[3 * i + 2] = overWhite(TIFFGetB(p), a);
  }
}

// A block of 32-bit pixels of the caller's memory.
std::uint32_t* pixelsOf(const Held& held) {
  void* p = held.get();
  return p != nullptr && reinterpret_cast<std::uintptr_t>(p) % alignof(std::uint32_t) == 0
             ? static_cast<std::uint32_t*>(p)
             : nullptr;
}

} // namespace

namespace {

bool decodeTiff(const QtSource& source, const QtRowSink& sink, const QtAllocator& allocator, const TiffMemory& memory) {
  const auto width = static_cast<std::uint32_t>(source.width);
  const auto height = static_cast<std::uint32_t>(source.height);
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > std::numeric_limits<std::size_t>::max() / 4) {
    return false;
  }

  MemoryFile file{source.data, source.bytes, 0, false};
  const std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
  if (!options) {
    return false;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), complain, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), complain, &file);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAlloc);
  const std::unique_ptr<TIFF, CloseTiff> tiff(TIFFClientOpenExt("tiff record", "r", &file, readFile, writeFile,
                                                                seekFile, closeFile, sizeOfFile, mapFile,
                                                                unmapFile, options.get()));
  if (!tiff || file.complained || memory.failed()) {
    return false;
  }
  TIFF* t = tiff.get();

  std::uint32_t tiffWidth = 0;
  std::uint32_t tiffHeight = 0;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  if (TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &tiffWidth) != 1 || TIFFGetField(t, TIFFTAG_IMAGELENGTH, &tiffHeight) != 1 ||
      tiffWidth != width || tiffHeight != height) {
    return false;
  }
  // libtiff's RGBA reader takes signed and floating-point samples for
  // unsigned ones.
  if (TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat) != 1 || sampleFormat != SAMPLEFORMAT_UINT) {
    return false;
  }
  // These compressions alone, on Linux too, where Debian's libtiff would
  // also take JPEG, WebP, ZSTD and more: the plug-in reads the same files
  // wherever it runs, and its libtiff is built with these only.
  std::uint16_t compression = COMPRESSION_NONE;
  if (TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression) != 1) {
    return false;
  }
  switch (compression) {
  case COMPRESSION_NONE:
  case COMPRESSION_PACKBITS:
  case COMPRESSION_LZW:
  case COMPRESSION_ADOBE_DEFLATE:
  case COMPRESSION_DEFLATE: break;
  default: return false;
  }
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  if (TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation) != 1) {
    return false;
  }

  // A strip or a row of tiles at a time, as libtiff's RGBA reader gives
  // them (each bottom row first); the whole image for a file stored in
  // another orientation, which that reader turns only as a whole. stop 1:
  // the first damaged strip or tile ends the read.
  const Held row(allocator, std::size_t{width} * 3);
  auto* rgb = static_cast<std::uint8_t*>(row.get());
  if (rgb == nullptr) {
    return false;
  }
  if (orientation == ORIENTATION_TOPLEFT && !TIFFIsTiled(t)) {
    std::uint32_t perStrip = 0;
    if (TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &perStrip) != 1 || perStrip == 0) {
      return false;
    }
    perStrip = std::min(perStrip, height);
    const Held strip(allocator, std::size_t{width} * perStrip * 4);
    std::uint32_t* packed = pixelsOf(strip);
    if (packed == nullptr) {
      return false;
    }
    for (std::uint32_t top = 0; top < height; top += perStrip) {
      const std::uint32_t rows = std::min(perStrip, height - top);
      if (TIFFReadRGBAStripExt(t, top, packed, 1) != 1 || file.complained) {
        return false;
      }
      for (std::uint32_t i = 0; i < rows; ++i) {
        overWhiteRun(packed + std::size_t{width} * (rows - 1 - i), width, rgb);
        if (!sink.rows(sink.context, rgb, static_cast<std::int32_t>(top + i), 1)) {
          return false;
        }
      }
    }
    return true;
  }
  if (orientation == ORIENTATION_TOPLEFT) {
    std::uint32_t tileWidth = 0, tileHeight = 0;
    if (TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth) != 1 || TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight) != 1 ||
        tileWidth == 0 || tileHeight == 0 || std::uint64_t{tileWidth} * tileHeight > kMaxSingleAlloc / 4) {
      return false;
    }
    const std::uint32_t bandRows = std::min(tileHeight, height);
    const Held tile(allocator, std::size_t{tileWidth} * tileHeight * 4);
    const Held band(allocator, std::size_t{width} * bandRows * 3);
    std::uint32_t* packed = pixelsOf(tile);
    auto* rows = static_cast<std::uint8_t*>(band.get());
    if (packed == nullptr || rows == nullptr) {
      return false;
    }
    for (std::uint32_t top = 0; top < height; top += tileHeight) {
      const std::uint32_t count = std::min(tileHeight, height - top);
      for (std::uint32_t left = 0; left < width; left += tileWidth) {
        // A tile at the edges comes as a whole tile, its pixels at its top
        // left (the raster's bottom rows).
        if (TIFFReadRGBATileExt(t, left, top, packed, 1) != 1 || file.complained) {
          return false;
        }
        const std::uint32_t across = std::min(tileWidth, width - left);
        for (std::uint32_t i = 0; i < count; ++i) {
          overWhiteRun(packed + std::size_t{tileWidth} * (tileHeight - 1 - i), across,
                       rows + (std::size_t{width} * i + left) * 3);
        }
      }
      if (!sink.rows(sink.context, rows, static_cast<std::int32_t>(top), static_cast<std::int32_t>(count))) {
        return false;
      }
    }
    return true;
  }
  const Held whole(allocator, static_cast<std::size_t>(pixels) * 4);
  std::uint32_t* packed = pixelsOf(whole);
  if (packed == nullptr || TIFFReadRGBAImageOriented(t, width, height, packed, ORIENTATION_TOPLEFT, 1) != 1 ||
      file.complained) {
    return false;
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    overWhiteRun(packed + std::size_t{width} * y, width, rgb);
    if (!sink.rows(sink.context, rgb, static_cast<std::int32_t>(y), 1)) {
      return false;
    }
  }
  return true;
}

} // namespace

bool qtDecodeTiff(const QtSource& source, const QtRowSink& sink, const QtAllocator& allocator) {
  if (source.data == nullptr || source.width <= 0 || source.height <= 0) {
    return false;
  }
  // libtiff has freed all it holds when decodeTiff returns.
  const TiffMemory memory(allocator);
  return decodeTiff(source, sink, allocator, memory) && !memory.failed();
}
