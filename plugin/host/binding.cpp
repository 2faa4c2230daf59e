#include "plugin/host/binding.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace vexlor {
namespace {

#if defined(_WIN32)

void* openLibrary(const std::string& path, std::string& reason) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    reason = "error " + std::to_string(GetLastError());
  }
  return reinterpret_cast<void*>(module);
}

void closeLibrary(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

// GetProcAddress answers a function pointer of its own type; the address is
// copied bytewise into the export's type rather than cast between unrelated
// function types.
void* symbolAddress(void* module, const char* name) {
  FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), name);
  void* address = nullptr;
  static_assert(sizeof proc == sizeof address);
  std::memcpy(&address, &proc, sizeof address);
  return address;
}

#else

void* openLibrary(const std::string& path, std::string& reason) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* text = dlerror();
    reason = text != nullptr ? text : "unknown error";
  }
  return module;
}

void closeLibrary(void* module) { dlclose(module); }

void* symbolAddress(void* module, const char* name) { return dlsym(module, name); }

#endif

// Object and function pointers have the same size on every target we build
// for; the copy avoids a cast that ISO C++ leaves conditionally supported.
template <typename Fn> bool bind(void* module, const char* name, Fn& slot, std::string& missing) {
  void* address = symbolAddress(module, name);
  if (address == nullptr) {
    if (missing.empty()) {
      missing = name;
    }
    return false;
  }
  static_assert(sizeof(Fn) == sizeof address);
  std::memcpy(&slot, &address, sizeof slot);
  return true;
}

} // namespace

bool loadPlugin(const std::string& path, FioExports& out, std::string& error) {
  out = FioExports{};
  error.clear();
  std::string reason;
  void* module = openLibrary(path, reason);
  if (module == nullptr) {
    error = "cannot load plug-in " + path + ": " + reason;
    return false;
  }

  FioExports bound;
  bound.module = module;
  std::string missing;
  bind(module, "fioReadPalette", bound.readPalette, missing);
  bind(module, "fioReadHeader", bound.readHeader, missing);
  bind(module, "fioReadImg", bound.readImg, missing);
  bind(module, "fioSavePalette", bound.savePalette, missing);
  bind(module, "fioSaveHeader", bound.saveHeader, missing);
  bind(module, "fioSaveImg", bound.saveImg, missing);
  bind(module, "fioSaveData", bound.saveData, missing);
  bind(module, "fioIsCorrectHeader", bound.isCorrectHeader, missing);
  bind(module, "fioNeedSaveOption", bound.needSaveOption, missing);
  bind(module, "fioNeedReadOption", bound.needReadOption, missing);
  bind(module, "fioSetSaveOption", bound.setSaveOption, missing);
  bind(module, "fioSetReadOption", bound.setReadOption, missing);
  bind(module, "fioGetCap", bound.getCap, missing);
  bind(module, "fioReadDIBImg", bound.readDIBImg, missing);
  bind(module, "fioSaveDIBImg", bound.saveDIBImg, missing);
  bind(module, "fioSetWaitingCallback", bound.setWaitingCallback, missing);
  if (!missing.empty()) {
    closeLibrary(module);
    error = "plug-in " + path + " does not export " + missing;
    return false;
  }
  out = bound;
  return true;
}

void unloadPlugin(FioExports& exports) {
  if (exports.module != nullptr) {
    closeLibrary(exports.module);
  }
  exports = FioExports{};
}

void* procByName(const FioExports& exports, const char* name) {
  if (exports.module == nullptr || name == nullptr) {
    return nullptr;
  }
  return symbolAddress(exports.module, name);
}

void* procByOrdinal(const FioExports& exports, int ordinal) {
  if (exports.module == nullptr || ordinal <= 0 || ordinal > 0xFFFF) {
    return nullptr;
  }
#if defined(_WIN32)
  return symbolAddress(exports.module, MAKEINTRESOURCEA(ordinal));
#else
  for (const FioExportName& entry : kFioExportNames) {
    if (entry.ordinal == ordinal) {
      return symbolAddress(exports.module, entry.name);
    }
  }
  return nullptr;
#endif
}

std::string pluginPathForHost() {
  // getenv is enough here: hosts read the variable once, before any thread.
  const char* chosen = std::getenv(kPluginPathVariable);
  if (chosen != nullptr && chosen[0] != '\0') {
    return chosen;
  }
  return pluginPathBesideExecutable();
}

std::string pluginPathBesideExecutable() {
#if defined(_WIN32)
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return {};
  }
  std::string exe(buffer, length);
  const auto slash = exe.find_last_of("\\/");
  const std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
  return dir + "\\vexlor32.dll";
#else
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
    return {};
  }
  std::string exe(buffer, static_cast<std::size_t>(length));
  const auto slash = exe.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
  return dir + "/vexlor32.so";
#endif
}

} // namespace vexlor
