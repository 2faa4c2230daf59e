/*
 * Drives the codec end to end, so a test supplies only a picture or a byte stream and the options
 * it varies. encode goes through init, open, one call per band and end; DecodeRun goes through
 * init, open, scan and start, and decode then steps the bands and gathers their rows. Sizes the
 * codec leaves on the shared block after one stage decide the buffers allocated for the next, so
 * the stages cannot be reordered. The hook and allocation counters are file-wide and keep growing
 * across runs, so differences matter, not totals.
 */
#include "codec/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>

#include "fonts/font_data.h"

namespace vexlor::test {

namespace {

constexpr std::align_val_t kAlign{alignof(std::max_align_t)};
constexpr std::uint32_t kLineTarget = 32768;

// RGB triplets into the form flags bits 0 and 1 select, and back.
std::vector<std::uint8_t> paletteToForm(const std::vector<std::uint8_t>& rgb, std::uint16_t flags) {
  std::vector<std::uint8_t> out(kPictPaletteBytes);
  const bool planar = (flags & pictFlagPalettePlanar) != 0;
  const bool bgr = (flags & pictFlagPaletteBgr) != 0;
  for (std::size_t i = 0; i < 256; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      // With the BGR flag, position c takes component 2 - c. For entry 5 and c = 0, out[15] then
      // comes from rgb[17]; with the planar flag as well it is out[5], since each component fills
      // 256 bytes in a row.
      const std::size_t comp = bgr ? 2 - c : c;
      out[planar ? c * 256 + i : 3 * i + c] = rgb[3 * i + comp];
    }
  }
  return out;
}

// Uses the index mapping of paletteToForm with source and destination swapped, so a change to one
// must be made in both. Reads 768 bytes from form without a length check.
std::vector<std::uint8_t> paletteFromForm(const std::uint8_t* form, std::uint16_t flags) {
  std::vector<std::uint8_t> rgb(kPictPaletteBytes);
  const bool planar = (flags & pictFlagPalettePlanar) != 0;
  const bool bgr = (flags & pictFlagPaletteBgr) != 0;
  for (std::size_t i = 0; i < 256; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      const std::size_t comp = bgr ? 2 - c : c;
      rgb[3 * i + comp] = form[planar ? c * 256 + i : 3 * i + c];
    }
  }
  return rgb;
}

// Every job past the first on a thread of its own, the first on the
// caller's: the simplest hook that really runs jobs at once.
std::atomic<std::uint32_t> hookCalls{0};

std::int32_t runOnThreads(void*, PictParallelJob job, void* context, std::uint32_t count) {
  hookCalls.fetch_add(1);
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (std::uint32_t i = 1; i < count; ++i) {
    threads.emplace_back(job, context, i);
  }
  // Job 0 starts after the other threads, so it overlaps them, and the joins below ensure that no
  // job outlives this call. A count of 0 runs nothing and still returns 1.
  if (count != 0) {
    job(context, 0);
  }
  for (std::thread& t : threads) {
    t.join();
  }
  return 1;
}

template <typename Block> void lend(Block& block, std::uint32_t workers) {
  block.threads = workers;
  block.parallel = workers > 1 ? runOnThreads : nullptr;
}

} // namespace

std::uint32_t defaultWorkers() {
  const char* value = std::getenv("VEXLOR_THREADS");
  if (value == nullptr) {
    return 1;
  }
  // Text that does not begin with a number makes stoul throw instead of falling back to 1.
  const unsigned long n = std::stoul(value);
  return n == 0 ? 1 : static_cast<std::uint32_t>(n);
}

std::uint32_t parallelCalls() { return hookCalls.load(); }

std::uint32_t jobSlots() { return std::min(defaultWorkers(), kPictMaxThreads); }

void lendWorkers(PictDecodeBlock& block, std::uint32_t workers) { lend(block, workers); }
void lendWorkers(PictEncodeBlock& block, std::uint32_t workers) { lend(block, workers); }

// At least one byte is requested, so a zero size still yields a pointer while size() reports 0.
Buffer::Buffer(std::size_t size, std::uint8_t fill)
    : data_(static_cast<std::uint8_t*>(::operator new(std::max<std::size_t>(size, 1), kAlign))),
      size_(size) {
  std::memset(data_.get(), fill, size);
}

