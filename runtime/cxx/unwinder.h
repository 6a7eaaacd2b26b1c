// Exceptions in lifted code. Each guest frame has a host frame, but only the guest's tables know
// its landing pads, so the host walks the guest's stack and enters a pad through the lifted
// function's resume entry.
//
// A function that catches is entered through unwind_catch_frame. The unwinder jumps back there,
// which drops the host frames of everything that was unwound, and the pad runs in their place.
// A cleanup runs on top of the thrower: it ends by resuming the unwinding.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/guest.h"

namespace ks::cxx {

// Starts normally at landing pad 0.
using ResumableBody = void (*)(Ctx* c, std::uint64_t landing_pad);

// The game library's optional export game_eh_bind, with the C types it is defined with: the table
// it answers holds NroResume rows.
using GameEhBind = void(void (*catch_frame)(Ctx*, ResumableBody), const void** resume_table,
                        int* resume_count);

// Registers the loaded game image's tables. Without `game_eh_bind` no exception can be caught.
void unwind_install(GameEhBind* game_eh_bind);

// Looks for a handler and unwinds to it. Without one the program ends, and no cleanup has run.
[[noreturn]] void unwind_throw(Ctx& c, core::GuestAddress exception);

// Goes on after a cleanup.
[[noreturn]] void unwind_resume(Ctx& c, core::GuestAddress exception);

// For the exit reports; empty if nothing was thrown.
std::string unwind_report();

}  // namespace ks::cxx
