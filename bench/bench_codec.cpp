// Whole pictures through the codec alone: a stream in memory decoded into the
// line buffer as blue-green-red rows, and the rows encoded back into a stream
// in memory, with the buffers the plug-in gives. Throughput is counted in
// bytes of pixel data (the unpacked rows), not of the stream.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bench/memory_codec.h"
#include "bench/pictures.h"

namespace {

using bench::Content;
using bench::Kind;

void reportPicture(benchmark::State& state, const bench::Case& c) {
  const auto pixelBytes = static_cast<std::int64_t>(c.picture.rows.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * pixelBytes);
  state.counters["stream%"] =
      100.0 * static_cast<double>(c.pict.size()) / static_cast<double>(pixelBytes);
}

void decode(benchmark::State& state, Kind kind, Content content) {
  const bench::Case& c = bench::benchCase(kind, content);
  bench::MemoryDecoder decoder(c.pict);
  if (!decoder.ok()) {
    state.SkipWithError("the stream did not open");
    return;
  }
  // A figure counts only if the rows come back as they went in.
  std::size_t at = 0;
  bool same = true;
  const bool ran = decoder.run([&](const std::uint8_t* rows, std::uint32_t count) {
    const std::size_t bytes = std::size_t{count} * decoder.rowBytes();
    same = same && at + bytes <= c.picture.rows.size() &&
           std::memcmp(rows, c.picture.rows.data() + at, bytes) == 0;
    at += bytes;
  });
  if (!ran || !same || at != c.picture.rows.size()) {
    state.SkipWithError("the decoded rows differ from the picture");
    return;
  }
  for (auto _ : state) {
    const bool ok = decoder.run([](const std::uint8_t* rows, std::uint32_t count) {
      benchmark::DoNotOptimize(rows);
      benchmark::DoNotOptimize(count);
    });
    if (!ok) {
      state.SkipWithError("a band call failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  reportPicture(state, c);
}

void encode(benchmark::State& state, Kind kind, Content content) {
  const bench::Case& c = bench::benchCase(kind, content);
  bench::MemoryEncoder encoder(c.picture);
  for (auto _ : state) {
    const std::size_t n = encoder.run();
    if (n == 0) {
      state.SkipWithError("an encoder call failed");
      break;
    }
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  reportPicture(state, c);
}

const int kRegistered = [] {
  for (const Kind kind : bench::kKinds) {
    for (const Content content : bench::kContents) {
      const std::string suffix =
          std::string("/") + bench::kindName(kind) + "/" + bench::contentName(content);
      benchmark::RegisterBenchmark(("codecDecode" + suffix).c_str(), decode, kind, content)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("codecEncode" + suffix).c_str(), encode, kind, content)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  return 0;
}();

} // namespace

BENCHMARK_MAIN();
