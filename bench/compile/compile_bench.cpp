// The compile step over 2,000 chunk files: how busy it keeps the processors, what a run with
// nothing to do costs beside the full one, and how much memory it needs.
//
// Only eight files for each processor are whole chunks of lifted code, or the run would take as
// long as a game's. The rest hold just a chunk's includes, and a shell script stands in for their
// compiler: merely starting clang 2,000 times takes minutes. That shortens the full run but not the
// one with nothing to do, and leaves more gaps between compilers, so both ratios are worse than a
// game's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "base/parallel.h"
#include "compile/compile.h"
#include "tests/guest/support/guest_program.h"
#include "util/stopwatch.h"

namespace ks {
namespace {

using test::must;

constexpr unsigned chunk_files = 2000;
constexpr unsigned whole_chunks_per_processor = 8;

void lay_out_chunks(const test::Scratch& repo, unsigned whole_chunks) {
    const test::GuestProgram program({"bench/compile/testdata/ordinary_code.cpp"});
    const Path lifted = program.work_folder() / "build/gen_eh";
    const std::string whole = must(read_text(lifted / "c_0001.c"));
    const std::string includes = whole.substr(0, whole.find("\nvoid "));

    std::filesystem::create_symlink(test::repository() / "runtime", repo / "runtime");
    repo.write("build/gen_eh/funcs.h", must(read_text(lifted / "funcs.h")));
    for (unsigned i = 0; i < chunk_files; ++i) {
        if (i < whole_chunks)
            repo.write(fmt::format("build/gen_eh/c_{:04x}.c", i), whole);
        else
            repo.write(fmt::format("build/gen_eh/c_{:04x}_empty.c", i), includes);
    }
}

Path write_selective_clang(const test::Scratch& repo) {
    return repo.write_script("clang", fmt::format(R"(
        for object; do :; done
        case $object in
        *_empty.obj) : >"$object" ;;
        *) exec '{}' "$@" ;;
        esac)",
                                                  test::llvm_tool("clang")));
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

// Of the step itself and of its compilers.
double processor_seconds() {
    return usage_of(RUSAGE_SELF).processor_seconds + usage_of(RUSAGE_CHILDREN).processor_seconds;
}

void compile_a_game(benchmark::State& state) {
    const test::Scratch repo;
    const unsigned jobs = processor_count();
    lay_out_chunks(repo, whole_chunks_per_processor * jobs);
    const compile::ClangTool tool = {.clang = write_selective_clang(repo)};
    const auto timed_run = [&] {
        const util::Stopwatch clock;
        must(compile::run(repo.path(), tool, {.jobs = jobs}, [](std::string_view) {}));
        return clock.seconds();
    };

    const double before = processor_seconds();
    double full = 0;
    for (auto _ : state)
        full = timed_run();

    state.counters["busy_percent"] = 100 * (processor_seconds() - before) / (full * jobs);
    state.counters["idle_run_percent"] = 100 * timed_run() / full;
    // At worst, every compiler reaches the peak of the largest at the same moment.
    state.counters["peak_gib"] = jobs * usage_of(RUSAGE_CHILDREN).largest_process_gib +
                                 usage_of(RUSAGE_SELF).largest_process_gib;
}
BENCHMARK(compile_a_game)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ks
