// A PICT stream over bytes held whole, for tests that play the walker
// themselves. The bytes are the caller's and must outlive the stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pict/walker.h"

namespace vexlor::test {

class BytesPictStream final : public PictStream {
public:
  explicit BytesPictStream(const std::vector<std::uint8_t>& b) : b_(b) {}
  const std::uint8_t* window(std::uint32_t want, std::uint32_t* got) override {
    *got = static_cast<std::uint32_t>(std::min<std::size_t>(want, b_.size() - pos_));
    return b_.data() + pos_;
  }
  bool skip(std::uint64_t n) override {
    pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(b_.size(), pos_ + n));
    return pos_ < b_.size();
  }
  std::uint64_t offset() const override { return pos_; }

private:
  const std::vector<std::uint8_t>& b_;
  std::size_t pos_ = 0;
};

} // namespace vexlor::test
