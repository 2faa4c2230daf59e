#include "pixel/packbits.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Longest packet either way: a literal of 128 bytes, or a run of 128 (129
// for the count byte 0x80, which only the expander meets).
constexpr std::size_t kMaxPacket = 128;

#if !defined(__SSE2__)

// The portable packer's word-at-a-time searches.

// Eight bytes as a little-endian word, so that the byte at the lowest
// address is always the least significant one whatever the host order.
inline std::uint64_t loadLE64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i) {
      r = (r << 8) | ((w >> (8 * i)) & 0xFFu);
    }
    w = r;
  }
  return w;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Index of the lowest zero byte of x, or 8 when none is zero. The borrow
// trick may flag a zero byte wrongly only above a true one, so the lowest
// flag is exact.
inline std::size_t firstZeroByte(std::uint64_t x) {
  const std::uint64_t flags = (x - kOnes) & ~x & kHighs;
  return flags == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

// First position q in [from, limit) at which three equal bytes p[q], p[q+1],
// p[q+2] begin, all three inside the `left` bytes at p; `limit` when none.
inline std::size_t findRunStart(const std::uint8_t* p, std::size_t from, std::size_t limit,
                                std::size_t left) {
  // Past this position the triple would leave the row.
  const std::size_t lastStart = left >= 3 ? left - 3 : 0;
  if (left < 3 || from > lastStart) {
    return limit;
  }
  const std::size_t stop = std::min(limit, lastStart + 1);
  std::size_t q = from;
  // A word test covers starts q..q+7 and reads up to p[q+9].
  while (q + 10 <= left && q < stop) {
    const std::uint64_t a = loadLE64(p + q);
    const std::uint64_t b = loadLE64(p + q + 1);
    const std::uint64_t c = loadLE64(p + q + 2);
    const std::size_t hit = firstZeroByte((a ^ b) | (b ^ c));
    if (hit < 8) {
      return std::min(q + hit, limit);
    }
    q += 8;
  }
  for (; q < stop; ++q) {
    if (p[q] == p[q + 1] && p[q + 1] == p[q + 2]) {
      return q;
    }
  }
  return limit;
}

// Length of the run of v that starts at p, counted from `from`, at most `max`.
inline std::size_t runLength(const std::uint8_t* p, std::size_t from, std::size_t max,
                             std::uint8_t v) {
  const std::uint64_t pattern = kOnes * v;
  std::size_t k = from;
  while (k + 8 <= max) {
    const std::uint64_t diff = loadLE64(p + k) ^ pattern;
    if (diff != 0) {
      return k + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
    }
    k += 8;
  }
  while (k < max && p[k] == v) {
    ++k;
  }
  return k;
}

#endif

} // namespace

#if defined(__SSE2__)

namespace {

// Room for one bit per position of the longest row and one for the position
// just past its end, where the last packet ends.
constexpr std::size_t kBitWords = kPackBitsMaxRowBytes / 64 + 2;

// Bits of p[i] == p[i + 1], 64 pairs a step while p[i + 64], the last byte
// a step compares, is in the row; answers where the steps stopped.
std::size_t pairMasksSse2(const std::uint8_t* p, std::size_t rowLength, std::uint64_t* pairs) {
  std::size_t i = 0;
  for (; i + 65 <= rowLength; i += 64) {
    std::uint64_t mask = 0;
    for (std::size_t j = 0; j < 64; j += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + j));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + j + 1));
      const auto equal = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
      mask |= std::uint64_t{equal} << j;
    }
    pairs[i / 64] = mask;
  }
  return i;
}

// Twice as many pairs a comparison where the processor has AVX2. None in
// 32-bit Windows builds: the stack there is not kept aligned for 32-byte
// spills. VEXLOR_NO_AVX2 leaves them out, for the tests of the 16-byte pass.
#if defined(__GNUC__) && !defined(_WIN32) && !defined(VEXLOR_NO_AVX2)
#define VEXLOR_PACK_AVX2 1
__attribute__((target("avx2"))) std::size_t pairMasksAvx2(const std::uint8_t* p, std::size_t rowLength,
                                                         std::uint64_t* pairs) {
  std::size_t i = 0;
  for (; i + 65 <= rowLength; i += 64) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 33));
    const auto lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a0, b0)));
    const auto hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a1, b1)));
    pairs[i / 64] = std::uint64_t{lo} | std::uint64_t{hi} << 32;
  }
  return i;
}
#endif

