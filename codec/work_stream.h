// The picture's stream as the walker reads it, through the block's io and
// held in its work buffer: the composition's passes each play the stream
// from the picture's first byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codec/embedded.h"
#include "pict/walker.h"

namespace codec {

// The stream through the block's io, held in its work buffer.
class WorkStream final : public PictStream {
public:
  explicit WorkStream(PictDecodeBlock* b) : b_(b) {}

  const std::uint8_t* window(std::uint32_t want, std::uint32_t* got) override {
    want = std::min(want, b_->workBytes);
    if (end_ - pos_ < want) {
      fill(want);
    }
    *got = std::min(want, end_ - pos_);
    return b_->workBuf + pos_;
  }

  bool skip(std::uint64_t n) override {
    const std::uint32_t here = end_ - pos_;
    if (n <= here) {
      pos_ += static_cast<std::uint32_t>(n);
      offset_ += n;
      return true;
    }
    n -= here;
    offset_ += here;
    pos_ = end_ = 0;
    while (n != 0) {
      const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, b_->workBytes));
      const std::int32_t r = ended_ ? 0 : readBlock(b_, b_->workBuf, piece);
      if (r <= 0) {
        ended_ = true;
        return false;
      }
      n -= static_cast<std::uint32_t>(r);
      offset_ += static_cast<std::uint32_t>(r);
    }
    return true;
  }

  std::uint64_t offset() const override { return offset_; }

private:
  void fill(std::uint32_t want) {
    if (pos_ != 0) {
      std::memmove(b_->workBuf, b_->workBuf + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    while (end_ < want && !ended_) {
      const std::int32_t r = readBlock(b_, b_->workBuf + end_, b_->workBytes - end_);
      if (r <= 0) {
        ended_ = true;
      } else {
        end_ += static_cast<std::uint32_t>(r);
      }
    }
  }

  PictDecodeBlock* b_;
  std::uint32_t pos_ = 0;
  std::uint32_t end_ = 0;
  std::uint64_t offset_ = 0;
  bool ended_ = false;
};

} // namespace codec
