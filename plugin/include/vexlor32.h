/*
 * vexlor32.h: the interface of vexlor32.dll, the Macintosh PICT file-format
 * plug-in for 32-bit Windows imaging hosts. README.txt of the kit tells what
 * each export does; this header gives the records, the constants and the
 * prototypes. C89, and usable from C++.
 *
 * Every export uses the standard calling convention (__stdcall) and answers
 * 1, or a handle, for success and 0 for failure. A host binds them by name or
 * by ordinal (fioOrdinal...) with GetProcAddress, through the function
 * pointer types below, or links them with the kit's import library.
 *
 * The plug-in's own sources include this header too: the records and the
 * constants are defined here alone. Outside Windows (the plug-in's Linux
 * build over its own layer of Windows calls) the includer defines HFILE,
 * HGLOBAL and HPALETTE as 32-bit values and VEXLOR_HOST_TYPES before it.
 */
#ifndef VEXLOR32_H
#define VEXLOR32_H

#include <stddef.h> /* offsetof, for the layout checks */

#if defined(_WIN32)
#include <windows.h>
#define VEXLOR_CALL __stdcall
#elif defined(VEXLOR_HOST_TYPES)
#define VEXLOR_CALL
#else
#error "vexlor32.h is for 32-bit Windows: HFILE, HGLOBAL and HPALETTE come from <windows.h>"
#endif

/* Set by the plug-in's own build to export the functions; empty for hosts. */
#ifndef VEXLOR_API
#define VEXLOR_API
#endif

/* The enumerations' types in C++: those of the fields they are stored in. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define VEXLOR_ENUM_TYPE(type) : type
#else
#define VEXLOR_ENUM_TYPE(type)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The header record, 30 bytes, 2-byte aligned. fioReadHeader fills in the
   named fields (hPalette only for indexed and bilevel pictures asked for
   with their palette); fioSaveHeader reads imageWidth, imageHeight,
   rowStride, bitsPerPixel, xDpi, yDpi and hPalette. The host bytes are the
   host's own: the plug-in never touches them. */
#pragma pack(push, 2)
typedef struct FioImageHeader {
  short imageType;    /* fioTypeBilevel, fioTypeDirect or fioTypeIndexed */
  short imageWidth;   /* pixels, 1 to 32767 */
  short imageHeight;  /* rows, 1 to 32767 */
  short rowStride;    /* bytes per bitmap row: bits per row rounded up to 32, in bytes */
  short bitsPerPixel; /* 1, 8 or 24 */
  short xDpi;
  short yDpi;
  unsigned char hostBytes14[2];
  HPALETTE hPalette;
  unsigned char hostBytes20[8];
  short formatCode; /* fioFormatPict after a header read */
} FioImageHeader;
#pragma pack(pop)

/* Where the host's bitmap lies: the destination of a read, the source of a
   save. 16 bytes. */
typedef struct FioImageTarget {
  int totalBytes;       /* the bitmap's size; only decides whether progress is reported */
  unsigned short medium; /* fioMediumMemory or fioMediumFile */
  unsigned char hostBytes6[2];
  HGLOBAL memHandle;    /* fioMediumMemory: a global memory block */
  HFILE fileHandle;     /* fioMediumFile: a file opened with _lopen or _lcreat */
} FioImageTarget;

/* The capability record fioGetCap copies out, 44 bytes. */
typedef struct FioCapRecord {
  unsigned char bytes[44];
} FioCapRecord;

/* The host's progress and stop callback: (first, last, current) row; it
   answers 0 to go on, anything else to stop. */
typedef int(VEXLOR_CALL *FioWaitingCallback)(int first, int last, int current);

/* FioImageTarget.medium */
enum VEXLOR_ENUM_TYPE(unsigned short) { fioMediumMemory = 1, fioMediumFile = 2 };

/* FioImageHeader.imageType */
enum VEXLOR_ENUM_TYPE(short) { fioTypeBilevel = 0, fioTypeDirect = 1, fioTypeIndexed = 3 };

