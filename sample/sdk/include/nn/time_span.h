// A length of time, as the platform's waits and clocks take and give it.
#pragma once

#include <stdint.h>

namespace nn {

// Travels in one register, like a plain count of nanoseconds.
struct TimeSpan {
    int64_t nanoseconds;

    static constexpr TimeSpan FromNanoSeconds(int64_t count) { return {count}; }
    static constexpr TimeSpan FromMicroSeconds(int64_t count) { return {count * 1'000}; }
    static constexpr TimeSpan FromMilliSeconds(int64_t count) { return {count * 1'000'000}; }
    static constexpr TimeSpan FromSeconds(int64_t count) { return {count * 1'000'000'000}; }
};

}  // namespace nn
