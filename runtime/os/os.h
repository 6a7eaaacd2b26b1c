// The guest's operating system: threads, fibers, synchronisation, thread-local storage and ticks.
#pragma once

#include <cstdint>

#include "core/guest.h"
#include "platform/thread.h"

namespace ks::os {

// What the folders above want to hear from this one, or can tell it.
struct Hooks {
    // Called on each new guest thread before its function.
    void (*display_use_performance_cores)() = [] {};

    // Called with the context that a host thread runs from now on, at every fiber switch.
    void (*hitch_set_thread_context)(Ctx*) = [](Ctx*) {};

    std::uint64_t (*nvn_frame_number)() = [] { return std::uint64_t{0}; };
    platform::ThreadId (*nvn_present_thread_id)() = [] { return platform::ThreadId{0}; };

    bool (*l1_trace_active)() = [] { return false; };
    double (*l1_trace_ms)() = [] { return 0.0; };
};

// Registers the handlers of nn::os and of the C and C++ libraries' threads, locks and clocks.
void nn_os_install(const Hooks& hooks = {});

// Registers the small functions that the game calls out of line in its C++ library.
void libcxx_install();

}  // namespace ks::os
