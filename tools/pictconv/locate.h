// Where pictconv finds the plug-in when no --plugin names one.
#pragma once

#include <string>

#include "plugin/host/binding.h"

namespace pictconv {

// The plug-in to load: chosen when not empty, otherwise the first of
//   - the one beside pictconv (the build tree; on Windows, the install
//     folder, which holds both);
//   - on Linux, the installed one, found from pictconv's own directory by the
//     relative path of the install layout (bin/ to lib/vexlor/), so that an
//     install tree moved elsewhere, or unpacked into a scratch root, still
//     finds its own plug-in.
// Only these places are searched: nothing from the environment or the
// working directory decides which library is loaded. Empty, with error
// naming where it looked, when neither exists.
std::string locatePlugin(const std::string &chosen, std::string &error);

// Locates the plug-in as above and loads it into fio; path is what was
// loaded. False, with error saying why, when there is none or it cannot be
// loaded.
bool openPlugin(const std::string &chosen, vexlor::FioExports &fio, std::string &path,
                std::string &error);

} // namespace pictconv
