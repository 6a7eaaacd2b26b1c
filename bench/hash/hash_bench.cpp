// `ksbuild sha256` against sha256sum, both as whole commands on one cached file.
#include <benchmark/benchmark.h>

#include "tests/support/support.h"

namespace ks {
namespace {

void sha256_command(benchmark::State& state) {
    constexpr std::size_t size = 512 << 20;
    const test::Scratch folder;
    const Path file = folder.write("data", std::string(size, 'k'));
    double our_seconds = 0, their_seconds = 0;
    for (auto _ : state) {
        const RunOutput ours = run_captured({test::program("ksbuild"), {"sha256", file}});
        const RunOutput theirs = run_captured({"sha256sum", {file}});
        // A SHA-256 digest is 64 hexadecimal digits; sha256sum prints the file's name after it, so
        // only the digits are compared.
        if (!ours.ok() || ours.text.substr(0, 64) != theirs.text.substr(0, 64))
            state.SkipWithError("the digests differ");
        // The benchmark's reported time is that of ksbuild alone, without the sha256sum run in the
        // same iteration.
        state.SetIterationTime(ours.secs);
        our_seconds += ours.secs;
        their_seconds += theirs.secs;
    }
    state.SetBytesProcessed(state.iterations() * size);
    // Above 1 means that ksbuild is faster: 3 s against 1.5 s gives 2.
    state.counters["times_sha256sum"] = their_seconds / our_seconds;
}
BENCHMARK(sha256_command)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks
