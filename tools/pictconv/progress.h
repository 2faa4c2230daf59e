// Ctrl-C and the progress bar, both driven by the plug-in's waiting callback.
//
// Ctrl-C only raises a flag; the callback answers stop at the plug-in's next
// step, the transfer returns, and the tool removes what it was writing and
// ends with status 130. A second Ctrl-C ends the tool at once.
#pragma once

#include <string>

#include "plugin/fio.h"

namespace pictconv {

inline constexpr int kExitStopped = 130;

void installInterruptHandler();
bool interrupted();

// Registers the waiting callback for the next transfer (the plug-in forgets
// it after every transfer that reported progress). The bar, labelled with
// label, is drawn on standard error when show is true.
void watchTransfer(const fio::SetWaitingCallbackFn setWaitingCallback, const std::string &label,
                   bool show);
// Ends the bar of the last watched transfer.
void endWatch();

} // namespace pictconv
