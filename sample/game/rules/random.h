// Chance that comes out the same in every run.
#pragma once

#include <cstdint>

namespace afterglow {

class Random {
public:
    float between(float low, float high) {
        state_ = state_ * 1664525 + 1013904223;
        return low + (high - low) * float(state_ >> 8) / (1 << 24);
    }

private:
    std::uint32_t state_ = 1;
};

}  // namespace afterglow
