// Our Windows layer for Linux: the kernel32, gdi32 and user32 operations the
// plug-in and its hosts use, with fault injection and resource counts for the
// tests.
//
// Every object lives in a handle table. A handle packs a kind tag, the slot's
// generation and the slot index into 32 bits, so a handle of the wrong kind, a
// freed handle or a guessed one is refused instead of reaching freed memory.
// Global blocks are separate heap allocations of their exact size, so that the
// sanitizers see an overrun of a block, and a reallocation really moves the
// block, so that a stale address is caught as a use after free.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/platform/layer_control.h"
#include "plugin/platform/win.h"

namespace {

// Kind tags in the top 4 bits of a handle; they also keep every handle non-zero.
// File handles must stay positive, as HFILE_ERROR is -1.
constexpr std::uint32_t kTagFile = 0x1;
constexpr std::uint32_t kTagMemory = 0x4;
constexpr std::uint32_t kTagPalette = 0x6;

constexpr std::uint32_t kIndexBits = 16;
constexpr std::uint32_t kGenerationBits = 12;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr std::uint32_t kGenerationMask = (1u << kGenerationBits) - 1;

// A 32-bit process has no more user address space than this; refusing larger
// blocks keeps a corrupt size from asking the heap for gigabytes.
constexpr SIZE_T kMaxBlockBytes = 0x7FFFFFFF;

// Fill of blocks allocated without GMEM_ZEROINIT: code that relies on fresh
// memory being zero reads garbage here as it may on Windows.
constexpr unsigned char kGarbageByte = 0xCD;

template <typename T> class HandleTable {
public:
  explicit HandleTable(std::uint32_t tag) : tag_(tag) {}

  std::uint32_t add(T value) {
    std::uint32_t index;
    if (!free_.empty()) {
      // Oldest freed slot first, so a slot's generation turns over as slowly
      // as the table allows and stale handles stay detectable for long.
      index = free_.front();
      free_.pop_front();
    } else {
      if (slots_.size() > kIndexMask) {
        return 0;
      }
      index = static_cast<std::uint32_t>(slots_.size());
      slots_.push_back(Slot{});
    }
    Slot& slot = slots_[index];
    slot.value = std::move(value);
    slot.used = true;
    ++alive_;
    return (tag_ << 28) | (slot.generation << kIndexBits) | index;
  }

  T* find(std::uint32_t handle) {
    if ((handle >> 28) != tag_) {
      return nullptr;
    }
    const std::uint32_t index = handle & kIndexMask;
    const std::uint32_t generation = (handle >> kIndexBits) & kGenerationMask;
    if (index >= slots_.size()) {
      return nullptr;
    }
    Slot& slot = slots_[index];
    if (!slot.used || slot.generation != generation) {
      return nullptr;
    }
    return &slot.value;
  }

  bool remove(std::uint32_t handle) {
    if (find(handle) == nullptr) {
      return false;
    }
    const std::uint32_t index = handle & kIndexMask;
    Slot& slot = slots_[index];
    slot.value = T{};
    slot.used = false;
    if (reuse) {
      // As Windows does: the next allocation gets this very handle back.
      free_.push_front(index);
    } else {
      slot.generation = (slot.generation + 1) & kGenerationMask;
      free_.push_back(index);
    }
    --alive_;
    return true;
  }

  bool reuse = false; // freed handles come back unchanged, last freed first

  int alive() const { return alive_; }

  template <typename F> void forEach(F f) const {
    for (const Slot& slot : slots_) {
      if (slot.used) {
        f(slot.value);
      }
    }
  }

private:
  struct Slot {
    T value{};
    std::uint32_t generation = 0;
    bool used = false;
  };
  std::uint32_t tag_;
  std::vector<Slot> slots_;
  std::deque<std::uint32_t> free_;
  int alive_ = 0;
};

struct Block {
  unsigned char* data = nullptr;
  SIZE_T size = 0;
  int locks = 0;
};

struct Palette {
  std::vector<PALETTEENTRY> entries;
};

struct File {
  int fd = -1;
};

constexpr int kOpCount = static_cast<int>(winlayer::Op::count_);

struct Layer {
  std::mutex mutex;
  HandleTable<File> files{kTagFile};
  HandleTable<Block> blocks{kTagMemory};
  HandleTable<Palette> palettes{kTagPalette};
  int calls[kOpCount] = {};
  int failAt[kOpCount] = {}; // call number that fails; 0 = none armed
  bool logging = false;
  std::thread::id logger;
  std::vector<winlayer::FileCall> log;
};

Layer& layer() {
  // Never destroyed: hosts may still release blocks from static destructors.
  static Layer* instance = new Layer;
  return *instance;
}

// Counts a call of op and answers whether it is the one armed to fail.
// The caller holds the mutex.
bool injectFault(Layer& l, winlayer::Op op) {
  const auto i = static_cast<int>(op);
  ++l.calls[i];
  if (l.failAt[i] != 0 && l.failAt[i] == l.calls[i]) {
    l.failAt[i] = 0;
    return true;
  }
  return false;
}

// A block of no bytes has no address, as a discarded block on Windows: it
// can be allocated, sized and freed, but not locked.
unsigned char* allocateBytes(SIZE_T bytes, bool zero) {
  if (bytes == 0) {
    return nullptr;
  }
  auto* data = static_cast<unsigned char*>(std::malloc(bytes));
  if (data != nullptr) {
    std::memset(data, zero ? 0 : kGarbageByte, bytes);
  }
  return data;
}

// The caller holds the mutex.
void logCall(Layer& l, char what, HFILE file, std::int64_t value, int origin) {
  if (l.logging) {
    l.log.push_back({what, file, value, origin, std::this_thread::get_id() != l.logger});
  }
}

int fdOf(Layer& l, HFILE file) {
  const File* f = l.files.find(static_cast<std::uint32_t>(file));
  return f == nullptr ? -1 : f->fd;
}

HFILE openFd(int fd) {
  if (fd < 0) {
    return HFILE_ERROR;
  }
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  const std::uint32_t handle = l.files.add(File{fd});
  if (handle == 0) {
    ::close(fd);
    return HFILE_ERROR;
  }
  return static_cast<HFILE>(handle);
}

constexpr UINT kUintError = static_cast<UINT>(HFILE_ERROR);

std::deque<MSG>& threadQueue() {
  thread_local std::deque<MSG> queue;
  return queue;
}

bool messageMatches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
  // Null means every message of the thread; -1 only those posted to no window.
  if (window != 0 && window != static_cast<HWND>(-1) && msg.hwnd != window) {
    return false;
  }
  if (window == static_cast<HWND>(-1) && msg.hwnd != 0) {
    return false;
  }
  if (filterMin == 0 && filterMax == 0) {
    return true;
  }
  return msg.message >= filterMin && msg.message <= filterMax;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- files

HFILE _lopen(const char* path, int mode) {
  if (path == nullptr) {
    return HFILE_ERROR;
  }
  // The share-mode bits above the access bits mean nothing here.
  int flags;
  switch (mode & 0x3) {
  case OF_READ:
    flags = O_RDONLY;
    break;
  case OF_WRITE:
    flags = O_WRONLY;
    break;
  case OF_READWRITE:
    flags = O_RDWR;
    break;
  default:
    return HFILE_ERROR;
  }
  return openFd(::open(path, flags | O_CLOEXEC));
}

HFILE _lcreat(const char* path, int attributes) {
  if (path == nullptr) {
    return HFILE_ERROR;
  }
  // Attribute bit 0 makes the new file read-only; the handle is still
  // opened for writing, as on Windows.
  const mode_t perms = (attributes & 1) != 0 ? 0444 : 0666;
  return openFd(::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, perms));
}

