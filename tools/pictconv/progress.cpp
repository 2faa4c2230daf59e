#include "tools/pictconv/progress.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "tools/pictconv/cleanup.h"

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace pictconv {
namespace {

// Set by the handler on whichever thread takes the signal, read by every
// worker of a batch: a lock-free atomic, which a handler may store to.
std::atomic<int> gInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct Watch {
  std::string label;
  bool show = false;
  bool drawn = false;
  int lastPercent = -1;
};

// Each worker of a batch runs its own transfers: the plug-in calls back on
// the thread that called it.
thread_local Watch gWatch;
// Tests stand in for a Ctrl-C at a chosen row (PICTCONV_TEST_INTERRUPT_ROW):
// the real handler is raised, so the whole stop path runs as it would.
long gInterruptRow = -1;
std::atomic<bool> gInterruptRaised{false};

// Ends the tool as the signal would, after removing the temporary files.
void endBySignal(int signal) {
  removeListedTemps();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

extern "C" void onInterrupt(int) {
  if (gInterrupted != 0) {
    endBySignal(SIGINT); // the second Ctrl-C ends the tool at once
    return;
  }
  gInterrupted = 1;
}

extern "C" void onTerminate(int signal) { endBySignal(signal); }

void handle(int signal, void (*handler)(int)) {
#if defined(_WIN32)
  std::signal(signal, handler);
#else
  // Without SA_RESTART: a read of standard input blocked in a pipe returns
  // at Ctrl-C, so that spooling stops as a transfer does.
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal, &action, nullptr);
#endif
}

std::int32_t PICT_STDCALL onWaiting(std::int32_t first, std::int32_t last, std::int32_t current) {
  // One stand-in Ctrl-C for the whole run: workers of a batch reach the row
  // at once, and a second Ctrl-C would end the tool at once, as a user's
  // does.
  if (gInterruptRow >= 0 && current >= gInterruptRow && !gInterruptRaised.exchange(true)) {
    std::raise(SIGINT);
  }
  if (gWatch.show) {
    const long span = long(last) - long(first);
    const int percent = span <= 0 ? 100 : int((long(current) - long(first)) * 100 / span);
    if (percent != gWatch.lastPercent) {
      constexpr int kWidth = 30;
      const int filled = percent * kWidth / 100;
      const std::string bar =
          std::string(std::size_t(filled), '#') + std::string(std::size_t(kWidth - filled), ' ');
      std::fprintf(stderr, "\r%s [%s] %3d%%", gWatch.label.c_str(), bar.c_str(), percent);
      std::fflush(stderr);
      gWatch.lastPercent = percent;
      gWatch.drawn = true;
    }
  }
  return gInterrupted != 0 ? 1 : 0;
}

} // namespace

void installInterruptHandler() {
  handle(SIGINT, onInterrupt);
  handle(SIGTERM, onTerminate);
#if !defined(_WIN32)
  handle(SIGHUP, onTerminate);
  // A reader that goes away makes writes to standard output fail (EPIPE),
  // which the copy reports; the tool then cleans up as after any failure.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  if (const char *row = std::getenv("PICTCONV_TEST_INTERRUPT_ROW"); row != nullptr) {
    gInterruptRow = std::strtol(row, nullptr, 10);
  }
}

bool interrupted() { return gInterrupted != 0; }

void watchTransfer(const fio::SetWaitingCallbackFn setWaitingCallback, const std::string &label,
                   bool show) {
  gWatch.label = label;
  gWatch.show = show;
  gWatch.drawn = false;
  gWatch.lastPercent = -1;
  setWaitingCallback(onWaiting);
}

void endWatch() {
  if (gWatch.drawn) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  gWatch.drawn = false;
}

} // namespace pictconv
