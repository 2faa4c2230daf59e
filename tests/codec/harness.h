// Drives whole encoding and decoding runs over owned buffers, the way the
// plug-in does, so that each test states only what it varies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/codec.h"
#include "support/memory_stream.h"

namespace vexlor::test {

// A heap block of exactly `size` bytes, aligned for PictPrivateState, so that
// the sanitizer sees the first byte past it.
class Buffer {
public:
  Buffer() = default;
  explicit Buffer(std::size_t size, std::uint8_t fill = 0);
  std::uint8_t* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  // A new block of `size` bytes keeping the old contents (as a reallocation).
  void resize(std::size_t size);

private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
};

// A picture in the form the caller hands over and gets back for `flags`.
struct Picture {
  std::uint16_t kind = pictKindIndexed;
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  std::uint16_t hRes = 72;
  std::uint16_t vRes = 72;
  std::vector<std::uint8_t> rows;    // height rows of the picture's row length
  std::vector<std::uint8_t> palette; // 768 bytes in the form flags bits 0 and 1 give
};

std::uint32_t pictureRowLength(std::uint16_t kind, std::uint16_t width);

// A picture's pixels as red, green, blue triplets, rows back to back: an
// indexed one's through its palette (as flags 0 lay it out), a bilevel
// one's set bits black.
std::vector<std::uint8_t> rgbOf(const Picture& picture);

// Rows of random bytes (seeded), or every byte `flat`.
Picture makePicture(std::uint16_t kind, std::uint16_t width, std::uint16_t height,
                    std::uint32_t seed, bool flat = false);

// The workers the runs lend the codec when a test does not say: the number
// in VEXLOR_THREADS, or 1 (every row on the test's thread). ctest runs the
// suites again with 2 and 8.
std::uint32_t defaultWorkers();

// Lends `workers` threads to the block: a parallel hook that starts a
// std::thread for every job past the first and joins them all. 1 lends none.
void lendWorkers(PictDecodeBlock& block, std::uint32_t workers);
void lendWorkers(PictEncodeBlock& block, std::uint32_t workers);
// Calls of the lent hook so far, over all runs.
std::uint32_t parallelCalls();
// The row scratches a state area holds at the default workers.
std::uint32_t jobSlots();

struct EncodeOptions {
  std::uint16_t flags = 0;
  std::uint32_t workers = defaultWorkers();
  std::uint32_t bandRows = 0;  // rows per band call; 0: all rows in one call
  std::uint32_t workBytes = 0; // 0: exactly what init reports
  std::uint32_t rowGap = 0;    // line buffer rows stand this much further apart
};

struct EncodeResult {
  PictStatus status = pictOk;  // first non-zero status of the run
  std::vector<std::uint8_t> stream;
  std::vector<std::uint32_t> writes; // counts written, one per io call
};

EncodeResult encode(const Picture& picture, const EncodeOptions& options = {});

struct DecodeOptions {
  std::uint16_t flags = 0;          // for the open (bits 0, 1) and the rows (bits 2, 3)
  std::uint32_t workers = defaultWorkers();
  std::uint32_t lineRows = 0;       // line buffer rows; 0: as many as fit in 32768 bytes
  std::uint32_t workBytes = 0;      // 0: exactly what the open reports
  std::uint32_t rowBytes = 0;       // 0: the picture's; more: row-by-row mode
  std::vector<std::uint32_t> chunks = {}; // read chunk sizes, cycling, behind the header
  bool fonts = true;                // lend the embedded faces for text
  std::uint32_t failAlloc = 0;      // memAlloc's call that fails (1 the first); 0: none
};

// memAlloc's calls and the blocks it has out, over the runs so far.
struct AllocCounts {
  std::uint32_t calls = 0;
  std::int64_t live = 0;
};
AllocCounts allocCounts();

// Each of memAlloc's calls in a run of the picture failing in turn (the run
// without a failure making more than atLeast of them): the run fails, or
// delivers the clean run's picture, and nothing stays allocated.
void expectEachFailingAllocationFailsTheRun(const std::vector<std::uint8_t>& pict, std::uint32_t atLeast);

// A decoding run opened and started the way the plug-in does it, with its
// buffers and stream exposed for tests that step through the band calls.
class DecodeRun {
public:
  DecodeRun(const std::vector<std::uint8_t>& stream, const DecodeOptions& options = {});
  PictStatus status() const { return status_; } // of the init, open or start
  PictStatus band() { return pictDecBand(&block); }
  // The row of the last band at index i, the picture's row length long.
  const std::uint8_t* row(std::uint32_t i) { return line.data() + std::size_t{block.rowBytes} * i; }

  MemoryStream stream;
  PictDecodeBlock block{};
  Buffer work, state, palette, line, canvas;
  std::uint32_t rowLength = 0;      // the picture's, as the open reported it
  std::uint32_t reportedWork = 0;   // workBytes after the open
  std::vector<std::uint8_t> paletteAfterOpen;
  std::vector<std::int32_t> openReads; // io results during the open

private:
  PictStatus status_ = pictOk;
};

struct DecodeResult {
  PictStatus status = pictOk; // first non-zero status of the run
  Picture picture;            // geometry, kind, palette and the first height rows
  std::uint32_t skipBytes = 0;
  std::uint32_t rowLength = 0;      // as the open reported it
  std::vector<std::uint16_t> bands; // bandRows of every successful band call
};

DecodeResult decode(const std::vector<std::uint8_t>& stream, const DecodeOptions& options = {});

} // namespace vexlor::test
