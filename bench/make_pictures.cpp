// Writes the comparison pictures: for each kind, the same pixels as a BMP
// (bottom-up, rows padded to 4 bytes, palette for 1 and 8 bits) and as the
// PICT this system writes, so that both converters start from identical
// files.
//
//   vexlor_bench_pictures DIR [WIDTH HEIGHT [CONTENT...]]
//
// Files: DIR/<kind>-<content>.bmp and .pct, kind direct, indexed, bilevel;
// content natural (the default), flat or noise.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/content.h"
#include "bench/memory_codec.h"

namespace {

// Low byte first, whatever the host's byte order, because BMP fields are little-endian. put32
// builds on this: 1078 (0x436) becomes 36 04 00 00.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFFu);
  put16(out, v >> 16);
}

std::vector<std::uint8_t> bmpOf(const bench::Picture& pic) {
  // Rows round up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes hold 15 bytes of pixels.
  const std::uint32_t stride = (pic.width * pic.bitsPerPixel + 31) / 32 * 4;
  const std::uint32_t colours = pic.bitsPerPixel == 24 ? 0 : (pic.bitsPerPixel == 1 ? 2 : 256);
  // File header, info header and 4 bytes per palette entry: pixels start at 54 for direct, 62 for
  // bilevel and 1078 for indexed.
  const std::uint32_t offset = 14 + 40 + 4 * colours;
  const std::uint32_t imageBytes = stride * pic.height;
  constexpr std::uint32_t kPixelsPerMetre72Dpi = 2835;
  std::vector<std::uint8_t> out;
  out.reserve(offset + imageBytes);
  out.push_back('B');
  out.push_back('M');
  put32(out, offset + imageBytes);
  put32(out, 0);
  put32(out, offset);
  put32(out, 40);
  put32(out, pic.width);
  put32(out, pic.height); // positive: bottom-up
  put16(out, 1);
  put16(out, pic.bitsPerPixel);
  put32(out, 0); // no compression
  put32(out, imageBytes);
  put32(out, kPixelsPerMetre72Dpi);
  put32(out, kPixelsPerMetre72Dpi);
  put32(out, colours);
  put32(out, 0);
  for (std::uint32_t i = 0; i < colours; ++i) {
    // The picture's palette holds red, green, blue; a BMP entry is blue, green, red and a zero
    // byte.
    out.push_back(pic.palette[3 * i + 2]);
    out.push_back(pic.palette[3 * i + 1]);
    out.push_back(pic.palette[3 * i]);
    out.push_back(0);
  }
  const std::size_t rowsAt = out.size();
  // Zero filling supplies the row padding, since the loop below copies only rowBytes of each
  // stride. This relies on rowBytes being no larger than stride.
  out.resize(rowsAt + imageBytes, 0);
  for (std::uint32_t y = 0; y < pic.height; ++y) {
    // Flips the picture: with height 3, row 0 lands at 2 * stride and row 2 at the start of the
    // pixel data.
    std::memcpy(out.data() + rowsAt + static_cast<std::size_t>(pic.height - 1 - y) * stride,
                pic.rows.data() + static_cast<std::size_t>(y) * pic.rowBytes, pic.rowBytes);
  }
  return out;
}

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one test covers both opening
  // and writing.
  return static_cast<bool>(f);
}

// Exact, case-sensitive match; out keeps its value when no name fits.
bool contentNamed(const std::string& name, bench::Content& out) {
  for (const bench::Content c : bench::kContents) {
    if (name == bench::contentName(c)) {
      out = c;
      return true;
    }
  }
  return false;
}

} // namespace

int main(int argc, char** argv) {
  // A width without a height is refused along with a missing directory.
  if (argc < 2 || argc == 3) {
    std::fprintf(stderr, "usage: %s DIR [WIDTH HEIGHT [natural|flat|noise...]]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::uint32_t width = 4000;
  std::uint32_t height = 3000;
  if (argc >= 4) {
    width = static_cast<std::uint32_t>(std::stoul(argv[2]));
    height = static_cast<std::uint32_t>(std::stoul(argv[3]));
  }
  // Within these limits the encoder's 16-bit width and height fields hold the values without
  // truncation.
  if (width == 0 || height == 0 || width > 8000 || height > 32767) {
    std::fprintf(stderr, "%s: width 1..8000 and height 1..32767\n", argv[0]);
    return 2;
  }
  std::vector<bench::Content> contents;
  // Every content name is checked before the directory is created, so a misspelt one leaves
  // nothing on disk.
  for (int i = 4; i < argc; ++i) {
    bench::Content c{};
    if (!contentNamed(argv[i], c)) {
      std::fprintf(stderr, "%s: unknown content %s\n", argv[0], argv[i]);
      return 2;
    }
    contents.push_back(c);
  }
  if (contents.empty()) {
    contents.push_back(bench::Content::natural);
  }
  std::filesystem::create_directories(dir);

  for (const bench::Content content : contents) {
    // The order must match kinds below, which names the files by index.
    const bench::Picture pictures[] = {
        bench::makeDirect(content, width, height),
        bench::makeIndexed(content, width, height),
        bench::makeBilevel(content, width, height),
    };
    const char* kinds[] = {"direct", "indexed", "bilevel"};
    for (int k = 0; k < 3; ++k) {
      const std::string stem = std::string(kinds[k]) + "-" + bench::contentName(content);
      const auto pict = bench::encodePict(pictures[k]);
      // Encoding comes before either write, so a picture the codec refuses leaves no BMP without
      // its PICT.
      if (pict.empty()) {
        std::fprintf(stderr, "%s: the codec could not encode %s\n", argv[0], stem.c_str());
        return 1;
      }
      if (!writeFile(dir / (stem + ".bmp"), bmpOf(pictures[k])) ||
          !writeFile(dir / (stem + ".pct"), pict)) {
        std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], dir.c_str());
        return 1;
      }
      std::printf("%s %ux%u %zu bytes of PICT\n", stem.c_str(), width, height, pict.size());
    }
  }
  return 0;
}
