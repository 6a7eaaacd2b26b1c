// Looking at the guest main thread from outside while it runs. What is read of its registers may
// be torn.
#pragma once

#include <string>

#include "core/guest.h"
#include "diagnostics/time_window.h"
#include "platform/thread.h"

namespace ks::diagnostics {

struct RunningThread {
    const Ctx* context;
    platform::ThreadId id;
};

// How much of a guest stack has been used, and whether the pages around it would stop an overflow.
std::string main_stack_report(core::GuestAddress base, std::uint64_t size);

// Where the thread is, with a few samples of its host stack and its registers.
std::string whereabouts_report(RunningThread thread);

// KS_PROF: waits for the window and profiles the thread through it. If the rest of the window
// begins with 'f' it counts the current function, otherwise the callers and callees on the stack.
std::string profile_main_thread(RunningThread thread, const TimeWindow& window);

}  // namespace ks::diagnostics
