/*
 * Runs sixty generated mod folders through the tree printer and the patcher and compares the whole
 * log with a stored one. Each case logs its tree with and without the game's main, then the patch
 * report and a digest of the result or the error. One generator serves all the cases, so they have
 * to be written in order.
 */
#include "random_mods.h"

#include <gtest/gtest.h>

#include "base/env.h"
#include "base/hash.h"
#include "base/text.h"
#include "mods/apply.h"
#include "mods/report.h"
#include "tests/support/support.h"
#include "tests/tools/ksbuild/golden/golden.h"

namespace ks::pchtxt {
namespace {

using test::must;

std::string tree_text(const Path& mods, const std::optional<Path>& main,
                      const ModSettings& settings) {
    const auto lines = print_tree(mods, main, settings);
    return lines ? fmt::format("{}\n", fmt::join(*lines, "\n"))
                 : fmt::format("error: {}\n", lines.error());
}

// Returns the digest of the patched file.
Result<std::string> apply_to_game(const Path& game, const Path& mods, const ModSettings& settings,
                                  std::string& report) {
    const CollectedPatches patches = KS_TRY(collect_mods(mods, game / "main.nso", settings));
    // Read anew for each case, so no patches carry over from the one before.
    Bytes file = must(read_file(game / "main.elf"));
    // On failure the lines reported so far stay in the report and reach the log.
    const std::size_t patched = KS_TRY(
        apply_mods(file, patches, [&](std::string_view line) { report.append(line) += '\n'; }));
    report += fmt::format("{} bytes patched -> out.elf\n", patched);
    return hex(sha256(file));
}

TEST(RandomMods, TheirReportsAreUnchanged) {
    constexpr int case_count = 60, least_of_each_outcome = 6;
    const test::Scratch scratch;
    const Path root =
        Path(env::non_empty("KSBUILD_CASES").value_or(scratch.path().string())) / "pchtxt";
    // Files from an earlier run in a kept folder would otherwise mix with the new cases. Only the
    // "pchtxt" folder is removed, not the one the variable names.
    std::filesystem::remove_all(root);
    test::RandomMods generator;
    generator.write_game(root);

    std::string log;
    int applied = 0;
    for (int number = 0; number < case_count; ++number) {
        const Path folder = root / fmt::format("case{}", number), mods = folder / "mods";
        generator.write_case(folder);
        const ModSettings settings = read_settings(folder / "mods.ini");
        log += fmt::format("== case {}\n-- tree\n{}-- tree without main\n{}", number,
                           tree_text(mods, root / "main.nso", settings),
                           tree_text(mods, std::nullopt, settings));

        std::string report;
        const Result<std::string> digest = apply_to_game(root, mods, settings, report);
        if (!digest)
            report += fmt::format("error: {}\n", digest.error());
        log += fmt::format("-- apply exit {}\n{}-- elf {}\n", digest ? 0 : 1, report,
                           digest.value_or("none"));
        applied += digest.has_value();
    }
    // Between 6 and 54 of the 60 cases must apply. Otherwise the test stops here, before the
    // comparison.
    ASSERT_GE(std::min(applied, case_count - applied), least_of_each_outcome)
        << applied << " applied, " << case_count - applied << " failed: the cases miss a side";
    golden::check("pchtxt_mods.txt", log);
}

}  // namespace
}  // namespace ks::pchtxt
