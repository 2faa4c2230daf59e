// The benchmark pictures: every kind in every content at the sizes the
// comparison uses (4000 x 3000 for direct colour and indexed, 8000 x 6000
// for bilevel), each with its PICT stream, made once per process on demand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/content.h"

namespace bench {

enum class Kind { direct, indexed, bilevel };

inline constexpr Kind kKinds[] = {Kind::direct, Kind::indexed, Kind::bilevel};

const char* kindName(Kind kind);

struct Case {
  Picture picture;
  std::vector<std::uint8_t> pict; // the picture encoded by the codec
};

// The picture of this kind and content, made and encoded at first use.
const Case& benchCase(Kind kind, Content content);

// Width and height of the benchmark picture of a kind.
std::uint32_t benchWidth(Kind kind);
std::uint32_t benchHeight(Kind kind);

} // namespace bench
