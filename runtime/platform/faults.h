// The one place where faults of any thread arrive. Handlers run on the faulting thread, on its
// spare stack, wherever it was: they take no lock that the interrupted code may hold.
#pragma once

#include <cstdint>

namespace ks::platform {

struct Fault {
    enum class Kind { access, watchpoint, other };

    Kind kind;
    std::uint32_t code;          // the system's own number for it
    std::uintptr_t instruction;  // for a watchpoint, the one after the access
    std::uintptr_t address;      // what was accessed, or is watched
    bool writing;                // of an access
    void* machine_state;         // for walk_faulted_stack
};

// Returns true if it has dealt with the fault, and the thread is to go on.
using FaultHandler = bool (*)(const Fault& fault);

// Handlers are asked in the order of their addition, and stay. Adding one again does nothing.
void add_fault_handler(FaultHandler handler);

// Gets what no handler wants and must end the process. Without it the system does that. Where the
// system has structured exceptions, this is what no frame's own handler took either, but for an
// overflow of the stack, which the frames have no room to be asked about.
void set_last_fault_handler(void (*handler)(const Fault& fault));

// A trap that a debugger stops at, with the exception `code` (0xE0000000 to 0xE000000F) where the
// system has structured exceptions; not continued there, it reaches the last fault handler as a
// fault of that code. Returns true when a debugger let the thread go on, false when the caller is
// to report the trap itself: on Linux when no debugger is attached, which raises nothing; on
// Windows when the exception reached no debugger and no last handler is set yet.
bool raise_trap(std::uint32_t code);

}  // namespace ks::platform
