// A picture held whole in memory, as a PictStream: what the header call and
// the explainer walk.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pict/walk_state.h"

namespace pict {

class MemoryStream final : public PictStream {
public:
  MemoryStream(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(size) {}
  const std::uint8_t* window(std::uint32_t want, std::uint32_t* got) override {
    *got = static_cast<std::uint32_t>(std::min<std::uint64_t>(want, size_ - pos_));
    return data_ + pos_;
  }
  bool skip(std::uint64_t n) override {
    if (n > size_ - pos_) {
      pos_ = size_;
      return false;
    }
    pos_ += n;
    return true;
  }
  std::uint64_t offset() const override { return pos_; }

private:
  const std::uint8_t* data_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
};

} // namespace pict
