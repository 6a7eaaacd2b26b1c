// The shortest waits, spun on the clock, because a timer would stretch them to its resolution.
#pragma once

#include "os/deadline.h"
#include "platform/thread.h"

namespace ks::os {

struct SpinSteps {
    bool (*yield)() = platform::yield_to_ready_thread;  // true when another thread ran
    void (*pause)() = platform::pause_processor;
};

// Until the deadline, giving the processor to any thread that is ready on every pass, and pausing
// it when none was. Yields once even when the deadline has passed.
void spin_until(Deadline deadline, const SpinSteps& steps = {});

}  // namespace ks::os