/* FioImageHeader.formatCode after fioReadHeader */
enum VEXLOR_ENUM_TYPE(short) { fioFormatPict = 6 };

/* A transfer into or from memory reports progress when its totalBytes is
   above this (786432); one with a file always does. */
enum VEXLOR_ENUM_TYPE(int) { fioProgressBytes = 0xC0000 };

/* The fixed ordinals of the exports; 14 to 27 and 30 to 40 stay empty. */
enum {
  fioOrdinalReadPalette = 1,
  fioOrdinalReadHeader = 2,
  fioOrdinalReadImg = 3,
  fioOrdinalSavePalette = 4,
  fioOrdinalSaveHeader = 5,
  fioOrdinalSaveImg = 6,
  fioOrdinalSaveData = 7,
  fioOrdinalIsCorrectHeader = 8,
  fioOrdinalNeedSaveOption = 9,
  fioOrdinalNeedReadOption = 10,
  fioOrdinalSetSaveOption = 11,
  fioOrdinalSetReadOption = 12,
  fioOrdinalGetCap = 13,
  fioOrdinalReadDIBImg = 28,
  fioOrdinalSaveDIBImg = 29,
  fioOrdinalSetWaitingCallback = 41
};

/* The records' layouts, checked where C89 can check them: an array type of
   negative size fails the compilation. The DLL is 32-bit: the handles are
   4 bytes. */
typedef char vexlor_handles_are_4_bytes[sizeof(HPALETTE) == 4 && sizeof(HGLOBAL) == 4 &&
                                        sizeof(HFILE) == 4 ? 1 : -1];
typedef char vexlor_int_is_4_bytes[sizeof(int) == 4 && sizeof(short) == 2 ? 1 : -1];
typedef char vexlor_header_is_30_bytes[sizeof(FioImageHeader) == 30 ? 1 : -1];
typedef char vexlor_header_fields_in_place[
    offsetof(FioImageHeader, imageType) == 0 && offsetof(FioImageHeader, imageWidth) == 2 &&
    offsetof(FioImageHeader, imageHeight) == 4 && offsetof(FioImageHeader, rowStride) == 6 &&
    offsetof(FioImageHeader, bitsPerPixel) == 8 && offsetof(FioImageHeader, xDpi) == 10 &&
    offsetof(FioImageHeader, yDpi) == 12 && offsetof(FioImageHeader, hPalette) == 16 &&
    offsetof(FioImageHeader, formatCode) == 28 ? 1 : -1];
typedef char vexlor_target_is_16_bytes[sizeof(FioImageTarget) == 16 ? 1 : -1];
typedef char vexlor_target_fields_in_place[
    offsetof(FioImageTarget, totalBytes) == 0 && offsetof(FioImageTarget, medium) == 4 &&
    offsetof(FioImageTarget, memHandle) == 8 && offsetof(FioImageTarget, fileHandle) == 12 ? 1
                                                                                          : -1];
typedef char vexlor_cap_record_is_44_bytes[sizeof(FioCapRecord) == 44 ? 1 : -1];

/* The order of an image call's calls. Every read, write and seek of the
   host's files and every waiting call is made on the thread that called
   the export, and each file's own calls come in the order one thread would
   make them. With workers (a picture of 1 MiB of rows or more), the DLL
   may read one band ahead of its writes to the other file: the PICT file's
   next bytes before the previous band's bitmap rows are written (reading),
   or the next bitmap rows of a file before the previous band's PICT bytes
   are written (saving); only the interleaving of the two files' calls
   changes. A file read ahead is left where a run without workers leaves
   it: the PICT file where the decoder's last read ended, a bitmap file just
   after the last row taken. A memory block, which the host may look at or
   change during a waiting call, keeps the stricter rule: every waiting call
   finds all the rows before it placed (reading), and no row is taken from
   the block ahead of a waiting call (saving). */

