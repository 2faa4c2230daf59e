// Test controls of our Windows layer: fault injection and resource counts.
// Not part of the Windows API; hosts and tests on Linux only.
#pragma once

#if !defined(_WIN32)

#include <cstdint>

#include "plugin/platform/win.h"

namespace winlayer {

enum class Op : int {
  alloc,   // GlobalAlloc
  lock,    // GlobalLock
  realloc, // GlobalReAlloc
  read,    // _lread
  write,   // _lwrite
  palette, // CreatePalette, GetPaletteEntries
  count_
};

// Makes the n-th call of op from now fail (1 = the next one); 0 disarms.
// A failing call answers as the real one does on failure (0, null,
// HFILE_ERROR) and changes nothing.
WINLAYER_API void failNth(Op op, int n);
// Disarms every fault and sets the call counters to 0; leaves resources alone.
WINLAYER_API void resetFaults();
// Calls of op since the last resetFaults.
WINLAYER_API int callCount(Op op);

// Memory handles freed from now on come back unchanged, the last freed with
// the next allocation, as Windows hands them out; off (the default), every
// allocation gets a handle never seen before, so that a stale one is refused.
WINLAYER_API void reuseFreedHandles(bool on);

// A log of the file calls (_lread, _lwrite, _llseek) in the order they
// were made, and of the marks a test adds among them (a waiting callback's
// row, say): which, on which handle, and the count asked for (reads and
// writes) or the offset and origin (seeks); elsewhere whether the call came
// from another thread than the one that turned the log on.
struct FileCall {
  char what = 0; // 'r', 'w', 's', or 'm' for a mark
  HFILE file = 0;
  std::int64_t value = 0;
  int origin = 0;
  bool elsewhere = false;
  bool operator==(const FileCall&) const = default;
};
// On: from an empty log; off: the log is kept as it is, and no call joins it.
WINLAYER_API void logFileCalls(bool on);
WINLAYER_API void logMark(std::int64_t value);
WINLAYER_API int fileCallsLogged();
WINLAYER_API FileCall loggedFileCall(int i);

WINLAYER_API int blocksAllocated(); // global blocks not yet freed
WINLAYER_API int blocksLocked();    // blocks whose lock count is above 0
WINLAYER_API int lockCount(HGLOBAL mem);
WINLAYER_API int palettesAlive();   // palettes not yet deleted
WINLAYER_API int filesOpen();

} // namespace winlayer

#endif
