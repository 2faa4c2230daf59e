// Numbers as PICT and the QuickTime codecs store them: big-endian words,
// signed where they are coordinates or sizes a damaged picture may make
// negative; a view of the bytes at hand that says whether a field fits
// before it is read; and a cursor that reads forward and never passes the
// end. The decoders of codecs/ and canvas/'s region reader read through
// them too.
#pragma once

#include <cstdint>

inline std::uint16_t pictReadBE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t pictReadBE24(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
}

inline std::uint32_t pictReadBE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

namespace pict {

inline std::int32_t readS16(const std::uint8_t* p) { return static_cast<std::int16_t>(pictReadBE16(p)); }
inline std::int32_t readS32(const std::uint8_t* p) { return static_cast<std::int32_t>(pictReadBE32(p)); }

// The bytes a reader may look at. Offsets are 64-bit so that sizes taken
// from the stream can be added to them without wrapping: a field that runs
// past the end is then simply one that does not fit. The reads themselves
// are unchecked: a caller asks fits() first.
struct Bytes {
  const std::uint8_t* data;
  std::uint64_t size;

  bool fits(std::uint64_t at, std::uint64_t n) const { return at <= size && n <= size - at; }
  std::uint8_t byte(std::uint64_t at) const { return data[at]; }
  std::uint16_t u16(std::uint64_t at) const { return pictReadBE16(data + at); }
  std::int32_t s16(std::uint64_t at) const { return readS16(data + at); }
  std::uint32_t u32(std::uint64_t at) const { return pictReadBE32(data + at); }
};

// Bytes read front to back, where each read says whether its bytes were
// there: a read past the end takes nothing and leaves the cursor where it
// was, so that data cut short fails at the read that needed the rest.
struct Cursor {
  const std::uint8_t* at;
  std::uint32_t left;

  bool byte(std::uint8_t& v) {
    if (left == 0) {
      return false;
    }
    v = *at++;
    --left;
    return true;
  }
  // The next n bytes, in place.
  bool take(std::uint32_t n, const std::uint8_t*& out) {
    if (n > left) {
      return false;
    }
    out = at;
    at += n;
    left -= n;
    return true;
  }
};

} // namespace pict
