// Host call stacks, walked with the unwind tables, innermost frame first. Each function fills
// `frames` as far as it can and returns that part; none of them allocates.
#pragma once

#include <cstdint>
#include <span>

#include "platform/faults.h"
#include "platform/thread.h"

namespace ks::platform {

struct StackFrame {
    std::uintptr_t address;   // inside the instruction that is running, or that made the call
    std::uintptr_t function;  // where its function starts; 0 without unwind data
};

using StackFrames = std::span<StackFrame>;

StackFrames walk_own_stack(StackFrames frames);

// From the faulting instruction outward. Only for the handler that was given `fault`.
StackFrames walk_faulted_stack(const Fault& fault, StackFrames frames);

// Interrupts another thread of this process for as long as the walk takes. Empty if the thread
// has ended, blocks the signal that asks, or does not answer.
StackFrames sample_thread(ThreadId thread, StackFrames frames);

// Whether the thread blocks the signal that sample_thread sends; such a thread is not asked.
bool blocks_sampling(ThreadId thread);

}  // namespace ks::platform