/* The exports, by ordinal. */
VEXLOR_API HPALETTE VEXLOR_CALL fioReadPalette(HFILE file);                            /*  1 */
VEXLOR_API int VEXLOR_CALL fioReadHeader(HFILE file, FioImageHeader *header,
                                         int wantPalette);                             /*  2 */
VEXLOR_API int VEXLOR_CALL fioReadImg(HFILE file, FioImageTarget *target);               /*  3 */
VEXLOR_API int VEXLOR_CALL fioSavePalette(int unused1, int unused2);                    /*  4 */
VEXLOR_API int VEXLOR_CALL fioSaveHeader(HFILE file, FioImageHeader *header,
                                         int usePalette, int unused);                  /*  5 */
VEXLOR_API int VEXLOR_CALL fioSaveImg(HFILE file, FioImageTarget *source);              /*  6 */
VEXLOR_API int VEXLOR_CALL fioSaveData(int unused1, int unused2, int unused3,
                                       int unused4);                                   /*  7 */
VEXLOR_API int VEXLOR_CALL fioIsCorrectHeader(int unused);                             /*  8 */
VEXLOR_API int VEXLOR_CALL fioNeedSaveOption(void);                                    /*  9 */
VEXLOR_API int VEXLOR_CALL fioNeedReadOption(void);                                    /* 10 */
VEXLOR_API int VEXLOR_CALL fioSetSaveOption(int unused);                               /* 11 */
VEXLOR_API void VEXLOR_CALL fioSetReadOption(int unused);                              /* 12 */
VEXLOR_API int VEXLOR_CALL fioGetCap(FioCapRecord *cap);                               /* 13 */
VEXLOR_API int VEXLOR_CALL fioReadDIBImg(HFILE file, FioImageTarget *target,
                                         int offset);                                  /* 28 */
VEXLOR_API int VEXLOR_CALL fioSaveDIBImg(HFILE file, FioImageTarget *source,
                                         int offset);                                  /* 29 */
VEXLOR_API FioWaitingCallback VEXLOR_CALL
fioSetWaitingCallback(FioWaitingCallback callback);                                    /* 41 */

/* The same, as the pointers GetProcAddress gives. */
typedef HPALETTE(VEXLOR_CALL *FioReadPaletteProc)(HFILE file);
typedef int(VEXLOR_CALL *FioReadHeaderProc)(HFILE file, FioImageHeader *header,
                                            int wantPalette);
typedef int(VEXLOR_CALL *FioReadImgProc)(HFILE file, FioImageTarget *target);
typedef int(VEXLOR_CALL *FioSavePaletteProc)(int unused1, int unused2);
typedef int(VEXLOR_CALL *FioSaveHeaderProc)(HFILE file, FioImageHeader *header, int usePalette,
                                            int unused);
typedef int(VEXLOR_CALL *FioSaveImgProc)(HFILE file, FioImageTarget *source);
typedef int(VEXLOR_CALL *FioSaveDataProc)(int unused1, int unused2, int unused3, int unused4);
typedef int(VEXLOR_CALL *FioIsCorrectHeaderProc)(int unused);
typedef int(VEXLOR_CALL *FioNeedSaveOptionProc)(void);
typedef int(VEXLOR_CALL *FioNeedReadOptionProc)(void);
typedef int(VEXLOR_CALL *FioSetSaveOptionProc)(int unused);
typedef void(VEXLOR_CALL *FioSetReadOptionProc)(int unused);
typedef int(VEXLOR_CALL *FioGetCapProc)(FioCapRecord *cap);
typedef int(VEXLOR_CALL *FioReadDIBImgProc)(HFILE file, FioImageTarget *target, int offset);
typedef int(VEXLOR_CALL *FioSaveDIBImgProc)(HFILE file, FioImageTarget *source, int offset);
typedef FioWaitingCallback(VEXLOR_CALL *FioSetWaitingCallbackProc)(FioWaitingCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* VEXLOR32_H */
