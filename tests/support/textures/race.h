// For benchmarks: two pieces of work timed in turns, so that the machine's load hits both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace ks::test {

// The best time of `ours` over the best time of `baseline`.
template <class Ours, class Baseline>
double time_ratio(benchmark::State& state, Ours ours, Baseline baseline) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](auto& work) {
        const Clock::time_point start = Clock::now();
        work();
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double best_ours = seconds(ours), best_baseline = seconds(baseline);
    for ([[maybe_unused]] auto iteration : state) {
        best_ours = std::min(best_ours, seconds(ours));
        best_baseline = std::min(best_baseline, seconds(baseline));
    }
    state.counters["best_us"] = best_ours * 1e6;
    return best_ours / best_baseline;
}

}  // namespace ks::test
