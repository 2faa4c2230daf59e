// PackBits, the run-length code of PICT rows.
//
// A packed row is a sequence of packets, each a signed count byte h and data:
//
//   h = 0x00..0x7F   h + 1 literal bytes follow          (1 to 128 bytes)
//   h = 0x81..0xFF   one byte follows, repeated 1 - h    (2 to 128 bytes)
//   h = 0x80         one byte follows, repeated 129 times
//
// The packer writes literals of 1 to 128 bytes and runs of 3 to 128 bytes
// only: never 0xFF (a run of two) and never 0x80. A run starts only at three
// equal bytes; the last one or two bytes of a row always go out as one
// literal. A row of n bytes packs to at most n + ceil(n / 128) bytes.
#pragma once

#include <cstdint>

// Packs the n bytes at `in` (1 <= n <= 32767) to `out`, which has room for
// n + ceil(n / 128) bytes. Moves `in` by n and `out` by the packed length.
void packBitsEncodeRow(const std::uint8_t*& in, std::uint8_t*& out, std::uint32_t n);

// Expands packets from `in` until n bytes are produced at `out`. Reads no more
// than `inBytes` bytes (the row's byte count as the framing knows it) and
// writes no more than n: a packet that would cross either bound is cut. Row
// bytes the packets did not produce are set to 0, so that nothing stale of the
// caller's buffer survives a damaged row. Moves both cursors past what was
// read and written (the zero fill included).
void packBitsDecodeRow(const std::uint8_t*& in, std::uint8_t*& out, std::uint32_t n,
                       std::uint32_t inBytes);

// The same packets over 16-bit units (QuickDraw's packType 3 for 16-bit
// pixels): a literal of h + 1 words, or one word repeated 1 - h times (h read
// as signed, 0x80 giving 129). Produces n bytes at `out` from at most
// `inBytes` at `in`, with the same cuts and zero fill as packBitsDecodeRow; a
// word that would cross either bound is cut to the bytes that fit.
void packBitsDecodeWordRow(const std::uint8_t*& in, std::uint8_t*& out, std::uint32_t n,
                           std::uint32_t inBytes);
