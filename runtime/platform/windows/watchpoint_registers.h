// Between the watchpoints and the threads of the Windows platform layer.
#pragma once

#include "platform/watchpoints.h"

namespace ks::platform {

// Takes a debug register for `watchpoint`, or the one it has, and writes it to `thread`.
Result<> set_watchpoint_now(ThreadId thread, const Watchpoint& watchpoint);

// Gives a new thread, still suspended, the watchpoints that are set.
void give_watchpoints(void* suspended_thread);

}  // namespace ks::platform
