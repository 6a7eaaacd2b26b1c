// One-time initialisation (std::call_once and pthread_once) and guest exceptions.
#pragma once

#include "core/guest.h"

namespace ks::os {

// The unwinder calls this before it enters a landing pad, with the pad's stack pointer in `c`.
// Each one-time function that the exception has left counts as never called, so that the next
// caller, who may be waiting already, runs it anew.
void abandon_unwound_once_calls(const Ctx& c);

}  // namespace ks::os
