#include "support/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>

namespace vexlor::test {

namespace {

struct Binding {
  MemoryStream* stream;
  bool writing;
};

// The callback gets only the block; this maps it back to its stream.
std::map<const void*, Binding>& bindings() {
  static std::map<const void*, Binding> map;
  return map;
}

} // namespace

MemoryStream::MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

MemoryStream::~MemoryStream() {
  auto& map = bindings();
  for (auto it = map.begin(); it != map.end();) {
    it = it->second.stream == this ? map.erase(it) : std::next(it);
  }
}

void MemoryStream::attachKey(const void* block, bool writing) {
  bindings()[block] = Binding{this, writing};
}

void MemoryStream::attach(PictDecodeBlock& block) {
  attachKey(&block, false);
  block.io = &MemoryStream::io;
}

void MemoryStream::attach(PictEncodeBlock& block) {
  attachKey(&block, true);
  block.io = &MemoryStream::io;
}

void MemoryStream::setChunks(std::vector<std::uint32_t> chunks, bool cycle, std::size_t from) {
  chunks_ = std::move(chunks);
  chunkAt_ = 0;
  cycle_ = cycle;
  chunksFrom_ = from;
}

void MemoryStream::setFailAfter(std::size_t bytes) {
  failAfter_ = bytes;
  moved_ = 0;
}

void MemoryStream::setWriteShort(bool on) { writeShort_ = on; }

void MemoryStream::setResult(std::int32_t result) { result_ = result; }

void MemoryStream::clearLog() {
  requests_.clear();
  results_.clear();
}

std::uint32_t MemoryStream::limit(std::uint32_t count) {
  if (!chunks_.empty() && position_ >= chunksFrom_ && (cycle_ || chunkAt_ < chunks_.size())) {
    count = std::min(count, chunks_[chunkAt_ % chunks_.size()]);
    ++chunkAt_;
  }
  if (failAfter_) {
    const std::size_t left = *failAfter_ > moved_ ? *failAfter_ - moved_ : 0;
    count = static_cast<std::uint32_t>(std::min<std::size_t>(count, left));
  }
  return count;
}

std::int32_t MemoryStream::move(std::uint8_t* buffer, std::uint32_t count, bool writing) {
  std::uint32_t n = limit(count);
  if (writing) {
    if (writeShort_ && n == count && n != 0) {
      --n;
    }
    if (bytes_.size() < position_ + n) {
      bytes_.resize(position_ + n);
    }
    if (n != 0) {
      std::memcpy(bytes_.data() + position_, buffer, n);
    }
  } else {
    const std::size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    n = static_cast<std::uint32_t>(std::min<std::size_t>(n, left));
    if (n != 0) {
      std::memcpy(buffer, bytes_.data() + position_, n);
    }
  }
  position_ += n;
  moved_ += n;
  return static_cast<std::int32_t>(n);
}

std::int32_t PICT_STDCALL MemoryStream::io(std::uint8_t* buffer, std::uint32_t count,
                                           void* block) {
  const auto it = bindings().find(block);
  if (it == bindings().end()) {
    return 0;
  }
  MemoryStream& s = *it->second.stream;
  std::int32_t r = s.move(buffer, count, it->second.writing);
  if (s.result_) {
    r = *s.result_;
  }
  s.requests_.push_back(count);
  s.results_.push_back(r);
  return r;
}

} // namespace vexlor::test
