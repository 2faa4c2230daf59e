// The calling convention of everything that crosses the plug-in boundary.
//
// On 32-bit Windows the exports, the codec's byte-stream callback and the
// host's waiting callback use the standard calling convention (the callee
// removes its arguments). Other targets have one convention only.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define PICT_STDCALL __attribute__((stdcall))
#else
#define PICT_STDCALL
#endif