HFILE _lclose(HFILE file) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  const int fd = fdOf(l, file);
  if (fd < 0) {
    return HFILE_ERROR;
  }
  l.files.remove(static_cast<std::uint32_t>(file));
  return ::close(fd) == 0 ? 0 : HFILE_ERROR;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
  int whence;
  switch (origin) {
  case 0:
    whence = SEEK_SET;
    break;
  case 1:
    whence = SEEK_CUR;
    break;
  case 2:
    whence = SEEK_END;
    break;
  default:
    return HFILE_ERROR;
  }
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  logCall(l, 's', file, offset, origin);
  const int fd = fdOf(l, file);
  if (fd < 0) {
    return HFILE_ERROR;
  }
  const off_t position = ::lseek(fd, offset, whence);
  if (position < 0 || position > std::numeric_limits<LONG>::max()) {
    return HFILE_ERROR;
  }
  return static_cast<LONG>(position);
}

// The buffer holds count bytes, as the call's contract has it: said to GCC
// so that a fortified build checks the reads into it (read becomes
// __read_chk). Clang has no such attribute.
#if defined(__GNUC__) && !defined(__clang__)
#define WINLAYER_HOLDS_COUNT __attribute__((access(write_only, 2, 3)))
#else
#define WINLAYER_HOLDS_COUNT
#endif
WINLAYER_HOLDS_COUNT UINT _lread(HFILE file, LPVOID buffer, UINT count) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  logCall(l, 'r', file, count, 0);
  if (injectFault(l, winlayer::Op::read)) {
    return kUintError;
  }
  const int fd = fdOf(l, file);
  if (fd < 0 || (buffer == nullptr && count != 0) || count == kUintError) {
    return kUintError;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  UINT done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return kUintError;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<UINT>(n);
  }
  return done;
}

