// The compile step over 2,000 chunk files: how busy it keeps the processors, what a run with
// nothing to do costs beside the full one, and how much memory it needs.
//
// Only some of the files are whole chunks of lifted code, or the run would take as long as a
// game's. The rest are nearly empty, which makes both ratios worse than a game's, not better.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "base/parallel.h"
#include "compile/compile.h"
#include "tests/guest/support/guest_program.h"
#include "util/stopwatch.h"

namespace ks {
namespace {

using test::must;

constexpr int chunk_files = 2000;
constexpr int whole_chunks = 24;

void lay_out_chunks(const test::Scratch& repo) {
    const test::GuestProgram program({"bench/compile/testdata/ordinary_code.cpp"});
    const Path lifted = program.work_folder() / "build/gen_eh";
    const std::string whole = must(read_text(lifted / "c_0001.c"));
    const std::string small = "#include \"lifted/context.h\"\nvoid f(Ctx *c) { c->x[0] = 0; }\n";

    std::filesystem::create_symlink(test::repository() / "runtime", repo / "runtime");
    repo.write("build/gen_eh/funcs.h", must(read_text(lifted / "funcs.h")));
    for (int i = 0; i < chunk_files; ++i)
        repo.write(fmt::format("build/gen_eh/c_{:04x}.c", i), i < whole_chunks ? whole : small);
}

struct Usage {
    double processor_seconds, largest_process_gib;
};

Usage usage_of(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](timeval time) { return time.tv_sec + time.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss / double{1 << 20}};
}

void compile_a_game(benchmark::State& state) {
    const test::Scratch repo;
    lay_out_chunks(repo);
    const unsigned jobs = processor_count();
    const auto timed_run = [&] {
        const util::Stopwatch clock;
        must(compile::run(repo.path(), {.clang = test::llvm_tool("clang")}, {.jobs = jobs},
                          [](std::string_view) {}));
        return clock.seconds();
    };

    const Usage before = usage_of(RUSAGE_CHILDREN);
    double full = 0;
    for (auto _ : state)
        full = timed_run();
    const Usage after = usage_of(RUSAGE_CHILDREN);

    state.counters["busy_percent"] =
        100 * (after.processor_seconds - before.processor_seconds) / (full * jobs);
    state.counters["idle_run_percent"] = 100 * timed_run() / full;
    // At worst, every compiler reaches the peak of the largest at the same moment.
    state.counters["peak_gib"] =
        jobs * after.largest_process_gib + usage_of(RUSAGE_SELF).largest_process_gib;
}
BENCHMARK(compile_a_game)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ks
