// What the harnesses share: options taken from the front of the input, heap
// blocks of exactly the size the codec was promised (so that the sanitizer
// sees the first byte past them), an in-memory stream whose reads are cut
// into pieces the input chooses, and a check that aborts on a broken promise.
//
// A harness is one LLVMFuzzerTestOneInput. Under libFuzzer it is linked with
// -fsanitize=fuzzer; otherwise with replay_main.cpp, which runs it over every
// file of the folders and files it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/codec.h"

namespace vexlor::fuzz {

// A broken promise of the code under test: report it the way a sanitizer
// does, so that libFuzzer keeps the input and CTest fails.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  std::abort();
}
#define FUZZ_CHECK(cond)                                                                           \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      ::vexlor::fuzz::fail(#cond, __FILE__, __LINE__);                                             \
    }                                                                                              \
  } while (0)

// Option bytes from the front of the input; past its end every option is 0.
class Options {
public:
  Options(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t u16() {
    const std::uint16_t hi = u8();
    return static_cast<std::uint16_t>(hi << 8 | u8());
  }
  // The bytes not taken as options.
  const std::uint8_t* rest() const { return data_ + (at_ < size_ ? at_ : size_); }
  std::size_t restSize() const { return at_ < size_ ? size_ - at_ : 0; }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A heap block of exactly `size` bytes (at least one, so that an address
// exists), aligned for the codec's state area, filled with a byte the codec
// must not rely on.
class Block {
public:
  explicit Block(std::size_t size = 0) { resize(size); }
  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  // A fresh block of the new size keeping the old contents, as a reallocation.
  void resize(std::size_t size) {
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[size == 0 ? 1 : size]);
    std::memset(grown.get(), 0xCD, size == 0 ? 1 : size);
    if (bytes_) {
      std::memcpy(grown.get(), bytes_.get(), size < size_ ? size : size_);
    }
    bytes_ = std::move(grown);
    size_ = size;
  }

private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// A byte stream over memory behind a codec block's io. Reads move at most
// the next piece of `pieces` (cycled; 0 means the whole request, 0xFF a
// read that moves nothing); writes append. The block's address is the key,
// so there is one stream per harness run.
class Stream {
public:
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
  std::vector<std::uint8_t> pieces;
  bool cutAll = true; // false: only reads after the first band call's skip are cut
  std::size_t cutFrom = 0;

  static Stream*& current() {
    static Stream* stream = nullptr;
    return stream;
  }

  static std::int32_t PICT_STDCALL io(std::uint8_t* buffer, std::uint32_t count, void*) {
    Stream& s = *current();
    std::size_t n = count;
    if (!s.pieces.empty() && (s.cutAll || s.position >= s.cutFrom)) {
      const std::uint8_t piece = s.pieces[s.next_++ % s.pieces.size()];
      n = piece == 0 ? n : piece == 0xFF ? 0 : (piece < n ? piece : n);
    }
    if (s.writing) {
      s.bytes.insert(s.bytes.end(), buffer, buffer + count);
      s.position += count;
      return static_cast<std::int32_t>(count);
    }
    const std::size_t left = s.position < s.bytes.size() ? s.bytes.size() - s.position : 0;
    n = n < left ? n : left;
    if (n != 0) {
      std::memcpy(buffer, s.bytes.data() + s.position, n);
    }
    s.position += n;
    return static_cast<std::int32_t>(n);
  }

  bool writing = false;

private:
  std::size_t next_ = 0;
};

// The picture's row length for a kind and width, as the codec computes it.
inline std::uint32_t rowLength(std::uint16_t kind, std::uint32_t width) {
  return kind == pictKindBilevel ? (width + 7) / 8 : kind == pictKindIndexed ? width : 3 * width;
}

} // namespace vexlor::fuzz
