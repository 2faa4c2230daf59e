#include "pixel/planes.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// The row loops take separate restrict pointers so that the compiler may
// keep several entries in flight and vectorise the gathers.

void splitRow(const std::uint8_t* __restrict s, std::uint8_t* __restrict p0,
              std::uint8_t* __restrict p1, std::uint8_t* __restrict p2, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    p0[k] = s[3 * k];
    p1[k] = s[3 * k + 1];
    p2[k] = s[3 * k + 2];
  }
}

void joinRow(const std::uint8_t* __restrict p0, const std::uint8_t* __restrict p1,
             const std::uint8_t* __restrict p2, std::uint8_t* __restrict d, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    d[3 * k] = p0[k];
    d[3 * k + 1] = p1[k];
    d[3 * k + 2] = p2[k];
  }
}

void swapPlanes(std::uint8_t* __restrict a, std::uint8_t* __restrict b, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t t = a[k];
    a[k] = b[k];
    b[k] = t;
  }
}

bool refused(const std::uint8_t* src, const std::uint8_t* dst, const std::uint8_t* scratch,
             std::uint32_t n, std::uint32_t stride, std::uint32_t rows) {
  if (src == nullptr || dst == nullptr) {
    return true;
  }
  if (n == 0 || stride == 0 || rows == 0) {
    return true;
  }
  return src == dst && scratch == nullptr && stride > kPlanesOwnScratchBytes;
}

} // namespace

std::int32_t pictSplitPlanes(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* scratch,
                             std::uint32_t n, std::uint32_t stride, std::uint32_t rows,
                             std::int32_t reverse) {
  if (refused(src, dst, scratch, n, stride, rows)) {
    return 0;
  }
  std::uint8_t own[kPlanesOwnScratchBytes];
  const bool inPlace = src == dst;
  std::uint8_t* const copy = scratch != nullptr ? scratch : own;
  // Only the 3n bytes of triplets are read; the rest of the stride is not ours.
  const std::size_t rowUsed = 3 * static_cast<std::size_t>(n);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t at = r * stride;
    const std::uint8_t* s = src + at;
    if (inPlace) {
      std::memcpy(copy, s, rowUsed);
      s = copy;
    }
    std::uint8_t* const d = dst + at;
    std::uint8_t* first = d;
    std::uint8_t* third = d + 2 * static_cast<std::size_t>(n);
    if (reverse != 0) {
      std::swap(first, third);
    }
    splitRow(s, first, d + n, third, n);
  }
  return 1;
}

std::int32_t pictJoinPlanes(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* scratch,
                            std::uint32_t n, std::uint32_t stride, std::uint32_t rows,
                            std::int32_t reverse) {
  if (refused(src, dst, scratch, n, stride, rows)) {
    return 0;
  }
  std::uint8_t own[kPlanesOwnScratchBytes];
  const bool inPlace = src == dst;
  std::uint8_t* const copy = scratch != nullptr ? scratch : own;
  const std::size_t rowUsed = 3 * static_cast<std::size_t>(n);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t at = r * stride;
    const std::uint8_t* s = src + at;
    if (inPlace) {
      std::memcpy(copy, s, rowUsed);
      s = copy;
    }
    const std::uint8_t* first = s;
    const std::uint8_t* third = s + 2 * static_cast<std::size_t>(n);
    if (reverse != 0) {
      std::swap(first, third);
    }
    joinRow(first, s + n, third, dst + at, n);
  }
  return 1;
}

std::int32_t pictSwapOuterPlanes(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n,
                                 std::uint32_t stride, std::uint32_t rows) {
  if (src == nullptr || dst == nullptr || n == 0 || stride == 0 || rows == 0) {
    return 0;
  }
  const std::size_t plane = n;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t at = r * stride;
    std::uint8_t* const d = dst + at;
    if (src == dst) {
      swapPlanes(d, d + 2 * plane, plane);
    } else {
      const std::uint8_t* const s = src + at;
      std::memcpy(d, s + 2 * plane, plane);
      std::memcpy(d + plane, s + plane, plane);
      std::memcpy(d + 2 * plane, s, plane);
    }
  }
  return 1;
}

std::int32_t pictInvertBytes(std::uint8_t* data, std::uint32_t count) {
  // A plain byte loop: the compiler widens it to whole vectors, which beats
  // hand-made four-byte steps and needs no alignment.
  for (std::size_t i = 0; i < count; ++i) {
    data[i] = static_cast<std::uint8_t>(~data[i]);
  }
  return 1;
}
