// What each guest thread has for itself: a copy of the game's thread_local variables in its
// thread-local block, and its values of the allocated slots, which its fibers share.
#pragma once

#include "core/guest.h"

namespace ks::os {

// Fills a new thread-local block, once the game's C library has said with what.
void guest_tls_init(core::GuestAddress block);

// Destroys the calling thread's slot values, in one pass, on its context.
void run_tls_destructors(Ctx& c);

}  // namespace ks::os
