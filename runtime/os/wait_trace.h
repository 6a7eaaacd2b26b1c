// The blocking-call trace: who waited for what and who woke it, while the display asks for it.
#pragma once

#include "os/handlers.h"

namespace ks::os {

void print_wait_trace(const Ctx& c, const char* operation, GuestAddress object);

inline void trace_wait(const Ctx& c, const char* operation, GuestAddress object) {
    if (hooks().l1_trace_active()) [[unlikely]]
        print_wait_trace(c, operation, object);
}

}  // namespace ks::os
