// What a call from lifted code into the host costs, in native calls of the same function.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "tests/guest/support/guest_program.h"

namespace {

using Nanoseconds = std::chrono::duration<double, std::nano>;

constexpr unsigned calls = 20'000'000;

[[gnu::noinline]] bool is_success(unsigned result) {
    benchmark::DoNotOptimize(result);
    return result == 0;
}

Nanoseconds native_calls() {
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < calls; ++i)
        benchmark::DoNotOptimize(is_success(i));
    return std::chrono::steady_clock::now() - start;
}

Nanoseconds import_calls(const ks::test::GuestProgram& program) {
    constexpr std::string_view label = "note_nanoseconds  x0=";
    const ks::test::GuestRun run = program.run();
    if (!run.returned())
        throw std::runtime_error(run.output);
    const std::string hexadecimal = run.trace.substr(run.trace.find(label) + label.size());
    return Nanoseconds(std::stoull(hexadecimal, nullptr, 16));
}

// The fastest of several rounds, taken in turn, is what the machine's other work disturbs least.
void import_call(benchmark::State& state) {
    const ks::test::GuestProgram program({"bench/import_call/testdata/calls.cpp"},
                                         fmt::format("-DCALLS={}", calls));
    Nanoseconds native = Nanoseconds::max(), import = Nanoseconds::max();
    for (auto _ : state) {
        native = std::min(native, native_calls());
        import = std::min(import, import_calls(program));
    }
    state.counters["native_ns"] = native.count() / calls;
    state.counters["import_ns"] = import.count() / calls;
    state.counters["native_calls_per_import"] = import / native;
}
BENCHMARK(import_call)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
