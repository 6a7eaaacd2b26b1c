/*
 * Holds an output against the file stored under its name, and names the first line that differs
 * when they are unequal. The environment decides the mode at each call: while blessing, `check`
 * overwrites the stored file and `accepts` agrees to anything. A refused output is saved in the
 * temporary folder for comparison.
 */
#include "tests/tools/ksbuild/golden/golden.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/env.h"
#include "base/process.h"
#include "base/text.h"
#include "tests/support/support.h"

namespace ks::golden {
namespace {

using test::must;

constexpr std::string_view bless_command = "KSBUILD_BLESS=1 out/release/bin/ksbuild-checks";

bool blessing() { return env::is_set("KSBUILD_BLESS"); }

Path testdata() { return test::repository() / "tools/ksbuild/testdata"; }
Path stored_path(const Path& name) { return testdata() / "golden" / name; }

// Separators become underscores, so one file name suffices and no folder has to be made: `a/b.txt`
// in process 71 gives `ksbuild-golden-71-a_b.txt`. The process id keeps test programs that run at
// once apart.
Path keep_copy(const Path& name, std::string_view output) {
    const std::string flat = replace_all(replace_all(name.string(), "/", "_"), "\\", "_");
    const Path copy = std::filesystem::temp_directory_path() /
                      fmt::format("ksbuild-golden-{}-{}", own_process_id(), flat);
    must(about(copy, replace_text(copy, output)));
    return copy;
}

// Texts that differ only in their line ends are said to differ from the first line.
std::string first_difference(std::string_view stored, std::string_view output) {
    const std::vector<std::string_view> want = split_lines(stored), got = split_lines(output);
    // When one text is the start of the other, the index is the length of the shorter, whose line
    // then reads `<end>`.
    const std::size_t index = want == got ? 0 : std::ranges::mismatch(want, got).in1 - want.begin();
    const auto quoted = [&](const std::vector<std::string_view>& lines) {
        return testing::PrintToString(std::string(index < lines.size() ? lines[index] : "<end>"));
    };
    return fmt::format("line {}:\n  want {}\n  got  {}", index + 1, quoted(want), quoted(got));
}

}  // namespace

void check(const Path& name, std::string_view output) {
    const Path path = stored_path(name);
    if (blessing()) {
        must(about(path, make_folders(path.parent_path())));
        return must(about(path, replace_text(path, output)));
    }
    const Result<std::string> stored = read_text(path);
    if (!stored) {
        throw std::runtime_error(
            fmt::format("{}: {} ({} writes it)", path, stored.error(), bless_command));
    }
    if (*stored != output) {
        throw std::runtime_error(fmt::format(
            "{} differs from {} from {}\ncompare the two; {} accepts the new output",
            keep_copy(name, output), path, first_difference(*stored, output), bless_command));
    }
}

bool accepts(const Path& name, std::string_view output) {
    // This writes nothing while blessing; only `check` does. A stored file that cannot be read
    // equals no output.
    return blessing() || read_text(stored_path(name)) == output;
}

Bytes fixture(const Path& name) {
    const Path path = testdata() / "fake_main" / name;
    return must(about(path, read_file(path)));
}

}  // namespace ks::golden