// Storage from the aligned operator new must be released by the delete that takes the same
// alignment.
void Buffer::Free::operator()(std::uint8_t* p) const { ::operator delete(p, kAlign); }

// The new block starts zeroed: growing from 100 to 160 bytes keeps 100 and leaves 60 zeros.
// Pointers taken from data() earlier dangle afterwards.
void Buffer::resize(std::size_t size) {
  Buffer grown(size);
  std::memcpy(grown.data(), data(), std::min(size, size_));
  *this = std::move(grown);
}

std::uint32_t pictureRowLength(std::uint16_t kind, std::uint16_t width) {
  switch (kind) {
  case pictKindBilevel:
    // Rounds up to whole bytes: width 61 gives 68 / 8 = 8.
    return (width + 7u) / 8u;
  case pictKindIndexed:
    return width;
  default:
    return 3u * width;
  }
}

std::vector<std::uint8_t> rgbOf(const Picture& picture) {
  if (picture.kind != pictKindIndexed && picture.kind != pictKindBilevel) {
    return picture.rows;
  }
  const std::size_t rowBytes = pictureRowLength(picture.kind, picture.width);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(std::size_t{3} * picture.width * picture.height);
  for (std::size_t y = 0; y < picture.height; ++y) {
    for (std::size_t x = 0; x < picture.width; ++x) {
      if (picture.kind == pictKindBilevel) {
        // The leftmost pixel is the top bit, so x = 10 reads bit 5 of the row's second byte.
        const bool set = ((picture.rows.at(y * rowBytes + x / 8) >> (7 - x % 8)) & 1) != 0;
        rgb.insert(rgb.end(), 3, set ? 0 : 255);
      } else {
        const std::size_t i = picture.rows.at(y * rowBytes + x);
        rgb.insert(rgb.end(), picture.palette.begin() + static_cast<std::ptrdiff_t>(3 * i),
                   picture.palette.begin() + static_cast<std::ptrdiff_t>(3 * i + 3));
      }
    }
  }
  return rgb;
}

Picture makePicture(std::uint16_t kind, std::uint16_t width, std::uint16_t height,
                    std::uint32_t seed, bool flat) {
  Picture p;
  p.kind = kind;
  p.width = width;
  p.height = height;
  std::mt19937 rng(seed);
  const std::size_t n = std::size_t{pictureRowLength(kind, width)} * height;
  p.rows.resize(n);
  // Random rows are drawn before the palette, so an indexed palette then depends on the picture's
  // size as well as the seed. A flat picture repeats the seed's low byte.
  for (auto& b : p.rows) {
    b = flat ? static_cast<std::uint8_t>(seed) : static_cast<std::uint8_t>(rng());
  }
  p.palette.resize(kPictPaletteBytes);
  if (kind == pictKindBilevel) {
    // White then black, the order the decoder delivers.
    std::fill(p.palette.begin(), p.palette.begin() + 3, std::uint8_t{0xFF});
    std::fill(p.palette.begin() + 3, p.palette.end(), std::uint8_t{0x00});
  } else if (kind == pictKindIndexed) {
    for (auto& b : p.palette) {
      b = static_cast<std::uint8_t>(rng());
    }
  }
  return p;
}

