// `ksbuild lift` as a whole command, on images the size of a large game. The code is that of
// Debian's arm64 libstdc++, repeated: its branches are relative, so every copy is made of real
// functions.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include "tests/support/support.h"
#include "tests/tools/ksbuild/lifter/library_code.h"
#include "tests/tools/ksbuild/lifter/test_module.h"

namespace ks {
namespace {

Bytes image_of(std::size_t instructions) {
    constexpr std::size_t header_words = 2;
    const std::vector<std::uint32_t> text = test::library_code("libstdc++.so.6");
    std::vector<std::uint32_t> words(instructions);
    for (std::size_t i = 0; i < instructions; ++i)
        words[i] = text[i % text.size()];
    test::TestModule module(4 * (header_words + instructions));
    module.put(4 * header_words, words);
    return module.file();
}

// The speed that matters is that of a player's machine of 8 cores. The lift that this process
// starts inherits the limit.
void keep_to_processors(int count) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    cpu_set_t kept;
    CPU_ZERO(&kept);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&kept) < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            CPU_SET(cpu, &kept);
    }
    sched_setaffinity(0, sizeof kept, &kept);
}

double seconds_to_lift(const Path& image) {
    const test::Scratch output;
    const RunOutput run = run_captured({test::program("ksbuild"), {"lift", image, output.path()}});
    if (!run.ok())
        throw std::runtime_error(run.text);
    return run.secs;
}

double seconds_of(timeval time) {
    return static_cast<double>(time.tv_sec) + 1e-6 * static_cast<double>(time.tv_usec);
}

void lift_command(benchmark::State& state) {
    constexpr std::size_t instructions = 8'000'000;
    keep_to_processors(8);
    const test::Scratch folder;
    const Path quarter = folder.write("quarter.elf", ByteView(image_of(instructions / 4)));
    const Path whole = folder.write("whole.elf", ByteView(image_of(instructions)));
    double quarter_seconds = 0, whole_seconds = 0;
    for (auto _ : state) {
        quarter_seconds += seconds_to_lift(quarter);
        const double seconds = seconds_to_lift(whole);
        state.SetIterationTime(seconds);
        whole_seconds += seconds;
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["million_instructions_per_s"] =
        1e-6 * instructions * static_cast<double>(state.iterations()) / whole_seconds;
    const double lifted = 1.25 * instructions * static_cast<double>(state.iterations());
    state.counters["cpu_ns_per_instruction"] =
        1e9 * (seconds_of(children.ru_utime) + seconds_of(children.ru_stime)) / lifted;
    state.counters["time_for_4_times_the_size"] = whole_seconds / quarter_seconds;
    state.counters["peak_MiB"] = static_cast<double>(children.ru_maxrss) / 1024;
}
BENCHMARK(lift_command)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks
