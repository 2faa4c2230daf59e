// netpbm pictures as pictconv reads and writes them.
//
//   P1 / P4   PBM, bilevel: 1 is black; P1 as digits, P4 as bits, rows
//             padded to whole bytes
//   P2 / P5   PGM, grey levels up to maxval
//   P3 / P6   PPM, red-green-blue up to maxval
//
// The header is the magic, the width, the height and (but for PBM) maxval,
// separated by white space and # comments; the raw forms (P4-P6) have one
// white space character before the samples, which are bytes for a maxval up
// to 255 and big-endian 16-bit words up to 65535. A file holds one picture
// here: anything but white space behind it is refused.
//
// Samples are brought to 8 bits as pnmtopng would bring them to a PNG: a
// maxval below 256 scales with rounding to 255, a larger one to 65535 and is
// then reduced as 16-bit PNG samples are (colour.h).
// Written: PBM (P4) for black-and-white pictures, PGM (P5, maxval 255) for
// grey ones, PPM (P6, maxval 255).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tools/pictconv/raster.h"

namespace pictconv {

bool looksLikeNetpbm(std::span<const std::uint8_t> head);

struct NetpbmInfo {
  char magic = 0; // '1' to '6'
  int width = 0;
  int height = 0;
  int maxval = 1;
  std::size_t dataAt = 0;       // first byte of the samples
  const char *name() const;     // "PBM", "PGM", "PPM"
  int bitsPerPixel() const;     // 1 for PBM, 8 or 16 per sample times the channels
  int sourceBits() const;       // of the picture read: 1 PBM, 8 PGM, 24 PPM
  std::size_t rowBytes() const; // of the raw form
};

// Parses the header; the picture must fit in a PICT's sides.
std::optional<NetpbmInfo> parseNetpbm(std::span<const std::uint8_t> head, std::string &error);

// Decodes the whole file.
std::optional<Raster> readNetpbm(std::span<const std::uint8_t> file, std::string &error);

enum class NetpbmKind { pbm, pgm, ppm };

// Writes a PBM (every pixel must be black or white), a PGM (every pixel
// grey) or a PPM.
bool writeNetpbm(const std::string &path, const Raster &raster, NetpbmKind kind,
                 std::string &error);

} // namespace pictconv
