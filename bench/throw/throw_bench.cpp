// What a throw that is caught five frames up costs in lifted code, in native throws.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "bench/throw/testdata/throws.h"
#include "tests/guest/support/guest_program.h"

namespace {

// In nanoseconds.
struct Times {
    // Larger than any real measurement, so the first one replaces it. Each figure covers all
    // `throw_count` throws.
    double plain = 1e18;
    double with_cleanups = 1e18;

    // Each field keeps its own minimum, so the two may come from different runs.
    void keep_fastest(const Times& other) {
        plain = std::min(plain, other.plain);
        with_cleanups = std::min(with_cleanups, other.with_cleanups);
    }
};

// One call makes 100,000 throws, beside which reading the clock costs next to nothing.
double time_of(void (*work)()) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The program times itself and prints two numbers, so its start-up is not counted. If they cannot
// be read, the output becomes the error message.
Times lifted_times(const ks::test::GuestProgram& program) {
    const std::string printed = program.run().printed();
    Times times;
    if (!(std::istringstream(printed) >> times.plain >> times.with_cleanups))
        throw std::runtime_error(printed);
    return times;
}

void throw_and_catch(benchmark::State& state) {
    const ks::test::GuestProgram program({"bench/throw/testdata/throws.cpp"});
    Times native, lifted;
    for (auto _ : state) {
        native.keep_fastest(
            {time_of(throw_five_frames_up<false>), time_of(throw_five_frames_up<true>)});
        lifted.keep_fastest(lifted_times(program));
    }
    state.counters["native_ns"] = native.plain / throw_count;
    state.counters["lifted_ns"] = lifted.plain / throw_count;
    // Both sides make the same number of throws, so the totals can be divided directly.
    state.counters["lifted_per_native"] = lifted.plain / native.plain;
    state.counters["with_cleanups_per_native"] = lifted.with_cleanups / native.with_cleanups;
}
BENCHMARK(throw_and_catch)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
