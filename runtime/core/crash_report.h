// What the host prints when the guest, or the host itself, has gone wrong.
#pragma once

#include <cstddef>
#include <vector>

#include "core/guest.h"
#include "platform/stack_walk.h"

namespace ks::core {

// From now on a fault that no handler wants prints the guest's state and ends the process.
void install_crash_report();

// The first `limit` lifted functions on a host stack, innermost first. Recursion shows once.
std::vector<GuestAddress> lifted_functions(std::span<const platform::StackFrame> frames,
                                           std::size_t limit);

[[noreturn]] void trap_bad_indirect_call(const Ctx& c, GuestAddress address);

}  // namespace ks::core
