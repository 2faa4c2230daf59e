// The colours a QuickTime record's pixels can take, known before any pixel
// is decoded: what the header call gives a host as an indexed picture's
// palette. For PNG and TIFF data they come from the file's own header
// (its palette, or its grey levels) and are made exactly as the decoders
// make their colours, so that every decoded pixel is one of them.
#include <cstring>

#include "codecs/qt_decode.h"
#include "codecs/registry.h"
#include "pict/bytes.h"

namespace {

// A grey ramp of `levels` levels, from black up (or from white down).
void greyRamp(QtPalette* palette, std::uint32_t levels, bool whiteFirst) {
  const std::uint32_t range = levels - 1;
  for (std::uint32_t x = 0; x < levels; ++x) {
    const std::uint32_t v = (whiteFirst ? range - x : x) * 255 / range;
    std::memset(palette->rgb[x], static_cast<int>(v), 3);
  }
  palette->entries = levels;
}

} // namespace

// A PNG's colours, from its IHDR, PLTE and tRNS, all before its first IDAT.
// The decoder expands every form to 8-bit RGBA (16-bit samples to their
// high byte, grey levels of 1, 2 and 4 bits by replication: level x of n
// is x * 255 / (2^n - 1)) and puts alpha over white: a grey stays a grey,
// and a palette entry becomes that entry over white.
bool qtPngPalette(const QtSource& source, QtPalette* palette) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const std::uint8_t* d = source.data;
  const std::uint32_t bytes = source.bytes;
  if (bytes < 8 + 25 || std::memcmp(d, kSignature, 8) != 0 || pictReadBE32(d + 8) != 13 ||
      std::memcmp(d + 12, "IHDR", 4) != 0) {
    return false;
  }
  const std::uint32_t bits = d[24];
  const std::uint32_t colourType = d[25];
  std::uint8_t alpha[256];
  std::memset(alpha, 255, sizeof alpha);
  std::uint32_t paletteEntries = 0;
  std::uint32_t at = 8 + 25;
  for (;;) {
    // Each chunk, with its CRC, whole in the bytes at hand.
    if (bytes - at < 12) {
      return false;
    }
    const std::uint32_t length = pictReadBE32(d + at);
    if (length > bytes - at - 12) {
      return false;
    }
    const std::uint8_t* type = d + at + 4;
    const std::uint8_t* body = d + at + 8;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    if (std::memcmp(type, "PLTE", 4) == 0 && colourType == 3) {
      if (length % 3 != 0 || length == 0 || length > 3 * 256) {
        return false;
      }
      paletteEntries = length / 3;
      std::memcpy(palette->rgb, body, length);
    } else if (std::memcmp(type, "tRNS", 4) == 0 && colourType == 3) {
      std::memcpy(alpha, body, length < 256 ? length : 256);
    }
    at += 12 + length;
  }
  switch (colourType) {
  case 0: // grey; a transparent level comes out white, the ramp's top
    if (bits == 1 || bits == 2 || bits == 4) {
      greyRamp(palette, 1u << bits, false);
      return true;
    }
    [[fallthrough]];
  case 4: // grey and alpha: any grey
    if (bits != 8 && bits != 16) {
      return false;
    }
    greyRamp(palette, 256, false);
    return true;
  case 3:
    if (paletteEntries == 0 || bits > 8 || paletteEntries > (1u << bits)) {
      return false;
    }
    for (std::uint32_t i = 0; i < paletteEntries; ++i) {
      for (auto& c : palette->rgb[i]) {
        c = static_cast<std::uint8_t>((c * std::uint32_t{alpha[i]} + 255u * (255u - alpha[i]) + 127u) / 255u);
      }
    }
    palette->entries = paletteEntries;
    return true;
  default: return false;
  }
}

