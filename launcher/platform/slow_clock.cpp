/*
 * Makes a clock that starts at zero and advances at real time divided by a factor that is held at
 * 1 or above.
 */
#include "launcher/platform/slow_clock.h"

#include <SDL3/SDL.h>

#include <cstdlib>

namespace ks::launcher::platform {

double slow_motion_factor(const char* value) {
    if (value == nullptr)
        return 1;
    const double factor = std::atof(value);
    // Text that is no number reads as 0 and so gives 1; "4" gives 4.
    return factor > 1 ? factor : 1;
}

SlowClock::SlowClock(double factor, std::function<double()> counter)
    : factor_(factor > 1 ? factor : 1), counter_(std::move(counter)) {
    if (!counter_)
        counter_ = [] {
            return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
        };
    start_ = counter_();
}

}  // namespace ks::launcher::platform
