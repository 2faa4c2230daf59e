// The row coder and the plane transforms on their own, in the row sizes the
// codec meets: 300, 3000 and 24573 bytes (a direct-colour row of 100, 1000
// and 8191 pixels), and plane transforms on 8191-pixel rows. Throughput is
// counted in unpacked row bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/content.h"
#include "pixel/packbits.h"
#include "pixel/planes.h"

namespace {

using bench::Content;

constexpr std::uint32_t kRowSizes[] = {300, 3000, 24573};
// Distinct rows per measurement, so that the branch predictor cannot learn one
// row by heart; together they stay well inside the second-level cache.
constexpr std::uint32_t kRowsPerSet = 16;

// Upper bound on the packed size of n bytes: all of them as literals plus one header byte for each
// started group of 128. For n = 300 that is 300 + 427 / 128 = 303, for 24573 it is 24573 + 192 =
// 24765.
std::uint32_t packedRoom(std::uint32_t n) { return n + (n + 127) / 128; }

// packed[i] is the encoded form of rows[i]; each unpacked row is n bytes long, while the packed
// lengths differ from row to row.
struct RowSet {
  std::uint32_t n = 0;
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<std::vector<std::uint8_t>> packed;
};

// Encodes with the same routine that packBitsEncode measures, so the decode benchmark depends on
// that encoder for its input.
RowSet makeRowSet(Content content, std::uint32_t n) {
  RowSet set;
  set.n = n;
  set.rows = bench::makeRows(content, n, kRowsPerSet);
  for (std::uint32_t i = 0; i < kRowsPerSet; ++i) {
    std::vector<std::uint8_t> out(packedRoom(n));
    const std::uint8_t* in = set.rows[i].data();
    // The encoder moves o past the last byte it wrote, so the distance from the buffer's start is
    // the packed length.
    std::uint8_t* o = out.data();
    packBitsEncodeRow(in, o, n);
    // The vector's size must be the exact packed length, because packBitsDecode passes it to the
    // decoder as the input size.
    out.resize(static_cast<std::size_t>(o - out.data()));
    set.packed.push_back(std::move(out));
  }
  return set;
}

void packBitsEncode(benchmark::State& state, Content content, std::uint32_t n) {
  const RowSet set = makeRowSet(content, n);
  std::vector<std::uint8_t> out(packedRoom(n));
  std::size_t packedBytes = 0;
  std::uint32_t i = 0;
  for (auto _ : state) {
    // Both pointers are set again for each iteration, as the call advances the output pointer and
    // the next row starts at the front of the same buffer.
    const std::uint8_t* in = set.rows[i].data();
    std::uint8_t* o = out.data();
    packBitsEncodeRow(in, o, n);
    benchmark::DoNotOptimize(o);
    benchmark::ClobberMemory();
    // Summed over every iteration, so the ratio below averages the rows in the proportion they
    // were visited.
    packedBytes += static_cast<std::size_t>(o - out.data());
    i = (i + 1) % kRowsPerSet;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n);
  // Packed size as a percentage of the unpacked size. It can pass 100: a 300-byte row that fills
  // its 303 bytes of room gives 101.
  state.counters["packed%"] =
      benchmark::Counter(100.0 * static_cast<double>(packedBytes) /
                         (static_cast<double>(state.iterations()) * static_cast<double>(n)));
}

void packBitsDecode(benchmark::State& state, Content content, std::uint32_t n) {
  // The encoding happens here, before the timed loop, so only decoding is measured.
  const RowSet set = makeRowSet(content, n);
  std::vector<std::uint8_t> out(n);
  std::uint32_t i = 0;
  for (auto _ : state) {
    const std::uint8_t* in = set.packed[i].data();
    std::uint8_t* o = out.data();
    packBitsDecodeRow(in, o, n, static_cast<std::uint32_t>(set.packed[i].size()));
    benchmark::DoNotOptimize(o);
    benchmark::ClobberMemory();
    i = (i + 1) % kRowsPerSet;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

// Plane transforms as the band loops call them: in place on one row of the
// line buffer with the row scratch, blue-green-red order (reverse set).
constexpr std::uint32_t kPlanePixels = 8191;

// split and join work within one buffer and need the scratch row; the Apart forms use two buffers
// and pass a null scratch.
enum class PlaneOp { split, join, splitApart, joinApart, swapOuter, invert };

void planes(benchmark::State& state, PlaneOp op) {
  const std::uint32_t n = kPlanePixels;
  const std::uint32_t rowBytes = 3 * n;
  // 3 * 8191 = 24573 bytes, the same length as the largest of kRowSizes.
  std::vector<std::uint8_t> row = bench::makeRows(Content::natural, rowBytes, 1)[0];
  std::vector<std::uint8_t> other(rowBytes);
  std::vector<std::uint8_t> scratch(rowBytes);
  // The in-place operations take the previous iteration's result as input, since row is not
  // refilled between iterations.
  for (auto _ : state) {
    std::int32_t ok = 0;
    switch (op) {
    case PlaneOp::split:
      ok = pictSplitPlanes(row.data(), row.data(), scratch.data(), n, rowBytes, 1, 1);
      break;
    case PlaneOp::join:
      ok = pictJoinPlanes(row.data(), row.data(), scratch.data(), n, rowBytes, 1, 1);
      break;
    case PlaneOp::splitApart:
      ok = pictSplitPlanes(row.data(), other.data(), nullptr, n, rowBytes, 1, 1);
      break;
    case PlaneOp::joinApart:
      ok = pictJoinPlanes(row.data(), other.data(), nullptr, n, rowBytes, 1, 1);
      break;
    case PlaneOp::swapOuter:
      ok = pictSwapOuterPlanes(row.data(), row.data(), n, rowBytes, 1);
      break;
    case PlaneOp::invert:
      ok = pictInvertBytes(row.data(), rowBytes);
      break;
    }
    // Handing over the result keeps the call from being optimised away; ClobberMemory does the
    // same for the bytes written.
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * rowBytes);
}

// Runs during static initialisation, before main. Three contents by three sizes by two directions
// give 18 benchmarks, and the plane operations add 6; a name reads like
// packBitsDecodeRow/natural/300.
const int kRegistered = [] {
  for (const Content content : bench::kContents) {
    for (const std::uint32_t n : kRowSizes) {
      const std::string suffix =
          std::string("/") + bench::contentName(content) + "/" + std::to_string(n);
      benchmark::RegisterBenchmark(("packBitsDecodeRow" + suffix).c_str(), packBitsDecode, content,
                                   n);
      benchmark::RegisterBenchmark(("packBitsEncodeRow" + suffix).c_str(), packBitsEncode, content,
                                   n);
    }
  }
  const std::pair<const char*, PlaneOp> ops[] = {
      {"pictSplitPlanes/inPlace/8191", PlaneOp::split},
      {"pictJoinPlanes/inPlace/8191", PlaneOp::join},
      {"pictSplitPlanes/apart/8191", PlaneOp::splitApart},
      {"pictJoinPlanes/apart/8191", PlaneOp::joinApart},
      {"pictSwapOuterPlanes/inPlace/8191", PlaneOp::swapOuter},
      {"pictInvertBytes/8191", PlaneOp::invert},
  };
  for (const auto& [name, op] : ops) {
    // op is stored with the benchmark and passed to planes after the state.
    benchmark::RegisterBenchmark(name, planes, op);
  }
  return 0;
}();

} // namespace

BENCHMARK_MAIN();
