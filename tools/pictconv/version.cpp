#include "tools/pictconv/version.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/pictconv/locate.h"
#include "vexlor_version.h"

#if defined(_WIN32)
#include <windows.h>
#endif
#if defined(PICTCONV_HAVE_PNG)
#include <png.h>
#endif

namespace pictconv {
namespace {

// The file the module was loaded from: on Windows the loader's own record of
// it; elsewhere the path it was opened by, made absolute.
std::string loadedPath(const vexlor::FioExports &fio, const std::string &pluginPath) {
#if defined(_WIN32)
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(fio.module), buffer, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    return std::string(buffer, length);
  }
#else
  (void)fio;
#endif
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(pluginPath, ec);
  return ec ? pluginPath : absolute.lexically_normal().string();
}

} // namespace

std::string toolVersion() { return VEXLOR_VERSION_TEXT; }

std::string pluginFileVersion(const vexlor::FioExports &fio) {
#if defined(_WIN32)
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(fio.module), path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return {};
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) {
    return {};
  }
  std::vector<char> info(size);
  if (GetFileVersionInfoA(path, 0, size, info.data()) == 0) {
    return {};
  }
  // The text is kept under the resource's first language and code page.
  void *value = nullptr;
  UINT valueLength = 0;
  if (VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &valueLength) == 0 ||
      valueLength < 4) {
    return {};
  }
  const auto *translation = static_cast<const WORD *>(value);
  char query[64];
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\FileVersion", translation[0],
                translation[1]);
  if (VerQueryValueA(info.data(), query, &value, &valueLength) == 0 || valueLength == 0) {
    return {};
  }
  return std::string(static_cast<const char *>(value));
#else
  (void)fio;
  return {};
#endif
}

// Built by appends: GCC 12 at -O3 misreports literal + string as an
// overlapping copy.
std::string versionReport(const vexlor::FioExports &fio, const std::string &pluginPath) {
  std::string report = "pictconv ";
  report.append(toolVersion()).append("\n");
  report.append("plug-in: ").append(loadedPath(fio, pluginPath)).append("\n");
#if defined(_WIN32)
  const std::string fileVersion = pluginFileVersion(fio);
  report.append("plug-in FileVersion: ")
      .append(fileVersion.empty() ? std::string("none") : fileVersion)
      .append("\n");
#endif
#if defined(PICTCONV_HAVE_PNG)
  report.append("libpng: ").append(png_get_libpng_ver(nullptr)).append("\n");
#else
  report.append("libpng: none (this build reads and writes no PNG)\n");
#endif
  return report;
}

bool printVersion(const std::string &chosenPlugin) {
  vexlor::FioExports fio;
  std::string pluginPath;
  std::string error;
  if (!openPlugin(chosenPlugin, fio, pluginPath, error)) {
    std::fprintf(stderr, "pictconv %s\npictconv: %s\n", toolVersion().c_str(), error.c_str());
    return false;
  }
  std::fputs(versionReport(fio, pluginPath).c_str(), stdout);
  vexlor::unloadPlugin(fio);
  return true;
}

} // namespace pictconv
