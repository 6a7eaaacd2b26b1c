// The game's mutexes and fibers, from lifted code, against pthread's mutex and swapcontext.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <ucontext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "bench/os/testdata/timing.h"
#include "tests/guest/support/guest_program.h"

namespace {

// Nanoseconds for a batch.
struct Times {
    long one_mutex, parallel_mutexes, fiber;
};

long now() {
    return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Even one runs on a new thread: a process that never had two skips the atomic instructions.
long time_pthread_mutexes(int threads) {
    std::atomic<long> total = 0;
    std::vector<std::jthread> running;
    for (int i = 0; i < threads; ++i) {
        running.emplace_back([&] {
            pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
            total += time_of_a_batch(now, [&] {
                pthread_mutex_lock(&mutex);
                pthread_mutex_unlock(&mutex);
            });
        });
    }
    running.clear();
    return total / threads;
}

long time_swapcontext() {
    static ucontext_t home, fiber;
    std::vector<char> stack(64 << 10);
    getcontext(&fiber);
    fiber.uc_stack = {.ss_sp = stack.data(), .ss_size = stack.size()};
    const auto bounce = [] {
        for (;;)
            swapcontext(&fiber, &home);
    };
    makecontext(&fiber, bounce, 0);
    return time_of_a_batch(now, [] { swapcontext(&home, &fiber); });
}

Times time_guest(const ks::test::GuestProgram& program) {
    const ks::test::GuestRun run = program.run();
    const std::size_t note = run.trace.find("note_times  ");
    unsigned long one = 0, parallel = 0, fiber = 0;
    if (note == std::string::npos ||
        std::sscanf(&run.trace[note], "note_times x0=%lx x1=%lx x2=%lx", &one, &parallel, &fiber) !=
            3)
        throw std::runtime_error(run.output);
    return {long(one), long(parallel), long(fiber)};
}

// The quickest of each figure over a few runs of both sides. On a shared machine a thread of
// either side now and then runs at half speed from its start to its end.
Times quickest(Times a, const Times& b) {
    return {std::min(a.one_mutex, b.one_mutex), std::min(a.parallel_mutexes, b.parallel_mutexes),
            std::min(a.fiber, b.fiber)};
}

void mutexes_and_fibers(benchmark::State& state) {
    constexpr int runs = 3;
    constexpr long forever = std::numeric_limits<long>::max();
    const ks::test::GuestProgram program({"bench/os/testdata/switches.cpp"});
    Times native{}, guest{};
    for (auto _ : state) {
        native = guest = {forever, forever, forever};
        for (int run = 0; run < runs; ++run) {
            native = quickest(native, {time_pthread_mutexes(1),
                                       time_pthread_mutexes(parallel_threads), time_swapcontext()});
            guest = quickest(guest, time_guest(program));
        }
    }
    state.counters["mutex_ns"] = double(guest.one_mutex) / batch_size;
    state.counters["mutex_vs_pthread"] = double(guest.one_mutex) / native.one_mutex;
    state.counters["mutex_vs_pthread_8_threads"] =
        double(guest.parallel_mutexes) / native.parallel_mutexes;
    state.counters["fiber_switch_ns"] = double(guest.fiber) / batch_size / 2;
    state.counters["fiber_vs_swapcontext"] = double(guest.fiber) / native.fiber;
}
BENCHMARK(mutexes_and_fibers)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