EncodeResult encode(const Picture& picture, const EncodeOptions& options) {
  EncodeResult result;
  const std::uint32_t rowLength = pictureRowLength(picture.kind, picture.width);
  PictEncodeBlock b{};
  b.rowBytes = rowLength + options.rowGap;
  b.width = picture.width;
  b.height = picture.height;
  b.hRes = picture.hRes;
  b.vRes = picture.vRes;
  b.kind = picture.kind;
  b.flags = options.flags;
  lendWorkers(b, options.workers);
  MemoryStream out;
  out.attach(b);
  // Also serves the successful end. It copies what has been written so far, so a failed run still
  // shows its partial stream.
  const auto fail = [&](PictStatus status) {
    result.status = status;
    result.stream = out.bytes();
    result.writes = out.requests();
    return result;
  };
  if (const PictStatus s = pictEncInit(&b); s != pictOk) {
    return fail(s);
  }
  const std::uint32_t bandRows = options.bandRows != 0 ? options.bandRows : picture.height;
  Buffer work(options.workBytes != 0 ? options.workBytes : b.workBytes);
  Buffer line(std::size_t{b.rowBytes} * bandRows);
  Buffer state(b.stateBytes);
  Buffer palette(b.paletteBytes);
  const std::vector<std::uint8_t> form = paletteToForm(picture.palette, options.flags);
  std::memcpy(palette.data(), form.data(), form.size());
  b.workBuf = work.data();
  b.workBytes = static_cast<std::uint32_t>(work.size());
  b.lineBuf = line.data();
  b.lineBytes = static_cast<std::uint32_t>(line.size());
  b.state = reinterpret_cast<PictPrivateState*>(state.data());
  b.palette = palette.data();
  if (const PictStatus s = pictEncOpen(&b); s != pictOk) {
    return fail(s);
  }
  // Ten rows with bandRows 4 go out as 4, 4 and 2. Source rows stand rowLength apart but buffer
  // rows b.rowBytes apart, which is how rowGap takes effect.
  for (std::uint32_t row = 0; row < picture.height; row += bandRows) {
    const std::uint32_t n = std::min<std::uint32_t>(bandRows, picture.height - row);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::memcpy(line.data() + std::size_t{b.rowBytes} * i,
                  picture.rows.data() + std::size_t{rowLength} * (row + i), rowLength);
    }
    b.bandRows = static_cast<std::uint16_t>(n);
    if (const PictStatus s = pictEncBand(&b); s != pictOk) {
      return fail(s);
    }
  }
  return fail(pictEncEnd(&b));
}

namespace {
AllocCounts allocs;
// Position in allocs.calls at which memAlloc returns null; 0 refuses none. Overlapping runs share
// the latest setting.
std::uint32_t failAllocAt = 0;
} // namespace

AllocCounts allocCounts() { return allocs; }

DecodeRun::DecodeRun(const std::vector<std::uint8_t>& bytes, const DecodeOptions& options)
    : stream(bytes) {
  PictDecodeBlock& b = block;
  b.flags = options.flags;
  lendWorkers(b, options.workers);
  stream.attach(b);
  if ((status_ = pictDecInit(&b)) != pictOk) {
    return;
  }
  work = Buffer(b.workBytes);
  state = Buffer(b.stateBytes);
  palette = Buffer(b.paletteBytes);
  b.workBuf = work.data();
  b.state = reinterpret_cast<PictPrivateState*>(state.data());
  b.palette = palette.data();
  // allocs.calls does not restart per run, so after 40 earlier calls a failAlloc of 3 becomes 43.
  failAllocAt = options.failAlloc == 0 ? 0 : allocs.calls + options.failAlloc;
  b.memAlloc = [](void*, std::size_t n) -> void* {
    if (++allocs.calls == failAllocAt) {
      return nullptr;
    }
    void* p = std::malloc(n);
    allocs.live += p != nullptr ? 1 : 0;
    return p;
  };
  b.memFree = [](void*, void* memory) {
    allocs.live -= memory != nullptr ? 1 : 0;
    std::free(memory);
  };
  if (options.fonts) {
    b.font = [](void*, std::uint32_t family, std::uint32_t face, std::uint32_t* length) -> const std::uint8_t* {
      const FontFile file = fontFile(family, face);
      *length = static_cast<std::uint32_t>(file.bytes);
      return file.data;
    };
  }
  if ((status_ = pictDecOpen(&b)) != pictOk) {
    return;
  }
  reportedWork = b.workBytes;
  // The work area is replaced outright, but the state is resized because what the open stored
  // there must survive. Both pointers on the block must then be set again.
  work = Buffer(b.workBytes);
  b.workBuf = work.data();
  state.resize(b.stateBytes);
  b.state = reinterpret_cast<PictPrivateState*>(state.data());
  // Copied before the scan can add its own io results, so openReads excludes them.
  const std::vector<std::int32_t> openResults = stream.results();
  stream.seek(0);
  if ((status_ = pictDecScan(&b)) != pictOk) {
    return;
  }
  paletteAfterOpen.assign(palette.data(), palette.data() + palette.size());
  // Saved before options.rowBytes can widen the stride, so decode can still cut each row to the
  // picture's own length.
  rowLength = b.rowBytes;
  if (b.canvasBytes != 0) {
    canvas = Buffer(b.canvasBytes);
    b.canvas = canvas.data();
  }
  if (options.workBytes != 0) {
    b.workBytes = options.workBytes;
    work = Buffer(b.workBytes);
    b.workBuf = work.data();
  }
  if (options.rowBytes != 0) {
    b.rowBytes = options.rowBytes;
  }
  // At 300 bytes a row this gives 109 rows; above 32768 the quotient is 0 and max keeps one. The
  // division uses the overridden b.rowBytes, which must not be zero.
  const std::uint32_t lineRows = options.lineRows != 0
                                     ? options.lineRows
                                     : std::max<std::uint32_t>(1, kLineTarget / b.rowBytes);
  line = Buffer(std::size_t{b.rowBytes} * lineRows);
  b.lineBuf = line.data();
  b.lineBytes = static_cast<std::uint32_t>(line.size());
  openReads = openResults;
  stream.seek(0);
  // Chunking is set only after the open and scan, because the header length it takes comes from
  // the state. Clearing the log leaves it to the start and the bands.
  stream.setChunks(options.chunks, true, b.state->skipBytes);
  stream.clearLog();
  status_ = pictDecStart(&b);
}

