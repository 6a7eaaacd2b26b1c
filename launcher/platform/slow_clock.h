// The interface's clock: seconds since it was made, slowed by KS_SLOWMO so that animations and
// transitions can be watched. A factor of 1 or less, or text that is no number, is no slow-down.
#pragma once

#include <functional>

namespace ks::launcher::platform {

// The slow-down that a KS_SLOWMO value asks for; null is unset.
double slow_motion_factor(const char* value);

class SlowClock {
public:
    // `counter` gives seconds of real time; SDL's performance counter when empty.
    explicit SlowClock(double factor, std::function<double()> counter = {});

    double seconds() const { return (counter_() - start_) / factor_; }
    double factor() const { return factor_; }

private:
    double factor_;
    std::function<double()> counter_;
    double start_;
};

}  // namespace ks::launcher::platform
