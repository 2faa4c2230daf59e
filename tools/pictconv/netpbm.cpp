#include "tools/pictconv/netpbm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/pictconv/colour.h"

namespace pictconv {
namespace {

bool isSpace(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads header fields and plain samples: skips white space and comments,
// then takes one decimal number.
struct Tokens {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;

  void skip() {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') {
          ++at;
        }
      } else if (isSpace(bytes[at])) {
        ++at;
      } else {
        return;
      }
    }
  }
  // At most digits digits: plain PBM samples are single digits that may
  // stand without white space between them.
  bool number(std::uint32_t &value, std::size_t digits = 10) {
    skip();
    std::uint64_t v = 0;
    std::size_t n = 0;
    while (at < bytes.size() && n < digits && bytes[at] >= '0' && bytes[at] <= '9') {
      v = v * 10 + (bytes[at] - '0');
      if (v > 0xFFFFFFFFu) {
        return false;
      }
      ++at, ++n;
    }
    value = std::uint32_t(v);
    return n > 0;
  }
};

// A sample of range maxval to 8 bits, the way pnmtopng and a PNG reader
// would take it.
std::uint8_t scaleSample(std::uint32_t v, std::uint32_t maxval) {
  if (maxval == 255) {
    return std::uint8_t(v);
  }
  if (maxval < 256) {
    return std::uint8_t((v * 255 + maxval / 2) / maxval);
  }
  return reduce16(std::uint32_t((std::uint64_t(v) * 65535 + maxval / 2) / maxval));
}

} // namespace

const char *NetpbmInfo::name() const {
  return magic == '1' || magic == '4' ? "PBM" : magic == '2' || magic == '5' ? "PGM" : "PPM";
}

int NetpbmInfo::bitsPerPixel() const {
  if (magic == '1' || magic == '4') {
    return 1;
  }
  const int sample = maxval > 255 ? 16 : 8;
  return magic == '3' || magic == '6' ? 3 * sample : sample;
}

int NetpbmInfo::sourceBits() const {
  return magic == '1' || magic == '4' ? 1 : magic == '2' || magic == '5' ? 8 : 24;
}

std::size_t NetpbmInfo::rowBytes() const {
  const auto w = std::size_t(width);
  return sourceBits() == 1 ? (w + 7) / 8 : w * std::size_t(bitsPerPixel() / 8);
}

bool looksLikeNetpbm(std::span<const std::uint8_t> head) {
  return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
         (isSpace(head[2]) || head[2] == '#');
}

std::optional<NetpbmInfo> parseNetpbm(std::span<const std::uint8_t> head, std::string &error) {
  if (!looksLikeNetpbm(head)) {
    error = "not a netpbm file";
    return std::nullopt;
  }
  NetpbmInfo info;
  info.magic = char(head[1]);
  Tokens t{head, 2};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t maxval = 1;
  const bool bilevel = info.magic == '1' || info.magic == '4';
  if (!t.number(width) || !t.number(height) || (!bilevel && !t.number(maxval))) {
    error = std::string(info.name()) + " header is damaged or cut short";
    return std::nullopt;
  }
  if (width == 0 || height == 0) {
    error = std::string(info.name()) + " has no pixels (" + std::to_string(width) + " x " +
            std::to_string(height) + ")";
    return std::nullopt;
  }
  if (width > std::uint32_t(kMaxSide) || height > std::uint32_t(kMaxSide)) {
    error = std::string(info.name()) + " of " + std::to_string(width) + " x " +
            std::to_string(height) + " is larger than a PICT holds";
    return std::nullopt;
  }
  if (maxval == 0 || maxval > 65535) {
    error =
        std::string(info.name()) + " maxval " + std::to_string(maxval) + " is outside 1 to 65535";
    return std::nullopt;
  }
  // The raw forms have exactly one white space character before the samples.
  if (info.magic >= '4') {
    if (t.at >= head.size() || !isSpace(head[t.at])) {
      error = std::string(info.name()) + " header is damaged or cut short";
      return std::nullopt;
    }
    ++t.at;
  }
  info.width = int(width);
  info.height = int(height);
  info.maxval = int(maxval);
  info.dataAt = t.at;
  return info;
}