DecodeResult decode(const std::vector<std::uint8_t>& bytes, const DecodeOptions& options) {
  DecodeResult result;
  DecodeRun run(bytes, options);
  const PictDecodeBlock& b = run.block;
  Picture& p = result.picture;
  // Geometry, palette and skipBytes are filled in before the status check, so a failed run still
  // returns what it learnt. The state pointer is null if init failed.
  p.kind = b.kind;
  p.width = b.width;
  p.height = b.height;
  p.hRes = b.hRes;
  p.vRes = b.vRes;
  if (!run.paletteAfterOpen.empty()) {
    p.palette = paletteFromForm(run.paletteAfterOpen.data(), options.flags);
  }
  if (b.state != nullptr) {
    result.skipBytes = b.state->skipBytes;
  }
  result.rowLength = run.rowLength;
  if ((result.status = run.status()) != pictOk) {
    return result;
  }
  const std::size_t want = std::size_t{run.rowLength} * p.height;
  while (p.rows.size() < want) {
    if (const PictStatus s = run.band(); s != pictOk) {
      result.status = s;
      break;
    }
    result.bands.push_back(b.bandRows);
    // Rows past the picture's height are dropped: with 2 still wanted and 4 in the band, 2 are
    // appended, though bands records 4.
    for (std::uint32_t i = 0; i < b.bandRows && p.rows.size() < want; ++i) {
      p.rows.insert(p.rows.end(), run.row(i), run.row(i) + run.rowLength);
    }
  }
  // The end call is made even after a failed band, but its status counts only if nothing failed
  // earlier.
  if (const PictStatus s = pictDecEnd(&run.block); s != pictOk && result.status == pictOk) {
    result.status = s;
  }
  return result;
}

void expectEachFailingAllocationFailsTheRun(const std::vector<std::uint8_t>& pict, std::uint32_t atLeast) {
  // Taken before the clean run, so a block leaked by that run also shows in the live comparison
  // below.
  const AllocCounts before = allocCounts();
  const DecodeResult clean = decode(pict);
  ASSERT_EQ(clean.status, pictOk);
  const std::uint32_t calls = allocCounts().calls - before.calls;
  ASSERT_GT(calls, atLeast);
  for (std::uint32_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE(n);
    DecodeOptions options;
    options.failAlloc = n;
    const DecodeResult d = decode(pict, options);
    // A run may succeed despite the refused block, but only with unchanged rows.
    if (d.status == pictOk) {
      EXPECT_EQ(d.picture.rows, clean.picture.rows);
    }
    EXPECT_EQ(allocCounts().live, before.live);
  }
}

} // namespace vexlor::test
