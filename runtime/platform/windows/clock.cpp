#include "platform/clock.h"

#include <thread>

#include "platform/windows/win32.h"

#include <timeapi.h>

namespace ks::platform {
namespace {

// Sleep() rounds up to the scheduler's tick of about 15 ms; a high-resolution timer does not.
HANDLE thread_timer() {
    thread_local const windows::Handle timer(CreateWaitableTimerExW(
        nullptr, nullptr, windows::create_high_resolution_timer, TIMER_ALL_ACCESS));
    return timer.get();
}

constexpr Nanoseconds timer_unit(100);

constinit thread_local bool timed = true;

}  // namespace

void sleep_until(Clock::time_point deadline) {
    timed = true;
    for (Nanoseconds left; (left = deadline - Clock::now()) > Nanoseconds::zero();) {
        // A relative due time is negative, in units of 100 ns.
        const LARGE_INTEGER due{.QuadPart = -((left + timer_unit - Nanoseconds(1)) / timer_unit)};
        const HANDLE timer = thread_timer();
        if (timer && SetWaitableTimerEx(timer, &due, 0, nullptr, nullptr, nullptr, 0))
            WaitForSingleObject(timer, INFINITE);
        else {
            timed = false;
            std::this_thread::sleep_for(left);
        }
    }
}

bool last_sleep_was_timed() { return timed; }

// Held until the process ends, when the system drops it.
bool use_fine_timer_period() {
    constexpr UINT period_ms = 1;
    static const bool taken = timeBeginPeriod(period_ms) == TIMERR_NOERROR;
    return taken;
}

}  // namespace ks::platform
