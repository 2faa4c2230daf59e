// Temporary files that must go even when pictconv is ended by a signal: a
// second Ctrl-C, SIGTERM, SIGHUP. Every TempFile enters its path here while
// it exists; the signal handlers remove what is listed, with nothing but
// async-signal-safe calls, before the tool ends.
#pragma once

#include <string>

namespace pictconv {

// Lists path; returns its slot, or -1 when the list is full (the file is
// then still removed on every ordinary exit path).
int listTemp(const std::string &path);
void unlistTemp(int slot);

// Removes every listed file. Safe to call from a signal handler.
void removeListedTemps();

} // namespace pictconv