using PairMasks = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint64_t*);

// The widest comparison the processor runs; both give the same bits.
PairMasks pairMasks() {
#if defined(VEXLOR_PACK_AVX2)
  if (__builtin_cpu_supports("avx2")) {
    return pairMasksAvx2;
  }
#endif
  return pairMasksSse2;
}

} // namespace

// Three passes. First every pair of neighbours is compared, 16 or 32 at a
// time, into bit masks. Then, a word at a time, the masks give the
// positions where packets begin: the first byte of each stretch of three or
// more equal bytes (a run), and the first byte after one (a literal, or the
// next stretch). Last, the packets are written from one position to the
// next. In photographs runs and literals follow each other unpredictably,
// hundreds of packets to a row, so the common packet is written without a
// branch on its kind or length. The packets are exactly those of the rules
// in the header.
void packBitsEncodeRow(const std::uint8_t*& in, std::uint8_t*& out, std::uint32_t n) {
  const std::uint8_t* const p = in;
  const std::size_t rowLength = n;
  std::uint8_t* o = out;
  std::uint8_t* const outEnd = out + rowLength + (rowLength + 127) / 128;

  // Bit i of pairs: p[i] == p[i + 1], for i + 1 < n. Bit i of starts: a run
  // may begin at i, p[i] == p[i + 1] == p[i + 2] with i + 2 < n.
  std::uint64_t pairs[kBitWords];
  std::uint64_t starts[kBitWords];
  const std::size_t words = (rowLength + 63) / 64 + 1;
  std::size_t i = pairMasks()(p, rowLength, pairs);
  for (std::size_t w = i / 64; w < words; ++w) {
    pairs[w] = 0;
  }
  for (; i + 1 < rowLength; ++i) {
    pairs[i / 64] |= std::uint64_t{p[i] == p[i + 1]} << (i % 64);
  }

  // Bit i of bounds: a packet begins at i, as the first byte of a stretch of
  // three or more equal bytes (a run may start at i and p[i - 1] differs),
  // or as the first byte after one. A byte lies in such a stretch when one
  // of i - 2, i - 1, i starts a run. No bit lies past position n, which is
  // set as the end of the last packet.
  std::uint64_t bounds[kBitWords];
  std::uint64_t startsBefore = 0; // the previous word's, for bits carried over
  std::uint64_t pairsBefore = 0;
  std::uint64_t lastsBefore = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t pw = pairs[w];
    const std::uint64_t s = w + 1 < words ? pw & ((pw >> 1) | (pairs[w + 1] << 63)) : 0;
    starts[w] = s;
    const std::uint64_t inStretch =
        s | (s << 1) | (s << 2) | (startsBefore >> 63) | (startsBefore >> 62);
    // Bit i: p[i - 1] == p[i].
    const std::uint64_t equalBefore = (pw << 1) | (pairsBefore >> 63);
    // Bit i: p[i] is the last byte of its stretch.
    const std::uint64_t lasts = inStretch & ~pw;
    bounds[w] = (s & ~equalBefore) | (lasts << 1) | (lastsBefore >> 63);
    startsBefore = s;
    pairsBefore = pw;
    lastsBefore = lasts;
  }
  bounds[rowLength / 64] |= std::uint64_t{1} << (rowLength % 64);

  // Literals of any length, cut into packets of at most 128.
  const auto literals = [&](std::size_t from, std::size_t count) {
    // Whole packets with a copy of fixed length, which compilers inline.
    for (; count >= kMaxPacket; count -= kMaxPacket, from += kMaxPacket) {
      *o++ = static_cast<std::uint8_t>(kMaxPacket - 1);
      std::memcpy(o, p + from, kMaxPacket);
      o += kMaxPacket;
    }
    if (count != 0) {
      *o++ = static_cast<std::uint8_t>(count - 1);
      std::memcpy(o, p + from, count);
      o += count;
    }
  };
  // A stretch of equal bytes as runs of at most 128. One or two bytes left
  // past the last cap cannot start a run: they are returned, for the
  // literal that follows to take.
  const auto runs = [&](std::size_t from, std::size_t count) {
    while (count >= 3) {
      const std::size_t k = std::min(count, kMaxPacket);
      // 1 - k as a signed byte: 0xFE for 3 down to 0x81 for 128.
      *o++ = static_cast<std::uint8_t>(257 - k);
      *o++ = p[from];
      from += k;
      count -= k;
    }
    return count;
  };

  std::size_t from = 0;
  // Bytes just before `from` left over from a capped stretch.
  std::size_t held = 0;
  // A packet is a run where a run may start: a stretch's first byte.
  bool run = (starts[0] & 1) != 0;
  std::size_t w = 0;
  std::uint64_t word = bounds[0] & ~std::uint64_t{1};
  // The starts of the word the packets' ends come from: a packet that
  // begins at an end is a run when a run may start there.
  std::uint64_t startWord = starts[0];
  for (;;) {
    while (word == 0) {
      ++w;
      word = bounds[w];
      startWord = starts[w];
    }
    const auto bit = static_cast<std::size_t>(std::countr_zero(word));
    const std::size_t to = w * 64 + bit;
    word &= word - 1;
    const std::size_t count = to - from;
    if (count <= 64 && held == 0 && rowLength - from >= 64 && outEnd - o >= 65) {
      // One packet, of either kind. A run's byte is p[from], the first a
      // literal's copy carries, so both copy; the bytes past the packet lie
      // ahead of the cursor and are written over. The kind chooses by mask,
      // as compilers turn plain conditionals on it back into branches.
      const std::size_t runMask = 0 - static_cast<std::size_t>(run);
      const std::size_t literalMask = static_cast<std::size_t>(run) - 1;
      std::memcpy(o + 1, p + from, 64);
      // count - 1 for a literal, negated for a run: 1 - count as a signed
      // byte.
      *o = static_cast<std::uint8_t>(((count - 1) ^ runMask) - runMask);
      // Two bytes for a run (the count byte and its byte), the count byte
      // and the bytes for a literal.
      o += 2 + ((count - 1) & literalMask);
    } else if (run) {
      // Bytes held before a stretch stand alone.
      literals(from - held, held);
      held = runs(from, count);
    } else {
      literals(from - held, held + count);
      held = 0;
    }
    from = to;
    if (to == rowLength) {
      break;
    }
    run = ((startWord >> bit) & 1) != 0;
  }
  literals(rowLength - held, held);

  in = p + rowLength;
  out = o;
}

