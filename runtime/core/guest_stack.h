// The guest stack that each host thread runs on, so that a fault just below one can be reported
// as the overflow that it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/guest.h"

namespace ks::core {

struct GuestStackOrigin {
    enum Kind { program_meta, environment, thread_creation };

    Kind kind;
    const char* thread_name = nullptr;  // of a created thread, if it has one
};

// For the calling host thread, until it ends or calls this again.
void set_thread_guest_stack(GuestAddress base, std::uint64_t size, GuestStackOrigin origin);

// Faults this far below a stack are taken to be its overflow.
constexpr std::uint64_t guest_stack_guard = 0x10000;

// The report's line for a fault at `address` on the calling thread, if the address lies in the
// guard region below its guest stack. Safe in a fault handler: it takes no lock.
std::optional<std::string> guest_stack_overflow(GuestAddress address);

}  // namespace ks::core
