#include "pixel/planes.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// The row loops are plain byte loops over separate restrict pointers, which
// the compiler turns into whole-vector shuffles. Gathering every third byte
// vectorises only with a byte shuffle (SSSE3 and later), so on x86 the loops
// are also built for SSSE3 and AVX2 and each call takes the widest set the
// processor runs. Every set gives the same bytes; only the speed differs.

struct Kernels {
  void (*split)(const std::uint8_t* __restrict s, std::uint8_t* __restrict p0,
                std::uint8_t* __restrict p1, std::uint8_t* __restrict p2, std::size_t n);
  void (*join)(const std::uint8_t* __restrict p0, const std::uint8_t* __restrict p1,
               const std::uint8_t* __restrict p2, std::uint8_t* __restrict d, std::size_t n);
  void (*swap)(std::uint8_t* __restrict a, std::uint8_t* __restrict b, std::size_t n);
  void (*invert)(std::uint8_t* data, std::size_t n);
};

// One set of the four loops, compiled with the given target attributes.
#define VEXLOR_PLANE_KERNELS(name, attributes)                                                 \
  attributes void name##Split(const std::uint8_t* __restrict s, std::uint8_t* __restrict p0,  \
                              std::uint8_t* __restrict p1, std::uint8_t* __restrict p2,       \
                              std::size_t n) {                                                 \
    for (std::size_t k = 0; k < n; ++k) {                                                      \
      p0[k] = s[3 * k];                                                                        \
      p1[k] = s[3 * k + 1];                                                                    \
      p2[k] = s[3 * k + 2];                                                                    \
    }                                                                                          \
  }                                                                                            \
  attributes void name##Join(const std::uint8_t* __restrict p0,                               \
                             const std::uint8_t* __restrict p1,                               \
                             const std::uint8_t* __restrict p2, std::uint8_t* __restrict d,   \
                             std::size_t n) {                                                  \
    for (std::size_t k = 0; k < n; ++k) {                                                      \
      d[3 * k] = p0[k];                                                                        \
      d[3 * k + 1] = p1[k];                                                                    \
      d[3 * k + 2] = p2[k];                                                                    \
    }                                                                                          \
  }                                                                                            \
  attributes void name##Swap(std::uint8_t* __restrict a, std::uint8_t* __restrict b,          \
                             std::size_t n) {                                                  \
    for (std::size_t k = 0; k < n; ++k) {                                                      \
      const std::uint8_t t = a[k];                                                             \
      a[k] = b[k];                                                                             \
      b[k] = t;                                                                                \
    }                                                                                          \
  }                                                                                            \
  attributes void name##Invert(std::uint8_t* data, std::size_t n) {                           \
    for (std::size_t k = 0; k < n; ++k) {                                                      \
      data[k] = static_cast<std::uint8_t>(~data[k]);                                           \
    }                                                                                          \
  }                                                                                            \
  constexpr Kernels name{name##Split, name##Join, name##Swap, name##Invert};

VEXLOR_PLANE_KERNELS(kBase, )

// VEXLOR_NO_AVX2 and VEXLOR_NO_SSSE3 leave kernels out, for the tests of
// the narrower ones.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(VEXLOR_NO_SSSE3)
#define VEXLOR_PLANES_X86 1
VEXLOR_PLANE_KERNELS(kSsse3, __attribute__((target("ssse3"))))
// No 32-byte vectors in 32-bit Windows builds: the stack there is not kept
// aligned for their spills.
#if !defined(_WIN32) && !defined(VEXLOR_NO_AVX2)
#define VEXLOR_PLANES_AVX2 1
VEXLOR_PLANE_KERNELS(kAvx2, __attribute__((target("avx2"))))
#endif
#endif

#undef VEXLOR_PLANE_KERNELS

const Kernels& kernels() {
#if defined(VEXLOR_PLANES_AVX2)
  if (__builtin_cpu_supports("avx2")) {
    return kAvx2;
  }
#endif
#if defined(VEXLOR_PLANES_X86)
  if (__builtin_cpu_supports("ssse3")) {
    return kSsse3;
  }
#endif
  return kBase;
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
  // Only the 3n bytes of triplets are read, so only they need saving; the
  // rest of the stride is never touched.
  const std::size_t rowUsed = 3 * static_cast<std::size_t>(n);
  const auto split = kernels().split;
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
    split(s, first, d + n, third, n);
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
  const auto join = kernels().join;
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
    join(first, s + n, third, dst + at, n);
  }
  return 1;
}

std::int32_t pictSwapOuterPlanes(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n,
                                 std::uint32_t stride, std::uint32_t rows) {
  if (src == nullptr || dst == nullptr || n == 0 || stride == 0 || rows == 0) {
    return 0;
  }
  const std::size_t plane = n;
  const auto swap = kernels().swap;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t at = r * stride;
    std::uint8_t* const d = dst + at;
    if (src == dst) {
      swap(d, d + 2 * plane, plane);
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
  // A byte loop that the compiler widens to whole vectors: the same bytes as
  // four-byte steps, faster, and indifferent to alignment.
  kernels().invert(data, count);
  return 1;
}