#else

void packBitsEncodeRow(const std::uint8_t*& in, std::uint8_t*& out, std::uint32_t n) {
  const std::uint8_t* p = in;
  const std::uint8_t* const end = in + n;
  std::uint8_t* o = out;
  std::uint8_t* const outEnd = out + n + (n + 127) / 128;

  while (p != end) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    if (left <= 2) {
      // The tail of a row is never a run: a pair is cheaper as a literal.
      *o++ = static_cast<std::uint8_t>(left - 1);
      o[0] = p[0];
      if (left == 2) {
        o[1] = p[1];
      }
      o += left;
      break;
    }
    const std::size_t cap = std::min(left, kMaxPacket);
    if (p[0] == p[1] && p[1] == p[2]) {
      const std::size_t k = runLength(p, 3, cap, p[0]);
      // 1 - k as a signed byte: 0xFE for 3 down to 0x81 for 128.
      *o++ = static_cast<std::uint8_t>(257 - k);
      *o++ = p[0];
      p += k;
      continue;
    }
    const std::size_t k = findRunStart(p, 1, cap, left);
    *o++ = static_cast<std::uint8_t>(k - 1);
    // Short literals go as two 16-byte blocks when the row and the output
    // room allow; what they write past the literal is written over.
    if (k <= 32 && left >= 32 && outEnd - o >= 32) {
      std::memcpy(o, p, 16);
      std::memcpy(o + 16, p + 16, 16);
    } else {
      std::memcpy(o, p, k);
    }
    o += k;
    p += k;
  }

  in = end;
  out = o;
}

#endif

