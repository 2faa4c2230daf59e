// An in-memory byte stream behind a codec block's `io` callback.
//
// The stream is a byte vector and a position. Attached to a PictDecodeBlock
// it reads from the position; attached to a PictEncodeBlock it writes at the
// position (overwriting, and growing the vector past its end). It can also
// misbehave the ways a real file or callback does:
//
//   setChunks({100, 7}, cycle, from)
//                               successive calls move at most 100, 7, 100, 7...
//                               bytes (cycle) or 100, 7 and then any count
//                               (no cycle). A chunk of 0 makes that call move
//                               nothing, as a read at a pipe's dry moment.
//                               Calls made while the position is below `from`
//                               (default 0) are not limited and use no chunk:
//                               a decoder's header skip must come back whole.
//   setFailAfter(n)             after n bytes moved in total the stream moves
//                               no more: a read returns what is left below n,
//                               then 0; a write stores and reports as much.
//   setWriteShort(true)         every write stores and reports one byte fewer
//                               than it was asked for.
//   setResult(r)                every call reports r whatever it moved (a
//                               callback that lies, negative or too large).
//
// Every call is logged: the count asked and the result returned.
//
//   MemoryStream in(bytes);
//   PictDecodeBlock b{};
//   in.attach(b);            // b.io now reads `in`; the block is the key
//   ...pictDecOpen(&b)...; in.seek(0); ...
//
// A block is attached to at most one stream; attaching again replaces the
// stream, and a stream detaches itself from its blocks when destroyed. The
// callback finds its stream through the block pointer it is passed, so a
// block must not move while attached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "codec/codec.h"

namespace vexlor::test {

class MemoryStream {
public:
  explicit MemoryStream(std::vector<std::uint8_t> bytes = {});
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  void attach(PictDecodeBlock& block);
  void attach(PictEncodeBlock& block);

  void setChunks(std::vector<std::uint32_t> chunks, bool cycle = true, std::size_t from = 0);
  void setFailAfter(std::size_t bytes);
  void setWriteShort(bool on);
  void setResult(std::int32_t result);

  void seek(std::size_t position) { position_ = position; }
  std::size_t position() const { return position_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  // Counts asked and results returned, one entry per call.
  const std::vector<std::uint32_t>& requests() const { return requests_; }
  const std::vector<std::int32_t>& results() const { return results_; }
  void clearLog();

  // The `io` callback the attached blocks get.
  static std::int32_t PICT_STDCALL io(std::uint8_t* buffer, std::uint32_t count, void* block);

private:
  std::int32_t move(std::uint8_t* buffer, std::uint32_t count, bool writing);
  std::uint32_t limit(std::uint32_t count);
  void attachKey(const void* block, bool writing);

  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::vector<std::uint32_t> chunks_;
  std::size_t chunkAt_ = 0;
  bool cycle_ = true;
  std::size_t chunksFrom_ = 0;
  std::optional<std::size_t> failAfter_;
  std::size_t moved_ = 0;
  bool writeShort_ = false;
  std::optional<std::int32_t> result_;
  std::vector<std::uint32_t> requests_;
  std::vector<std::int32_t> results_;
};

} // namespace vexlor::test
