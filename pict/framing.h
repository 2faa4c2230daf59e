// Framing of the pixel rows between a picture's header and its end.
//
// Unpacked pictures (BitsRect) hold rows back to back. Packed pictures hold
// each row as a count (one byte when rowBytes <= 250, else a big-endian word)
// and that many bytes of PackBits data. A picture may be stored in several
// bands, each a pixel record followed by its rows; the reader steps over the
// later records (Direct 70, indexed PixMap 2122, 1-bit PixMap 90 bytes, an
// optional 0x00 pad byte before each).
#pragma once

#include <cstdint>

#include "pict/status.h"
#include "pict/layout.h"

struct PictRowJob {
  const std::uint8_t* src; // packed stream bytes (unpacking) or unpacked rows (packing)
  std::uint8_t* dst;
  std::uint32_t srcBytes;
  std::uint32_t dstBytes;
  std::uint32_t consumed;  // out: input used, counted from src
  std::uint32_t produced;  // out: output written, counted from dst
  std::uint32_t rows;      // out: whole rows handled
  // Rows of a form other than the delivered one (info->rowForm) are undone
  // here first, one stored row at a time: info->storedRowBytes of room.
  std::uint8_t* scratch;
  std::uint32_t scratchBytes;
};

// Expands as many whole rows from job->src into job->dst as input and room
// allow, without crossing into a second band. `consumed` stops at the first
// item not handled: the count of the first row not decoded, or the record of
// the next band. Reads nothing outside src..src+srcBytes and writes nothing
// outside dst..dst+dstBytes. Rows of another form are expanded into the
// scratch and converted from there into dst, info->rowBytes each; without
// room for one stored row in the scratch no row is handled. Always returns
// pictOk.
PictStatus pictUnpackRows(PictRowJob* job, PictImageInfo* info);

// The most bytes one stored row can take in the stream, its count
// included: a packer's output is bounded by nothing but its count (a byte,
// or a word above 250 bytes of row), and one byte more behind a byte count.
constexpr std::uint32_t pictMaxStoredRowBytes(std::uint32_t unpackedBytes, bool packed) {
  return !packed ? unpackedBytes : unpackedBytes > pict::kMaxShortCountRowBytes ? 2u + 0x7FFFu : 1u + 0xFFu + 1u;
}

// The stored length of the row at src, its count included, into *length;
// false when avail bytes do not hold the whole row (or its count), or the
// count is damaged. The rules are pictUnpackRows' own.
bool pictRowLength(const std::uint8_t* src, std::uint32_t avail, const PictImageInfo* info,
                   std::uint32_t* length);

// Steps over the record of the next band when the current band is complete
// and the whole record lies in the dataBytes bytes at data; sets *skipped to
// its size (pad byte included) and starts the new band's counters. Otherwise
// *skipped is 0 and nothing changes. Always returns pictOk.
PictStatus pictSkipBandHeader(const std::uint8_t* data, std::uint32_t dataBytes,
                              PictImageInfo* info, std::uint32_t* skipped);

// Packs whole rows of info->rowBytes from job->src into job->dst while at
// least one row of input remains and room for a worst-case row with its count
// remains; adds what it produced to info->byteCount. Always returns pictOk.
PictStatus pictPackRows(PictRowJob* job, PictImageInfo* info);
