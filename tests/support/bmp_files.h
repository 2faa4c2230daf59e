// BMP files for the pictconv suites, built byte by byte here, independently
// of the tool's own writer: any header size, compression, masks and colour
// table, with the pixel rows or run-length codes given as they stand.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/pictconv/raster.h"

namespace pictconv::testfiles {

inline void putLE(std::vector<std::uint8_t> &out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(std::uint8_t(v >> (8 * i)));
  }
}

struct BmpLayout {
  int width = 1;
  int height = 1;
  std::uint32_t headerBytes = 40; // 12 (core), 16 or 64 (OS/2), 40, 52, 56, 108, 124
  int bits = 8;
  std::uint32_t compression = 0; // 1 RLE8, 2 RLE4, 3 bitfields, 6 with alpha
  bool topDown = false;
  std::uint32_t masks[4] = {}; // red, green, blue, alpha
  std::vector<Rgb> palette = {};
  std::vector<std::uint8_t> data = {};
  std::int32_t pixelsPerMetre = 2835;
};

// File header, an info header of headerBytes (the fields past 40 bytes
// hold the masks, from 56 on the alpha mask too, from 108 on sRGB as the
// colour space, the rest zeros), the masks behind a 40-byte header with
// bitfields, the colour table, then data.
inline std::vector<std::uint8_t> bmpFile(const BmpLayout &s) {
  const bool core = s.headerBytes == 12;
  const bool bitfields = s.compression == 3 || s.compression == 6;
  const std::size_t entry = core ? 3 : 4;
  const std::uint32_t maskBytes =
      bitfields && s.headerBytes == 40 ? (s.compression == 6 ? 16 : 12) : 0;
  const auto offset = std::uint32_t(14 + s.headerBytes + maskBytes + entry * s.palette.size());
  std::vector<std::uint8_t> out = {'B', 'M'};
  putLE(out, offset + std::uint32_t(s.data.size()), 4);
  putLE(out, 0, 4);
  putLE(out, offset, 4);
  putLE(out, s.headerBytes, 4);
  if (core) {
    putLE(out, std::uint32_t(s.width), 2);
    putLE(out, std::uint32_t(s.height), 2);
  } else {
    putLE(out, std::uint32_t(s.width), 4);
    putLE(out, s.topDown ? std::uint32_t(-s.height) : std::uint32_t(s.height), 4);
  }
  putLE(out, 1, 2);
  putLE(out, std::uint32_t(s.bits), 2);
  if (s.headerBytes > 16) {
    putLE(out, s.compression, 4);
    putLE(out, std::uint32_t(s.data.size()), 4);
    putLE(out, std::uint32_t(s.pixelsPerMetre), 4);
    putLE(out, std::uint32_t(s.pixelsPerMetre), 4);
    putLE(out, std::uint32_t(s.palette.size()), 4);
    putLE(out, 0, 4);
    if (bitfields) {
      for (int i = 0; i < (s.compression == 6 || s.headerBytes >= 56 ? 4 : 3); ++i) {
        putLE(out, s.masks[i], 4);
      }
    }
  }
  if (s.headerBytes == 108 || s.headerBytes == 124) {
    while (out.size() < 14 + 56) {
      out.push_back(0);
    }
    putLE(out, 0x73524742, 4); // 'sRGB'
  }
  while (out.size() < 14 + s.headerBytes + maskBytes) {
    out.push_back(0);
  }
  for (const Rgb &c : s.palette) {
    out.insert(out.end(), {c.b, c.g, c.r});
    if (!core) {
      out.push_back(0);
    }
  }
  out.insert(out.end(), s.data.begin(), s.data.end());
  return out;
}

} // namespace pictconv::testfiles
