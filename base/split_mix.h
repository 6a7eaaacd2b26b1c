// The SplitMix64 generator, for random numbers that must be the same in every run.
#pragma once

#include <cstdint>
#include <iterator>

namespace ks {

// Results depend on the order of the draws, so make each draw a statement of its own.
class SplitMix64 {
public:
    static constexpr std::uint64_t golden_gamma = 0x9E3779B97F4A7C15;

    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

    std::uint64_t draw() {
        std::uint64_t z = state_ += golden_gamma;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }

    // Each of these takes one draw.
    std::uint64_t below(std::uint64_t limit) { return draw() % limit; }
    double fraction() { return static_cast<double>(draw() >> 11) * 0x1p-53; }
    auto pick(const auto& choices) { return std::data(choices)[below(std::size(choices))]; }

private:
    std::uint64_t state_;
};

}  // namespace ks