void packBitsDecodeRow(const std::uint8_t*& in, std::uint8_t*& out, std::uint32_t n,
                       std::uint32_t inBytes) {
  const std::uint8_t* ip = in;
  const std::uint8_t* const iend = in + inBytes;
  std::uint8_t* op = out;
  std::uint8_t* const oend = out + n;

  // Packets are copied and filled in whole 16-byte blocks while these stay
  // inside both buffers. The bytes a block writes past its packet lie ahead
  // of the output cursor, so the next packet or the final zero fill
  // overwrites them.
  constexpr std::size_t kBlock = 16;

  // Far from both ends no packet can cross either, whatever its count says:
  // a literal reads its count byte and at most 128 bytes, a run writes at
  // most 129 bytes, which whole blocks round up to 144.
  constexpr std::ptrdiff_t kFarFromInputEnd = 1 + 128;
  constexpr std::ptrdiff_t kFarFromRowEnd = (129 + kBlock - 1) / kBlock * kBlock;
  while (oend - op >= kFarFromRowEnd && iend - ip >= kFarFromInputEnd) {
    const std::uint8_t h = *ip++;
    if (h < 0x80) {
      const std::size_t len = static_cast<std::size_t>(h) + 1;
      for (std::size_t i = 0; i < len; i += kBlock) {
        std::memcpy(op + i, ip + i, kBlock);
      }
      ip += len;
      op += len;
    } else {
      const std::size_t len = static_cast<std::size_t>(257 - h);
      const std::uint8_t v = *ip++;
      for (std::size_t i = 0; i < len; i += kBlock) {
        std::memset(op + i, v, kBlock);
      }
      op += len;
    }
  }

  // Near either end every packet is cut to what is left of the row and of
  // the input.
  while (op != oend && ip != iend) {
    const std::uint8_t h = *ip++;
    const std::size_t room = static_cast<std::size_t>(oend - op);
    if (h < 0x80) {
      const std::size_t avail = static_cast<std::size_t>(iend - ip);
      const std::size_t len = std::min({static_cast<std::size_t>(h) + 1, room, avail});
      const std::size_t blocks = (len + kBlock - 1) / kBlock * kBlock;
      if (blocks <= room && blocks <= avail) {
        for (std::size_t i = 0; i < blocks; i += kBlock) {
          std::memcpy(op + i, ip + i, kBlock);
        }
      } else {
        std::memcpy(op, ip, len);
      }
      ip += len;
      op += len;
    } else {
      if (ip == iend) {
        break;
      }
      const std::uint8_t v = *ip++;
      // 1 - h for h read as signed: 2 for 0xFF up to 129 for 0x80.
      const std::size_t len = std::min(static_cast<std::size_t>(257 - h), room);
      const std::size_t blocks = (len + kBlock - 1) / kBlock * kBlock;
      if (blocks <= room) {
        for (std::size_t i = 0; i < blocks; i += kBlock) {
          std::memset(op + i, v, kBlock);
        }
      } else {
        std::memset(op, v, len);
      }
      op += len;
    }
  }

  // Whatever a short or damaged row left unproduced must not show stale bytes.
  if (op != oend) {
    std::memset(op, 0, static_cast<std::size_t>(oend - op));
    op = oend;
  }
  in = ip;
  out = op;
}

void packBitsDecodeWordRow(const std::uint8_t*& in, std::uint8_t*& out, std::uint32_t n,
                           std::uint32_t inBytes) {
  const std::uint8_t* ip = in;
  const std::uint8_t* const iend = in + inBytes;
  std::uint8_t* op = out;
  std::uint8_t* const oend = out + n;
  while (op != oend && ip != iend) {
    const std::uint8_t h = *ip++;
    const auto room = static_cast<std::size_t>(oend - op);
    const auto avail = static_cast<std::size_t>(iend - ip);
    if (h < 0x80) {
      const std::size_t len = std::min({2 * (static_cast<std::size_t>(h) + 1), room, avail});
      std::memcpy(op, ip, len);
      ip += len;
      op += len;
      continue;
    }
    if (avail < 2) {
      break;
    }
    const std::uint8_t word[2] = {ip[0], ip[1]};
    ip += 2;
    const std::size_t len = std::min(2 * static_cast<std::size_t>(257 - h), room);
    for (std::size_t i = 0; i < len; ++i) {
      op[i] = word[i & 1];
    }
    op += len;
  }
  std::memset(op, 0, static_cast<std::size_t>(oend - op));
  in = ip;
  out = oend;
}
