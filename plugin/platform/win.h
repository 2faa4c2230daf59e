// The Windows operations the plug-in relies on.
//
// On Windows these are the real kernel32, gdi32 and user32 functions. On
// other systems they come from our own small layer (libwinlayer), written
// from what the plug-in needs of them: file handles over POSIX descriptors,
// movable global memory with lock counts, palettes, a posted-message queue.
// Handles are 32-bit values there, so that the records crossing the plug-in
// boundary keep their Windows byte layouts on 64-bit systems too.
#pragma once

#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#else

#include <cstddef>
#include <cstdint>

#if defined(WINLAYER_BUILD)
#define WINLAYER_API __attribute__((visibility("default")))
#else
#define WINLAYER_API
#endif

using BOOL = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using SIZE_T = std::size_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LPVOID = void*;

using HFILE = std::int32_t;
using HGLOBAL = std::uint32_t;
using HGDIOBJ = std::uint32_t;
using HPALETTE = std::uint32_t;
using HWND = std::uint32_t;

inline constexpr HFILE HFILE_ERROR = -1;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

inline constexpr int OF_READ = 0x0000;
inline constexpr int OF_WRITE = 0x0001;
inline constexpr int OF_READWRITE = 0x0002;

inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};

// The GDI palette records as Windows lays them out: a LOGPALETTE is built
// byte by byte in a global block, its entries running past the declared one.
static_assert(sizeof(PALETTEENTRY) == 4);
static_assert(offsetof(LOGPALETTE, palPalEntry) == 4);

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

extern "C" {

// Files. _lopen and _lcreat return HFILE_ERROR on failure; _lread and _lwrite
// return the bytes moved, or HFILE_ERROR as an unsigned value.
WINLAYER_API HFILE _lopen(const char* path, int mode);
WINLAYER_API HFILE _lcreat(const char* path, int attributes);
WINLAYER_API HFILE _lclose(HFILE file);
WINLAYER_API LONG _llseek(HFILE file, LONG offset, int origin);
WINLAYER_API UINT _lread(HFILE file, LPVOID buffer, UINT count);
WINLAYER_API UINT _lwrite(HFILE file, const char* buffer, UINT count);

// Global memory.
WINLAYER_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
WINLAYER_API LPVOID GlobalLock(HGLOBAL mem);
WINLAYER_API BOOL GlobalUnlock(HGLOBAL mem);
WINLAYER_API HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
WINLAYER_API HGLOBAL GlobalFree(HGLOBAL mem);
WINLAYER_API SIZE_T GlobalSize(HGLOBAL mem);

// Palettes.
WINLAYER_API HPALETTE CreatePalette(const LOGPALETTE* palette);
WINLAYER_API UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
WINLAYER_API BOOL DeleteObject(HGDIOBJ object);

// Windows and messages. There are no windows: GetActiveWindow answers null and
// messages posted to null go to the calling thread's queue, as on Windows.
WINLAYER_API HWND GetActiveWindow();
WINLAYER_API BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINLAYER_API BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
WINLAYER_API BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);

} // extern "C"

#endif
