#include "tools/pictconv/progress.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace pictconv {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

struct Watch {
  std::string label;
  bool show = false;
  bool drawn = false;
  int lastPercent = -1;
  // Tests stand in for a Ctrl-C at a chosen row (PICTCONV_TEST_INTERRUPT_ROW):
  // the real handler is raised, so the whole stop path runs as it would.
  long interruptRow = -1;
};

Watch gWatch;

extern "C" void onInterrupt(int) {
  gInterrupted = 1;
  std::signal(SIGINT, SIG_DFL);
}

std::int32_t PICT_STDCALL onWaiting(std::int32_t first, std::int32_t last, std::int32_t current) {
  if (gWatch.interruptRow >= 0 && current >= gWatch.interruptRow && gInterrupted == 0) {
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
  std::signal(SIGINT, onInterrupt);
  if (const char *row = std::getenv("PICTCONV_TEST_INTERRUPT_ROW"); row != nullptr) {
    gWatch.interruptRow = std::strtol(row, nullptr, 10);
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
