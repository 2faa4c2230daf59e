// libtiff's platform part, in place of its tif_unix.c and tif_win32.c
// (left out of its archive by scripts/codec-libs). See tiff_platform.h.
#include "codecs/tiff_platform.h"

#include <tiffio.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The allocator libtiff's memory comes from on this thread, while a decode
// runs; elsewhere (a test's TIFF writer) the C library's.
thread_local const QtAllocator* tiffAllocator = nullptr;
// Whether the allocator failed libtiff during this decode.
thread_local bool tiffFailed = false;

// Each block libtiff has starts after a header that says where it came
// from and its size (for _TIFFrealloc), keeping the block's alignment.
struct alignas(std::max_align_t) BlockHeader {
  const QtAllocator* allocator; // null: malloc
  std::size_t bytes;
};

void* allocateBlock(std::size_t bytes) {
  if (bytes == 0 || bytes > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) {
    return nullptr;
  }
  // libtiff 4.5 does not always survive a block it cannot have (reading a
  // directory it goes on to use the field table it failed to grow): once
  // the allocator fails, the decode is failed, and what libtiff asks for to
  // the end of it comes from malloc, so that it ends its calls and frees
  // all it holds.
  const QtAllocator* allocator = tiffFailed ? nullptr : tiffAllocator;
  void* memory = nullptr;
  if (allocator != nullptr) {
    memory = allocator->alloc(allocator->context, sizeof(BlockHeader) + bytes);
    if (memory == nullptr) {
      tiffFailed = true;
      allocator = nullptr;
    }
  }
  if (memory == nullptr) {
    memory = std::malloc(sizeof(BlockHeader) + bytes);
  }
  if (memory == nullptr) {
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(memory);
  header->allocator = allocator;
  header->bytes = bytes;
  return header + 1;
}

BlockHeader* headerOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void releaseBlock(void* block) {
  if (block == nullptr) {
    return;
  }
  BlockHeader* header = headerOf(block);
  if (header->allocator != nullptr) {
    header->allocator->release(header->allocator->context, header);
  } else {
    std::free(header);
  }
}

} // namespace

TiffMemory::TiffMemory(const QtAllocator& allocator) : before_(tiffAllocator), failedBefore_(tiffFailed) {
  tiffAllocator = &allocator;
  tiffFailed = false;
}

TiffMemory::~TiffMemory() {
  tiffAllocator = before_;
  tiffFailed = failedBefore_;
}

bool TiffMemory::failed() const { return tiffFailed; }

// No default error or warning handler: nothing of libtiff's is printed.
extern "C" {

TIFFErrorHandler _TIFFwarningHandler = nullptr;
TIFFErrorHandler _TIFFerrorHandler = nullptr;

void* _TIFFmalloc(tmsize_t s) { return s > 0 ? allocateBlock(static_cast<std::size_t>(s)) : nullptr; }

void* _TIFFcalloc(tmsize_t nmemb, tmsize_t siz) {
  if (nmemb <= 0 || siz <= 0 || nmemb > std::numeric_limits<tmsize_t>::max() / siz) {
    return nullptr;
  }
  void* block = _TIFFmalloc(nmemb * siz);
  if (block != nullptr) {
    std::memset(block, 0, static_cast<std::size_t>(nmemb * siz));
  }
  return block;
}

void _TIFFfree(void* p) { releaseBlock(p); }

// As realloc: the old block kept when the new one cannot be had; a block
// moves to the allocator of the thread's decode, as a new one would come.
void* _TIFFrealloc(void* p, tmsize_t s) {
  if (p == nullptr) {
    return _TIFFmalloc(s);
  }
  if (s <= 0) {
    releaseBlock(p);
    return nullptr;
  }
  void* block = allocateBlock(static_cast<std::size_t>(s));
  if (block == nullptr) {
    return nullptr;
  }
  std::memcpy(block, p, std::min(headerOf(p)->bytes, static_cast<std::size_t>(s)));
  releaseBlock(p);
  return block;
}

void _TIFFmemset(void* p, int v, tmsize_t c) { std::memset(p, v, static_cast<std::size_t>(c)); }

void _TIFFmemcpy(void* d, const void* s, tmsize_t c) { std::memcpy(d, s, static_cast<std::size_t>(c)); }

int _TIFFmemcmp(const void* p1, const void* p2, tmsize_t c) {
  return std::memcmp(p1, p2, static_cast<std::size_t>(c));
}

} // extern "C"