std::optional<Raster> readNetpbm(std::span<const std::uint8_t> file, std::string &error) {
  const std::optional<NetpbmInfo> parsed = parseNetpbm(file, error);
  if (!parsed) {
    return std::nullopt;
  }
  const NetpbmInfo &info = *parsed;
  const std::string name = info.name();
  const auto w = std::size_t(info.width);
  const auto h = std::size_t(info.height);
  const auto maxval = std::uint32_t(info.maxval);
  const int channels = info.magic == '3' || info.magic == '6' ? 3 : 1;
  const bool bilevel = info.magic == '1' || info.magic == '4';
  const bool plain = info.magic <= '3';

  Raster raster;
  raster.width = info.width;
  raster.height = info.height;
  raster.sourceBits = info.sourceBits();
  raster.indexed = channels == 1;
  if (bilevel) {
    raster.palette = {{255, 255, 255}, {0, 0, 0}};
  } else if (raster.indexed) {
    for (int v = 0; v < 256; ++v) {
      raster.palette.push_back(Rgb{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)});
    }
  }
  const std::size_t samples = w * h * std::size_t(channels);
  raster.pixels.resize(samples);

  std::size_t end = info.dataAt;
  if (plain) {
    Tokens t{file, info.dataAt};
    for (std::size_t i = 0; i < samples; ++i) {
      std::uint32_t v = 0;
      if (!t.number(v, bilevel ? 1 : 10)) {
        error = name + " samples end after " + std::to_string(i) + " of " + std::to_string(samples);
        return std::nullopt;
      }
      if (v > maxval) {
        error =
            name + " sample " + std::to_string(v) + " is above maxval " + std::to_string(maxval);
        return std::nullopt;
      }
      raster.pixels[i] = bilevel ? std::uint8_t(v) : scaleSample(v, maxval);
    }
    t.skip();
    end = t.at;
  } else {
    const std::size_t sampleBytes = maxval > 255 ? 2 : 1;
    const std::size_t rowBytes = info.rowBytes();
    // Sides are at most 32767 and there are 6 bytes a pixel at most: no wrap.
    const std::size_t bytes = rowBytes * h;
    if (file.size() - info.dataAt < bytes) {
      error = name + " samples are cut short: " + std::to_string(file.size() - info.dataAt) +
              " bytes of " + std::to_string(bytes);
      return std::nullopt;
    }
    const std::uint8_t *in = file.data() + info.dataAt;
    for (std::size_t y = 0; y < h; ++y) {
      const std::uint8_t *row = in + y * rowBytes;
      std::uint8_t *out = raster.pixels.data() + y * w * std::size_t(channels);
      if (bilevel) {
        for (std::size_t x = 0; x < w; ++x) {
          out[x] = (row[x / 8] >> (7 - x % 8)) & 1;
        }
        continue;
      }
      for (std::size_t i = 0; i < w * std::size_t(channels); ++i) {
        const std::uint32_t v =
            sampleBytes == 2 ? std::uint32_t(row[2 * i]) << 8 | row[2 * i + 1] : row[i];
        if (v > maxval) {
          error =
              name + " sample " + std::to_string(v) + " is above maxval " + std::to_string(maxval);
          return std::nullopt;
        }
        out[i] = scaleSample(v, maxval);
      }
    }
    end = info.dataAt + bytes;
    while (end < file.size() && isSpace(file[end])) {
      ++end;
    }
  }
  if (end < file.size()) {
    error =
        looksLikeNetpbm(file.subspan(end))
            ? name + " file holds more than one picture; pictconv takes one per file"
            : name + " file has " + std::to_string(file.size() - end) + " bytes after its picture";
    return std::nullopt;
  }
  return raster;
}

bool writeNetpbm(const std::string &path, const Raster &raster, NetpbmKind kind,
                 std::string &error) {
  const bool pbm = kind == NetpbmKind::pbm;
  const bool pgm = kind == NetpbmKind::pgm;
  const auto w = std::size_t(raster.width);
  const auto h = std::size_t(raster.height);
  const std::string header = std::string(pbm ? "P4\n" : pgm ? "P5\n" : "P6\n") +
                             std::to_string(w) + " " + std::to_string(h) + "\n" +
                             (pbm ? "" : "255\n");
  const std::size_t rowBytes = pbm ? (w + 7) / 8 : pgm ? w : 3 * w;
  std::vector<std::uint8_t> data(header.begin(), header.end());
  data.resize(header.size() + rowBytes * h, 0);
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t *row = data.data() + header.size() + y * rowBytes;
    for (std::size_t x = 0; x < w; ++x) {
      const Rgb c = raster.at(int(x), int(y));
      if (kind == NetpbmKind::ppm) {
        row[3 * x] = c.r, row[3 * x + 1] = c.g, row[3 * x + 2] = c.b;
        continue;
      }
      if (pgm) {
        if (c.r != c.g || c.g != c.b) {
          error = "a PGM holds greys only, and the picture has other colours; write a .ppm";
          return false;
        }
        row[x] = c.r;
        continue;
      }
      const bool black = c == Rgb{0, 0, 0};
      if (!black && !(c == Rgb{255, 255, 255})) {
        error = "a PBM holds black and white only, and the picture has other colours; write a "
                ".ppm";
        return false;
      }
      if (black) {
        row[x / 8] = std::uint8_t(row[x / 8] | (0x80u >> (x % 8)));
      }
    }
  }
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create: " + std::string(std::strerror(errno));
    return false;
  }
  // A short write may leave errno as it was; the next one, if any, says why.
  errno = 0;
  std::size_t done = 0;
  while (done < data.size()) {
    const std::size_t put = std::fwrite(data.data() + done, 1, data.size() - done, file);
    if (put == 0) {
      break;
    }
    done += put;
  }
  const bool written = done == data.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write: " + std::string(std::strerror(errno));
    return false;
  }
  return true;
}

} // namespace pictconv
