// Moving colour components between triplets and planes.
//
// A row of n entries is either n triplets (entry k at bytes 3k..3k+2) or three
// planes of n bytes (plane j at bytes j*n..j*n+n-1). Rows stand `stride`
// bytes apart in source and destination alike; only the first 3n bytes of
// each destination row are written. Source and destination are the very same
// rows (in place) or do not overlap; stride >= 3n; a given scratch holds one
// stride. These three conditions are the caller's to keep.
//
// In place, each row is first copied whole to the scratch: the caller's, or
// when none is given a 768-byte one of the routine's own (enough for a
// palette of 256 triplets).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kPlanesOwnScratchBytes = 768;

// Triplets to planes. Plane j receives component j, or 2 - j with reverse.
// Returns 0, writing nothing, for a null source or destination, a zero n,
// stride or row count, or an in-place call without scratch whose stride
// exceeds 768; 1 otherwise.
std::int32_t pictSplitPlanes(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* scratch,
                             std::uint32_t n, std::uint32_t stride, std::uint32_t rows,
                             std::int32_t reverse);

// Planes to triplets: entry k is planes 0, 1, 2 at k, or 2, 1, 0 with reverse.
// Same refusals as pictSplitPlanes. A split and a join with the same reverse
// flag undo each other.
std::int32_t pictJoinPlanes(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* scratch,
                            std::uint32_t n, std::uint32_t stride, std::uint32_t rows,
                            std::int32_t reverse);

// Writes each planar row with planes 0 and 2 exchanged. Returns 0, writing
// nothing, for a null source or destination or a zero n, stride or row count.
std::int32_t pictSwapOuterPlanes(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t n,
                                 std::uint32_t stride, std::uint32_t rows);

// Complements every bit of `count` bytes; always returns 1.
std::int32_t pictInvertBytes(std::uint8_t* data, std::uint32_t count);