// A TIFF's colours, from its first directory and ColorMap, where the bytes
// at hand hold them. One sample a pixel alone: libtiff's RGBA reader maps
// a grey level x of n bits to x * 255 / (2^n - 1) (16 bits as 8), white
// first for MinIsWhite, and takes a ColorMap's 16-bit values by their high
// byte.
bool qtTiffPalette(const QtSource& source, QtPalette* palette) {
  const std::uint8_t* d = source.data;
  const std::uint64_t bytes = source.bytes;
  if (bytes < 8 || !((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M'))) {
    return false;
  }
  const bool little = d[0] == 'I';
  const auto u16 = [&](std::uint64_t at) {
    return little ? static_cast<std::uint32_t>(d[at] | d[at + 1] << 8) : std::uint32_t{pictReadBE16(d + at)};
  };
  const auto u32 = [&](std::uint64_t at) {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) {
    return false;
  }
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > bytes || ifd + 2 + 12 * std::uint64_t{u16(ifd)} + 4 > bytes) {
    return false;
  }
  std::uint32_t bits = 1, samples = 1, photometric = 0xFFFF, mapCount = 0;
  std::uint64_t mapAt = 0;
  bool extra = false;
  for (std::uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    const std::uint64_t e = ifd + 2 + 12 * std::uint64_t{i};
    const std::uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    // A single SHORT or LONG, held in the entry.
    const auto value = [&]() -> std::uint32_t {
      return count != 1 ? 0xFFFFFFFF : type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : 0xFFFFFFFF;
    };
    switch (tag) {
    case 258: bits = value(); break;
    case 262: photometric = value(); break;
    case 277: samples = value(); break;
    case 320:
      if (type != 3) {
        return false;
      }
      mapCount = count;
      mapAt = u32(e + 8);
      break;
    case 338: extra = true; break;
    default: break;
    }
  }
  if (samples != 1 || extra) {
    return false;
  }
  const bool sampleBits = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  switch (photometric) {
  case 0: // MinIsWhite
  case 1: // MinIsBlack
    if (!sampleBits && bits != 16) {
      return false;
    }
    greyRamp(palette, bits == 16 ? 256 : 1u << bits, photometric == 0);
    return true;
  case 3: {
    if (!sampleBits || mapCount != 3u << bits || mapAt + 2 * std::uint64_t{mapCount} > bytes) {
      return false;
    }
    const std::uint32_t entries = 1u << bits;
    bool wide = false;
    for (std::uint32_t k = 0; k < mapCount; ++k) {
      wide = wide || u16(mapAt + 2 * k) >= 256;
    }
    // libtiff takes a map of values below 256 for an old 8-bit one, with a
    // warning, which fails the decode.
    if (!wide) {
      return false;
    }
    for (std::uint32_t x = 0; x < entries; ++x) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        palette->rgb[x][c] = static_cast<std::uint8_t>(u16(mapAt + 2 * (c * entries + x)) >> 8);
      }
    }
    palette->entries = entries;
    return true;
  }
  default: return false;
  }
}

namespace {

// The description's table or the standard Mac one, at the depths whose
// pixels are indices into it.
bool tablePalette(std::uint64_t depths, const QtSource& source, QtPalette* palette) {
  const std::uint16_t depth = source.depth;
  if (depth >= 64 || (depths >> depth & 1) == 0) {
    return false;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    qtColourOf(source, i, palette->rgb[i]);
  }
  palette->entries = 1u << (depth > 32 ? depth - 32u : depth);
  return true;
}

} // namespace

bool qtPaletteOf(std::uint32_t codec, const QtSource& source, QtPalette* palette) {
  *palette = QtPalette{};
  const QtCodec* c = qtCodecOf(codec);
  if (c == nullptr) {
    return false;
  }
  if (c->headerPalette != nullptr) {
    return source.data != nullptr && c->headerPalette(source, palette);
  }
  return tablePalette(c->tableDepths, source, palette);
}

bool qtPaletteBlackAndWhite(const QtPalette& palette) {
  if (palette.entries == 0 || palette.entries > 2) {
    return false;
  }
  for (std::uint32_t i = 0; i < palette.entries; ++i) {
    const std::uint8_t* c = palette.rgb[i];
    const bool black = c[0] == 0 && c[1] == 0 && c[2] == 0;
    const bool white = c[0] == 255 && c[1] == 255 && c[2] == 255;
    if (!black && !white) {
      return false;
    }
  }
  return true;
}