UINT _lwrite(HFILE file, const char* buffer, UINT count) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  logCall(l, 'w', file, count, 0);
  if (injectFault(l, winlayer::Op::write)) {
    return kUintError;
  }
  const int fd = fdOf(l, file);
  if (fd < 0 || (buffer == nullptr && count != 0) || count == kUintError) {
    return kUintError;
  }
  if (count == 0) {
    // Windows ends (truncates or extends) the file at the current position
    // when _lwrite is given no bytes.
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(fd, position) != 0) {
      return kUintError;
    }
    return 0;
  }
  UINT done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return kUintError;
    }
    done += static_cast<UINT>(n);
  }
  return done;
}

// ---------------------------------------------------------------- global memory

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  if (injectFault(l, winlayer::Op::alloc) || bytes > kMaxBlockBytes) {
    return 0;
  }
  unsigned char* data = allocateBytes(bytes, (flags & GMEM_ZEROINIT) != 0);
  if (data == nullptr && bytes != 0) {
    return 0;
  }
  const std::uint32_t handle = l.blocks.add(Block{data, bytes, 0});
  if (handle == 0) {
    std::free(data);
  }
  return handle;
}

LPVOID GlobalLock(HGLOBAL mem) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  if (injectFault(l, winlayer::Op::lock)) {
    return nullptr;
  }
  Block* block = l.blocks.find(mem);
  if (block == nullptr || block->data == nullptr) {
    return nullptr;
  }
  ++block->locks;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  Block* block = l.blocks.find(mem);
  if (block == nullptr || block->locks == 0) {
    return 0;
  }
  --block->locks;
  return block->locks > 0 ? 1 : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  if (injectFault(l, winlayer::Op::realloc) || bytes > kMaxBlockBytes) {
    return 0;
  }
  Block* block = l.blocks.find(mem);
  if (block == nullptr) {
    return 0;
  }
  // Always move, locked or not (a movable block may move on Windows even while
  // locked): an address kept from before the call must not go on working.
  unsigned char* data = allocateBytes(bytes, false);
  if (data == nullptr && bytes != 0) {
    return 0;
  }
  const SIZE_T kept = std::min(bytes, block->size);
  if (kept != 0) {
    std::memcpy(data, block->data, kept);
  }
  if (bytes > kept && (flags & GMEM_ZEROINIT) != 0) {
    std::memset(data + kept, 0, bytes - kept);
  }
  std::free(block->data);
  block->data = data;
  block->size = bytes;
  return mem;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  Block* block = l.blocks.find(mem);
  if (block == nullptr) {
    return mem; // the failure answer of GlobalFree is the handle itself
  }
  // A locked block is freed all the same, as on Windows.
  std::free(block->data);
  l.blocks.remove(mem);
  return 0;
}

