// The QuickTime decoders on any data: a codec, a size, a depth and a
// window from the front of the input, the rest its compressed data (copied
// to a block of exactly its size), decoded into a raster of exactly the
// size the description gives, with a colour table from the input when it
// asks for one, and again into a raster of exactly the window. Nothing may
// be read or written outside the blocks; libpng's and libtiff's memory goes
// back whatever the outcome; the window's decode succeeds exactly when the
// whole one does, with the whole one's pixels.
#include "codecs/qt_decode.h"
#include "codecs/registry.h"
#include "fuzz/fuzz_support.h"

namespace {

std::int64_t live = 0;

void* allocate(void*, std::size_t bytes) {
  void* p = std::malloc(bytes);
  live += p != nullptr ? 1 : 0;
  return p;
}

void release(void*, void* memory) {
  live -= 1;
  std::free(memory);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vexlor::fuzz::Block;
  vexlor::fuzz::Options o(data, size);
  constexpr std::size_t kOptions = 9;
  static constexpr std::uint16_t kDepths[] = {1, 2, 4, 8, 16, 24, 32, 33, 34, 36, 40};
  // Every codec but JPEG, which codecs/ leaves to its caller, by its place
  // after it: the seeds name their codecs so.
  static_assert(kQtCodecs[0].decoding == QtDecoding::jpeg);
  const QtCodec& row = kQtCodecs[1 + o.u8() % (std::size(kQtCodecs) - 1)];
  const std::uint32_t codec = row.cType;
  const std::int32_t width = 1 + o.u8() % 48;
  const std::int32_t height = 1 + o.u8() % 48;
  const std::uint16_t depth = kDepths[o.u8() % std::size(kDepths)];
  const std::uint8_t tableEntries = o.u8(); // 0: no table of the description's
  const std::int32_t left = o.u8() % (width + 1);
  const std::int32_t top = o.u8() % (height + 1);
  const std::int32_t right = left + o.u8() % (width - left + 1);
  const std::int32_t bottom = top + o.u8() % (height - top + 1);
  const std::size_t rest = size > kOptions ? size - kOptions : 0;
  const std::size_t tableBytes = tableEntries == 0 ? 0 : std::min<std::size_t>(rest, 8 + 8 * std::size_t{tableEntries});
  Block table(tableBytes);
  if (tableBytes != 0) {
    std::memcpy(table.data(), data + kOptions, tableBytes);
  }
  Block bytes(rest - tableBytes);
  if (rest > tableBytes) {
    std::memcpy(bytes.data(), data + kOptions + tableBytes, rest - tableBytes);
  }
  Block rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  QtSource source{};
  source.data = bytes.data();
  source.bytes = static_cast<std::uint32_t>(rest - tableBytes);
  source.width = width;
  source.height = height;
  source.depth = depth;
  source.colourTable = tableBytes != 0 ? table.data() : nullptr;
  source.colourTableBytes = static_cast<std::uint32_t>(tableBytes);
  QtRaster raster{rgb.data(), width, height};
  QtPalette palette{};
  const bool known = qtPaletteOf(codec, source, &palette);
  const bool decoded = qtDecode(codec, source, raster, {allocate, release, nullptr});
  FUZZ_CHECK(live == 0);
  // The window alone: what is not drawn reads as the blocks' fill.
  const auto across = static_cast<std::size_t>(right - left);
  Block part(across * static_cast<std::size_t>(bottom - top) * 3);
  QtRaster window{part.data(), width, height, left, top, right, bottom, {0xCD, 0xCD, 0xCD}};
  FUZZ_CHECK(qtDecode(codec, source, window, {allocate, release, nullptr}) == decoded);
  FUZZ_CHECK(live == 0);
  for (std::int32_t y = top; decoded && y < bottom; ++y) {
    const std::size_t from = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(left)) * 3;
    FUZZ_CHECK(std::memcmp(part.data() + static_cast<std::size_t>(y - top) * across * 3, rgb.data() + from,
                           across * 3) == 0);
  }
  // A PNG's or TIFF's colours, known from its header, are those the decoder
  // gives every pixel: the header call gives them to the host as the
  // picture's palette.
  if (known && decoded && row.headerPalette != nullptr) {
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
      bool found = false;
      for (std::uint32_t e = 0; e < 256 && !found; ++e) {
        found = std::memcmp(palette.rgb[e], rgb.data() + i, 3) == 0;
      }
      FUZZ_CHECK(found);
    }
  }
  return 0;
}
