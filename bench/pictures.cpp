#include "bench/pictures.h"

#include <map>
#include <utility>

#include "bench/memory_codec.h"

namespace bench {

const char* kindName(Kind kind) {
  switch (kind) {
  case Kind::direct:
    return "direct";
  case Kind::indexed:
    return "indexed";
  case Kind::bilevel:
    return "bilevel";
  }
  return "?";
}

// Bilevel pictures are twice as wide and high: at 1 bit per pixel the
// 4000 x 3000 one would be too small to say much.
std::uint32_t benchWidth(Kind kind) { return kind == Kind::bilevel ? 8000 : 4000; }
std::uint32_t benchHeight(Kind kind) { return kind == Kind::bilevel ? 6000 : 3000; }

const Case& benchCase(Kind kind, Content content) {
  static std::map<std::pair<Kind, Content>, Case> cases;
  const auto key = std::make_pair(kind, content);
  auto it = cases.find(key);
  if (it == cases.end()) {
    Case c;
    const std::uint32_t w = benchWidth(kind);
    const std::uint32_t h = benchHeight(kind);
    switch (kind) {
    case Kind::direct:
      c.picture = makeDirect(content, w, h);
      break;
    case Kind::indexed:
      c.picture = makeIndexed(content, w, h);
      break;
    case Kind::bilevel:
      c.picture = makeBilevel(content, w, h);
      break;
    }
    c.pict = encodePict(c.picture);
    it = cases.emplace(key, std::move(c)).first;
  }
  return it->second;
}

} // namespace bench
