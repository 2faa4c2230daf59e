// The faces as the DLL's RCDATA resources (fonts.rc, made by
// fonts/CMakeLists.txt), read in place from the mapped module: nothing is
// copied or freed, and only KERNEL32 is called.
#include "fonts/font_data.h"

#include <windows.h>

namespace {
constexpr unsigned fontFamilies = 4;
constexpr unsigned fontFaces = 4;
// RT_RCDATA follows the A/W choice of the headers; FindResourceW needs the
// wide form whatever that choice is.
const LPCWSTR rcdata = MAKEINTRESOURCEW(10);
} // namespace

FontFile fontFile(unsigned family, unsigned face) {
  if (family >= fontFamilies || face >= fontFaces) {
    return {nullptr, 0};
  }
  // The module whose code this is (the DLL, or a program that links this
  // in), not the host that loaded it; its reference count is left alone, as
  // the code cannot outlive its own module.
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&fontFile), &module)) {
    return {nullptr, 0};
  }
  const WORD id = static_cast<WORD>(VEXLOR_FONT_RESOURCE_BASE + family * fontFaces + face);
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), rcdata);
  if (info == nullptr) {
    return {nullptr, 0};
  }
  HGLOBAL loaded = LoadResource(module, info);
  const DWORD bytes = SizeofResource(module, info);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr || bytes == 0) {
    return {nullptr, 0};
  }
  return {static_cast<const unsigned char*>(data), bytes};
}
