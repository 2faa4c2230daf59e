// Codec runs over in-memory streams, driven as the plug-in drives them
// (buffers of the sizes it gives, rows as blue-green-red triplets), without a
// file or a global memory block in the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/content.h"
#include "codec/codec.h"

namespace bench {

// The plug-in's least decoder work buffer, and the room its line buffer
// fills with whole rows.
inline constexpr std::uint32_t kTransferBytes = 262144;

// The codec's kind for a picture's depth.
std::uint16_t kindOf(const Picture& pic);

// A decoding run over a stream in memory. The buffers are allocated once, so
// that repeated runs measure the codec and not the allocator; each run opens
// the stream afresh, as a host's header read and image read do.
class MemoryDecoder {
public:
  explicit MemoryDecoder(const std::vector<std::uint8_t>& stream);

  // Whether the stream opened.
  bool ok() const { return ok_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t rowBytes() const { return rowBytes_; }
  std::uint16_t kind() const { return kind_; }

  // Decodes every row from the start; sink(rows, count) receives each band,
  // rows rowBytes() apart. Returns false when a codec call fails.
  template <typename Sink> bool run(Sink&& sink) {
    if (!start()) {
      return false;
    }
    std::uint32_t done = 0;
    while (done < height_) {
      if (pictDecBand(&block_) != pictOk) {
        return false;
      }
      sink(static_cast<const std::uint8_t*>(block_.lineBuf), block_.bandRows);
      done += block_.bandRows;
    }
    return pictDecEnd(&block_) == pictOk;
  }

private:
  static std::int32_t PICT_STDCALL read(std::uint8_t* buffer, std::uint32_t count, void* block);
  bool open();
  bool start();

  // The block comes first, so that the callback's block argument is `this`.
  PictDecodeBlock block_{};
  const std::vector<std::uint8_t>* stream_;
  std::size_t position_ = 0;
  bool ok_ = false;
  std::uint32_t width_ = 0, height_ = 0, rowBytes_ = 0;
  std::uint16_t kind_ = 0;
  std::vector<std::uint8_t> work_, state_, palette_, line_;
};

// An encoding run into memory, buffers allocated once. run() encodes the
// picture from its rows (which it copies into the line buffer band by band,
// as the plug-in's row source does) and returns the stream length, 0 when a
// codec call fails.
class MemoryEncoder {
public:
  explicit MemoryEncoder(const Picture& pic);
  std::size_t run();
  const std::vector<std::uint8_t>& stream() const { return out_; }

private:
  static std::int32_t PICT_STDCALL write(std::uint8_t* buffer, std::uint32_t count, void* block);

  PictEncodeBlock block_{};
  const Picture* pic_;
  std::vector<std::uint8_t> out_;
  std::size_t position_ = 0;
  std::vector<std::uint8_t> work_, state_, palette_, line_;
};

// Encodes pic into a complete PICT stream; empty when a codec call fails.
std::vector<std::uint8_t> encodePict(const Picture& pic);

} // namespace bench
