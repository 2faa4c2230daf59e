#include "tools/pictconv/cleanup.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pictconv {
namespace {

// Enough for every worker's input copy, spooled input and output at once.
constexpr int kSlots = 256;
constexpr std::size_t kPathBytes = 1024;

enum : int { kFree = 0, kFilling = 1, kListed = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes] = {};
};

Slot gSlots[kSlots];

} // namespace

int listTemp(const std::string &path) {
  if (path.size() >= kPathBytes) {
    return -1;
  }
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (gSlots[i].state.compare_exchange_strong(expected, kFilling)) {
      std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
      gSlots[i].state.store(kListed);
      return i;
    }
  }
  return -1;
}

void unlistTemp(int slot) {
  if (slot >= 0 && slot < kSlots) {
    gSlots[slot].state.store(kFree);
  }
}

void removeListedTemps() {
  for (Slot &slot : gSlots) {
    if (slot.state.load() == kListed) {
#if defined(_WIN32)
      _unlink(slot.path);
#else
      unlink(slot.path);
#endif
    }
  }
}

} // namespace pictconv
