// The host's waiting callback: progress reports and the stop request.
//
// A transfer with progress calls it with (first, last, first) at its
// beginning, with (first, last, r) before every eighth row, and with
// (first, last, last) twice at its end; then the callback is forgotten, so a
// host registers it anew for each transfer it wants to watch.
#include "plugin/module.h"

extern "C" FioWaitingCallback PICT_STDCALL fioSetWaitingCallback(FioWaitingCallback callback) {
  fioModule.waitingCallback = callback;
  return callback;
}

void fioWaitBegin(std::int32_t first, std::int32_t last) {
  FioModule& m = fioModule;
  m.progressFirst = first;
  m.progressLast = last;
  if (m.waitingCallback != nullptr) {
    m.waitingCallback(first, last, first);
  }
}

std::int32_t fioWaitStep(std::int32_t current) {
  const FioModule& m = fioModule;
  if (m.waitingCallback == nullptr) {
    return 1;
  }
  return m.waitingCallback(m.progressFirst, m.progressLast, current) == 0 ? 1 : 0;
}

void fioWaitEnd() {
  FioModule& m = fioModule;
  if (m.waitingCallback != nullptr) {
    m.waitingCallback(m.progressFirst, m.progressLast, m.progressLast);
    m.waitingCallback = nullptr;
  }
}

std::int32_t fioWaitTurn(std::int32_t current) {
  const FioModule& m = fioModule;
  if (m.waitingCallback == nullptr) {
    return 1;
  }
  return m.waitingCallback(0, fioRowNumber(m.runHeight - 1), current) == 0 ? 1 : 0;
}
