// The layer's real functions are found behind ours with RTLD_NEXT: this file
// is linked into the executable, the layer is a shared library after it.
#include "fuzz/alloc_meter.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "plugin/platform/win.h"

namespace {

struct Meter {
  bool on = false;
  std::size_t held = 0;
  std::size_t peak = 0;
  std::unordered_map<HGLOBAL, std::size_t> sizes;
};

Meter& counts() {
  static Meter m;
  return m;
}

template <typename Fn> Fn real(const char* name) {
  void* p = dlsym(RTLD_NEXT, name);
  if (p == nullptr) {
    std::fprintf(stderr, "alloc meter: %s not found behind the meter\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(p);
}

void forget(HGLOBAL mem) {
  Meter& m = counts();
  const auto it = m.sizes.find(mem);
  if (it != m.sizes.end()) {
    m.held -= it->second;
    m.sizes.erase(it);
  }
}

void remember(HGLOBAL mem, std::size_t bytes) {
  Meter& m = counts();
  if (!m.on || mem == 0) {
    return;
  }
  m.sizes[mem] = bytes;
  m.held += bytes;
  m.peak = m.held > m.peak ? m.held : m.peak;
}

} // namespace

namespace vexlor::meter {

void start() {
  Meter& m = counts();
  m.on = true;
  m.held = 0;
  m.peak = 0;
  m.sizes.clear();
}
void stop() { counts().on = false; }
void resume() { counts().on = true; }
std::size_t peakBytes() { return counts().peak; }
std::size_t heldBytes() { return counts().held; }

} // namespace vexlor::meter

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  static const auto next = real<HGLOBAL (*)(UINT, SIZE_T)>("GlobalAlloc");
  const HGLOBAL mem = next(flags, bytes);
  remember(mem, bytes);
  return mem;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  static const auto next = real<HGLOBAL (*)(HGLOBAL, SIZE_T, UINT)>("GlobalReAlloc");
  const bool counted = counts().sizes.count(mem) != 0;
  const HGLOBAL moved = next(mem, bytes, flags);
  if (moved != 0 && counted) {
    forget(mem);
    remember(moved, bytes);
  }
  return moved;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  static const auto next = real<HGLOBAL (*)(HGLOBAL)>("GlobalFree");
  const HGLOBAL result = next(mem);
  if (result == 0) {
    forget(mem);
  }
  return result;
}

} // extern "C"
