#include "tools/pictconv/locate.h"

#include <filesystem>
#include <system_error>

namespace pictconv {

std::string locatePlugin(const std::string &chosen, std::string &error) {
  namespace fs = std::filesystem;
  if (!chosen.empty()) {
    return chosen;
  }
  const std::string beside = vexlor::pluginPathBesideExecutable();
  if (beside.empty()) {
    error = "cannot find the directory of pictconv; name the plug-in with --plugin";
    return {};
  }
  std::error_code ec;
  if (fs::is_regular_file(beside, ec)) {
    return beside;
  }
  error = "no plug-in at " + beside;
#if defined(PICTCONV_PLUGIN_FROM_BINDIR)
  const fs::path besidePath(beside);
  const std::string installed =
      (besidePath.parent_path() / PICTCONV_PLUGIN_FROM_BINDIR / besidePath.filename())
          .lexically_normal()
          .string();
  if (fs::is_regular_file(installed, ec)) {
    error.clear();
    return installed;
  }
  error += " or " + installed;
#endif
  error += "; name the plug-in with --plugin";
  return {};
}

bool openPlugin(const std::string &chosen, vexlor::FioExports &fio, std::string &path,
                std::string &error) {
  path = locatePlugin(chosen, error);
  return !path.empty() && vexlor::loadPlugin(path, fio, error);
}

} // namespace pictconv
