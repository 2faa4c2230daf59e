// Pictures and rows for the benchmarks, made in code so that nothing large is
// checked in and every run measures the very same bytes.
//
// Three contents, chosen for how PackBits meets them:
//   natural  a smooth field with grain, flat sky and clipped highlights, as a
//            photograph: mostly literals, runs where the picture is flat;
//   flat     a few flat shapes on a flat ground, as a chart or a drawing:
//            long runs nearly everywhere;
//   noise    independent random bytes: literals only, the packer's worst case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

enum class Content { natural, flat, noise };

inline constexpr Content kContents[] = {Content::natural, Content::flat, Content::noise};

const char* contentName(Content content);

// A picture in the form a host holds it before the plug-in sees it: rows top
// first, `stride` bytes apart (no padding unless asked), and for indexed
// pictures a palette of 256 red-green-blue triplets.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerPixel = 0;    // 1, 8 or 24
  std::uint32_t rowBytes = 0;        // bytes the pixels of a row take
  std::vector<std::uint8_t> rows;    // height rows of rowBytes, top row first
  std::vector<std::uint8_t> palette; // 768 bytes of rgb triplets (1 and 8 bits)
};

// Direct colour: blue-green-red triplets, as a DIB holds them.
Picture makeDirect(Content content, std::uint32_t width, std::uint32_t height);
// Indexed: one palette index per pixel, a palette that a photograph quantised
// to 256 colours might have.
Picture makeIndexed(Content content, std::uint32_t width, std::uint32_t height);
// Bilevel: 1 bit per pixel, most significant bit first, 1 = black (palette
// entry 0 white, entry 1 black); natural content is an ordered dither.
Picture makeBilevel(Content content, std::uint32_t width, std::uint32_t height);

// `count` different rows of n bytes as the packer meets them: for natural
// content lines of one plane of a direct-colour picture n pixels wide.
std::vector<std::vector<std::uint8_t>> makeRows(Content content, std::uint32_t n,
                                                std::uint32_t count);

} // namespace bench
