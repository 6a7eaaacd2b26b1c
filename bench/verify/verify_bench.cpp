// The comparison of a dump with its manifest against sha256sum, on 2 GB in 2,000 cached files.
#include <benchmark/benchmark.h>

#include "base/text.h"
#include "setup/verify.h"
#include "tests/support/support.h"
#include "util/stopwatch.h"

namespace ks::setup {
namespace {

constexpr std::size_t file_count = 2000, file_size = 1 << 20;

void verify_dump(benchmark::State& state) {
    const test::Scratch folder;
    DumpFiles files;
    Command sha256sum{.program = "sha256sum", .folder = folder.path()};
    for (std::size_t i = 0; i < file_count; ++i) {
        const std::string name = fmt::format("romfs/{}/{}", i % 50, i);
        // The file's number, padded with spaces to 1 MiB, so no two files have the same content or
        // digest.
        files[name] = folder.write(name, fmt::format("{:<{}}", i, file_size));
        sha256sum.add(name);
    }

    // A single run supplies both the time to beat and the digests for the manifest.
    const RunOutput theirs = run_captured(sha256sum);
    std::vector<std::string> entries;
    for (const std::string_view line : split_lines(theirs.text)) {
        // A line holds the digest, then the name. The names contain no spaces, so the second word
        // is the whole name.
        const auto words = split_words(line);
        entries.push_back(fmt::format(R"("{}": {{"size": {}, "sha256": "{}"}})", words.at(1),
                                      file_size, words.at(0)));
    }
    const Path manifest = folder.write(
        "manifest.json",
        fmt::format(R"({{"build_ids": {{}}, "files": {{{}}}}})", fmt::join(entries, ",")));

    const util::Stopwatch clock;
    for (auto _ : state) {
        // The manifest comes from sha256sum's own digests, so any difference reported means that
        // the two disagree.
        if (!test::must(compare_with_manifest(files, manifest)).empty())
            state.SkipWithError("the digests differ");
    }
    // Above 1 the comparison is faster: 2 s for sha256sum against three passes in 3 s gives 2.
    state.counters["times_sha256sum"] = theirs.secs * state.iterations() / clock.seconds();
    state.SetBytesProcessed(state.iterations() * file_count * file_size);
}
BENCHMARK(verify_dump)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks::setup
