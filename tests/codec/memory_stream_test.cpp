// The in-memory stream that the codec suites and fuzzers read and write
// through: its short reads, failures and lies must be the ones it documents.
#include <vector>

#include <gtest/gtest.h>

#include "support/memory_stream.h"

namespace vexlor::test {
namespace {

// Reads `asks` through the callback; returns the results.
std::vector<std::int32_t> readAll(MemoryStream& s, const std::vector<std::uint32_t>& asks) {
  PictDecodeBlock b{};
  s.attach(b);
  std::vector<std::int32_t> got;
  std::uint8_t buffer[64];
  for (const std::uint32_t n : asks) {
    got.push_back(b.io(buffer, n, &b));
  }
  return got;
}

TEST(MemoryStream, ReadsInChunksAndStops) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> chunks;
    bool cycle;
    std::size_t from;
    std::size_t failAfter; // 0: never
    std::vector<std::int32_t> results;
  };
  // 20 bytes, read 8 at a time.
  const Case cases[] = {
      {"plain", {}, true, 0, 0, {8, 8, 4, 0}},
      {"cycling chunks", {3, 0}, true, 0, 0, {3, 0, 3, 0}},
      {"chunks once", {3, 0}, false, 0, 0, {3, 0, 8, 8}},
      {"chunks behind a position", {1}, true, 8, 0, {8, 1, 1, 1}},
      {"fails after 10", {}, true, 0, 10, {8, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(20);
    MemoryStream s(bytes);
    s.setChunks(c.chunks, c.cycle, c.from);
    if (c.failAfter != 0) {
      s.setFailAfter(c.failAfter);
    }
    EXPECT_EQ(readAll(s, {8, 8, 8, 8}), c.results) << c.what;
    EXPECT_EQ(s.requests(), (std::vector<std::uint32_t>{8, 8, 8, 8})) << c.what;
  }
}

TEST(MemoryStream, WritesShortAndLies) {
  PictEncodeBlock b{};
  MemoryStream s;
  s.attach(b);
  std::uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(b.io(data, 4, &b), 4);
  s.setWriteShort(true);
  EXPECT_EQ(b.io(data, 4, &b), 3);
  EXPECT_EQ(s.bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4, 1, 2, 3}));
  s.seek(1);
  s.setWriteShort(false);
  s.setResult(-7);
  EXPECT_EQ(b.io(data, 1, &b), -7);
  EXPECT_EQ(s.bytes()[1], 1) << "the lie reports, the bytes still move";
}

TEST(MemoryStream, DetachesWhenDestroyed) {
  PictDecodeBlock b{};
  {
    MemoryStream s(std::vector<std::uint8_t>(8, 1));
    s.attach(b);
  }
  std::uint8_t buffer[8];
  EXPECT_EQ(b.io(buffer, 8, &b), 0);
}

} // namespace
} // namespace vexlor::test
