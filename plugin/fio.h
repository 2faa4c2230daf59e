// The plug-in's exported interface: the records that cross it, the waiting
// callback, and the 16 exports at their fixed ordinals.
//
// Hosts bind the exports by name or by ordinal; every export uses the
// standard calling convention on 32-bit Windows and returns 1 (or a handle)
// for success, 0 for failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/callconv.h"
#include "plugin/platform/win.h"

#if defined(_WIN32)
#define FIO_EXPORT extern "C"
#else
#define FIO_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The host's header record. The library touches only the named fields; the
// record is at least 30 bytes and the rest is the host's.
#pragma pack(push, 2)
struct FioImageHeader {
  std::int16_t imageType;    // 0 bilevel, 1 direct colour, 3 indexed
  std::int16_t imageWidth;
  std::int16_t imageHeight;
  std::int16_t rowStride;    // bytes per bitmap row: bits per row rounded up to 32, in bytes
  std::int16_t bitsPerPixel; // 1, 8 or 24
  std::int16_t xDpi;
  std::int16_t yDpi;
  std::uint8_t hostBytes14[2];
  HPALETTE hPalette;
  std::uint8_t hostBytes20[8];
  std::int16_t formatCode;   // 6 after a header read
};
#pragma pack(pop)

static_assert(sizeof(HPALETTE) == 4 && sizeof(HGLOBAL) == 4 && sizeof(HFILE) == 4);
static_assert(sizeof(FioImageHeader) == 30);
static_assert(offsetof(FioImageHeader, imageType) == 0);
static_assert(offsetof(FioImageHeader, imageWidth) == 2);
static_assert(offsetof(FioImageHeader, imageHeight) == 4);
static_assert(offsetof(FioImageHeader, rowStride) == 6);
static_assert(offsetof(FioImageHeader, bitsPerPixel) == 8);
static_assert(offsetof(FioImageHeader, xDpi) == 10);
static_assert(offsetof(FioImageHeader, yDpi) == 12);
static_assert(offsetof(FioImageHeader, hPalette) == 16);
static_assert(offsetof(FioImageHeader, formatCode) == 28);

// Where the host's bitmap lies: the destination of a read, the source of a save.
struct FioImageTarget {
  std::int32_t totalBytes; // size of the bitmap data; only decides whether progress is reported
  std::uint16_t medium;    // fioMediumMemory or fioMediumFile
  std::uint8_t hostBytes6[2];
  HGLOBAL memHandle;
  HFILE fileHandle;
};

static_assert(sizeof(FioImageTarget) == 16);
static_assert(offsetof(FioImageTarget, totalBytes) == 0);
static_assert(offsetof(FioImageTarget, medium) == 4);
static_assert(offsetof(FioImageTarget, memHandle) == 8);
static_assert(offsetof(FioImageTarget, fileHandle) == 12);

enum : std::uint16_t { fioMediumMemory = 1, fioMediumFile = 2 };

// Host image type codes of FioImageHeader::imageType.
enum : std::int16_t { fioTypeBilevel = 0, fioTypeDirect = 1, fioTypeIndexed = 3 };

// The capability record fioGetCap copies out, 44 bytes.
struct FioCapRecord {
  std::uint8_t bytes[44];
};
static_assert(sizeof(FioCapRecord) == 44);

// The host's progress and stop callback: (first, last, current); a step's
// answer 0 means go on, anything else stop.
using FioWaitingCallback = std::int32_t(PICT_STDCALL*)(std::int32_t first, std::int32_t last,
                                                       std::int32_t current);

//                                                                        ordinal
FIO_EXPORT HPALETTE PICT_STDCALL fioReadPalette(HFILE file);                                     // 1
FIO_EXPORT std::int32_t PICT_STDCALL fioReadHeader(HFILE file, FioImageHeader* header,
                                                   std::int32_t wantPalette);                    // 2
FIO_EXPORT std::int32_t PICT_STDCALL fioReadImg(HFILE file, FioImageTarget* target);             // 3
FIO_EXPORT std::int32_t PICT_STDCALL fioSavePalette(std::int32_t, std::int32_t);                 // 4
FIO_EXPORT std::int32_t PICT_STDCALL fioSaveHeader(HFILE file, FioImageHeader* header,
                                                   std::int32_t usePalette, std::int32_t);       // 5
FIO_EXPORT std::int32_t PICT_STDCALL fioSaveImg(HFILE file, FioImageTarget* source);             // 6
FIO_EXPORT std::int32_t PICT_STDCALL fioSaveData(std::int32_t, std::int32_t, std::int32_t,
                                                 std::int32_t);                                  // 7
FIO_EXPORT std::int32_t PICT_STDCALL fioIsCorrectHeader(std::int32_t);                           // 8
FIO_EXPORT std::int32_t PICT_STDCALL fioNeedSaveOption();                                        // 9
FIO_EXPORT std::int32_t PICT_STDCALL fioNeedReadOption();                                        // 10
FIO_EXPORT std::int32_t PICT_STDCALL fioSetSaveOption(std::int32_t);                             // 11
FIO_EXPORT void PICT_STDCALL fioSetReadOption(std::int32_t);                                     // 12
FIO_EXPORT std::int32_t PICT_STDCALL fioGetCap(FioCapRecord* cap);                               // 13
FIO_EXPORT std::int32_t PICT_STDCALL fioReadDIBImg(HFILE file, FioImageTarget* target,
                                                   std::int32_t offset);                         // 28
FIO_EXPORT std::int32_t PICT_STDCALL fioSaveDIBImg(HFILE file, FioImageTarget* source,
                                                   std::int32_t offset);                         // 29
FIO_EXPORT FioWaitingCallback PICT_STDCALL fioSetWaitingCallback(FioWaitingCallback callback);   // 41

// Function pointer types for hosts that bind the exports at run time.
namespace fio {
using ReadPaletteFn = HPALETTE(PICT_STDCALL*)(HFILE);
using ReadHeaderFn = std::int32_t(PICT_STDCALL*)(HFILE, FioImageHeader*, std::int32_t);
using ReadImgFn = std::int32_t(PICT_STDCALL*)(HFILE, FioImageTarget*);
using SavePaletteFn = std::int32_t(PICT_STDCALL*)(std::int32_t, std::int32_t);
using SaveHeaderFn = std::int32_t(PICT_STDCALL*)(HFILE, FioImageHeader*, std::int32_t, std::int32_t);
using SaveImgFn = std::int32_t(PICT_STDCALL*)(HFILE, FioImageTarget*);
using SaveDataFn = std::int32_t(PICT_STDCALL*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t);
using IsCorrectHeaderFn = std::int32_t(PICT_STDCALL*)(std::int32_t);
using NeedOptionFn = std::int32_t(PICT_STDCALL*)();
using SetSaveOptionFn = std::int32_t(PICT_STDCALL*)(std::int32_t);
using SetReadOptionFn = void(PICT_STDCALL*)(std::int32_t);
using GetCapFn = std::int32_t(PICT_STDCALL*)(FioCapRecord*);
using ReadDIBImgFn = std::int32_t(PICT_STDCALL*)(HFILE, FioImageTarget*, std::int32_t);
using SaveDIBImgFn = std::int32_t(PICT_STDCALL*)(HFILE, FioImageTarget*, std::int32_t);
using SetWaitingCallbackFn = FioWaitingCallback(PICT_STDCALL*)(FioWaitingCallback);
} // namespace fio