SIZE_T GlobalSize(HGLOBAL mem) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  const Block* block = l.blocks.find(mem);
  return block == nullptr ? 0 : block->size;
}

// ---------------------------------------------------------------- palettes

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  if (injectFault(l, winlayer::Op::palette) || palette == nullptr) {
    return 0;
  }
  // The entries run on past the one the structure declares.
  const PALETTEENTRY* first = palette->palPalEntry;
  Palette copy;
  copy.entries.assign(first, first + palette->palNumEntries);
  return l.palettes.add(std::move(copy));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  if (injectFault(l, winlayer::Op::palette)) {
    return 0;
  }
  const Palette* p = l.palettes.find(palette);
  if (p == nullptr) {
    return 0;
  }
  const auto size = static_cast<UINT>(p->entries.size());
  if (entries == nullptr) {
    return size;
  }
  if (start >= size) {
    return 0;
  }
  const UINT n = std::min(count, size - start);
  std::copy_n(p->entries.begin() + start, n, entries);
  return n;
}

BOOL DeleteObject(HGDIOBJ object) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  return l.palettes.remove(object) ? 1 : 0;
}

// ---------------------------------------------------------------- windows and messages

HWND GetActiveWindow() { return 0; }

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // With no windows, only a post to null (the calling thread) has a receiver.
  if (window != 0) {
    return 0;
  }
  MSG msg{};
  msg.hwnd = 0;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  msg.time = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  threadQueue().push_back(msg);
  return 1;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  if (msg == nullptr) {
    return 0;
  }
  auto& queue = threadQueue();
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (messageMatches(*it, window, filterMin, filterMax)) {
      *msg = *it;
      if ((remove & PM_REMOVE) != 0) {
        queue.erase(it);
      }
      return 1;
    }
  }
  return 0;
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) {
    return 0;
  }
  rect->left = left;
  rect->top = top;
  rect->right = right;
  rect->bottom = bottom;
  return 1;
}

} // extern "C"

// ---------------------------------------------------------------- test controls

namespace winlayer {

void failNth(Op op, int n) {
  const auto i = static_cast<int>(op);
  if (i < 0 || i >= kOpCount) {
    return;
  }
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  l.failAt[i] = n > 0 ? l.calls[i] + n : 0;
}

void resetFaults() {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  std::fill(std::begin(l.calls), std::end(l.calls), 0);
  std::fill(std::begin(l.failAt), std::end(l.failAt), 0);
}

int callCount(Op op) {
  const auto i = static_cast<int>(op);
  if (i < 0 || i >= kOpCount) {
    return 0;
  }
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  return l.calls[i];
}

void logFileCalls(bool on) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  if (on) {
    l.log.clear();
    l.logger = std::this_thread::get_id();
  }
  l.logging = on;
}

void logMark(std::int64_t value) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  logCall(l, 'm', 0, value, 0);
}

int fileCallsLogged() {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  return static_cast<int>(l.log.size());
}

FileCall loggedFileCall(int i) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  return i >= 0 && static_cast<std::size_t>(i) < l.log.size() ? l.log[static_cast<std::size_t>(i)] : FileCall{};
}

void reuseFreedHandles(bool on) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  l.blocks.reuse = on;
}

int blocksAllocated() {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  return l.blocks.alive();
}

int blocksLocked() {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  int locked = 0;
  l.blocks.forEach([&](const Block& b) { locked += b.locks > 0 ? 1 : 0; });
  return locked;
}

int lockCount(HGLOBAL mem) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  const Block* block = l.blocks.find(mem);
  return block == nullptr ? 0 : block->locks;
}

int palettesAlive() {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  return l.palettes.alive();
}

int filesOpen() {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  return l.files.alive();
}

} // namespace winlayer
