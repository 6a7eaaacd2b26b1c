// The elapsed times that the tool's reports quote.
#pragma once

#include <chrono>

namespace ks::util {

class Stopwatch {
public:
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point start_ = Clock::now();
};

}  // namespace ks::util
