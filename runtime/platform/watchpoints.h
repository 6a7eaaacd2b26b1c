// The processor's data breakpoints. A hit reaches the fault handlers as Fault::Kind::watchpoint.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "platform/thread.h"

namespace ks::platform {

constexpr std::size_t watchpoint_slots = 4;

struct Watchpoint {
    std::uintptr_t address;  // a multiple of the size
    unsigned size;           // 1, 2, 4 or 8
    bool reads_too;
};

// Watches for good what `thread`, and every thread that it starts from now on, accesses. Fails
// where the system or the machine has no such breakpoints for us.
Result<> set_watchpoint(ThreadId thread, const Watchpoint& watchpoint);

}  // namespace ks::platform
