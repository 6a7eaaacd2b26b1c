#include "launcher/play/game_start.h"

#include <gmock/gmock.h>

#include "base/text.h"
#include "tests/support/support.h"

namespace ks::launcher {
namespace {

using test::must;

// No code page of the system spells it: the launcher keeps its paths in UTF-8, and they must reach
// the system as UTF-16.
const Path kestrel =
    u8"Kestrel \u03a9\u03bc\u03ad\u03b3\u03b1 \u0436\u0451\u043b\u0443\u0434\u044c \u65e5\u672c";

bool same_file(std::string_view a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(path_of(a), path_of_utf8(b), error);
}

// The run folder is made, the host starts in it with the game's main.elf and its output in the
// log, and the next start moves that log aside.
TEST(GameStartOnWindows, RunsTheHostInItsFoldersWhateverTheirNames) {
    const test::Scratch scratch;
    const Path repo = scratch / kestrel;
    scratch.write(kestrel / "targets/exefs/main.elf", "elf");
    scratch.write(kestrel / "build/game.dll", "library");
    std::filesystem::copy_file(KS_STAND_IN_HOST, repo / "build/kestrel-game.exe");
    const LauncherPaths paths =
        resolve_paths({}, utf8_path(repo / "build/kestrel-launcher.exe"), {}).paths;

    GameEnvironment environment;
    const GameStart start = must(environment.prepare(paths, 0, false));
    EXPECT_TRUE(is_folder(repo / "build/run"));
    EXPECT_EQ(run_game(start), 7);
    const std::string log = scratch.read(kestrel / "build/run/kestrel-game.log");
    const std::vector<std::string_view> printed = split_lines(log);
    ASSERT_EQ(printed.size(), 2u) << log;
    EXPECT_TRUE(same_file(printed[0], paths.run)) << printed[0];
    EXPECT_TRUE(same_file(printed[1], game_main_elf_path(paths, 0))) << printed[1];

    EXPECT_EQ(run_game(start), 7);
    EXPECT_EQ(scratch.read(kestrel / "build/run/kestrel-game.1.log"), log);
}

}  // namespace
}  // namespace ks::launcher
