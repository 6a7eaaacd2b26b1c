// Long jumps and guest exceptions.
#pragma once

#include "core/guest.h"

namespace ks::libc {

// The unwinder calls this before it enters a landing pad, with the pad's stack pointer in `c`.
// A setjmp that the exception has left is no longer active: a longjmp to its buffer is refused,
// for the host frame that it would go back to is gone.
void abandon_unwound_jumps(const Ctx& c);

}  // namespace ks::libc
