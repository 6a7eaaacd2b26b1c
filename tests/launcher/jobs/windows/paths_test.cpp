#include "launcher/jobs/paths.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

#include "launcher/jobs/prepare.h"
#include "launcher/jobs/version.h"
#include "tests/support/support.h"

namespace ks::launcher {
namespace {

using testing::ElementsAre;

// No code page of the system spells them: the launcher keeps its paths in UTF-8, and they must
// reach the system as UTF-16.
const Path repo = u8"Kestrel \u03a9\u03bc\u03ad\u03b3\u03b1 \u65e5\u672c";
const Path data = u8"Donn\u00e9es \u0436\u0451\u043b\u0443\u0434\u044c";

// A new data folder gets the repository's settings, caches and saves, and the build's stamp
// lands beside the build.
TEST(LauncherPathsOnWindows, CarryTheFilesOverWhateverTheFoldersAreNamed) {
    const test::Scratch scratch;
    scratch.write(repo / "config/mods.ini", "[mods]");
    scratch.write(repo / "build/cache/vk_pipelines/a", "x");
    scratch.write(repo / "build/userdata/save/slot1", "saved");

    const ResolvedPaths resolved =
        resolve_paths(std::vector<std::string>{"l", "--data", utf8_path(scratch / data)},
                      utf8_path(scratch / repo / "build/kestrel-launcher.exe"), {});
    EXPECT_THAT(resolved.warnings, testing::IsEmpty());
    const LauncherPaths& paths = resolved.paths;
    EXPECT_TRUE(is_folder(path_of_utf8(paths.logs))) << paths.logs;
    EXPECT_EQ(scratch.read(data / "config/mods.ini"), "[mods]");
    EXPECT_THAT(test::must(list_folder(scratch / data / "cache")), ElementsAre("vk_pipelines"));
    EXPECT_EQ(scratch.read(data / "userdata/save/slot1"), "saved");
    EXPECT_EQ(scratch.read(repo / "build/userdata/save/slot1"), "saved");

    EXPECT_FALSE(build_is_current(paths));
    stamp_build(paths);
    EXPECT_TRUE(build_is_current(paths));
    EXPECT_TRUE(is_file(scratch / repo / "build/built_version"));
}

// A drive's root stays its root, "E:/": "E:" alone would name the drive's current folder.
TEST(LauncherPathsOnWindows, KeepADriveRootAbsolute) {
    const struct {
        std::string_view given, absolute;
    } cases[] = {
        {"E:\\", "E:/"},
        {"E:/", "E:/"},
        {"E:\\Games\\Kestrel\\", "E:/Games/Kestrel"},
    };
    for (const auto& [given, absolute] : cases)
        EXPECT_EQ(absolute_folder(given), absolute) << given;
    std::string here = utf8_path(std::filesystem::current_path() / "data");
    std::ranges::replace(here, '\\', '/');
    EXPECT_EQ(absolute_folder("data\\"), here);
}

// A Windows player has no make and no compiler: the message says where ksbuild.exe belongs and
// which release brings it.
TEST(LauncherPathsOnWindows, SayWhereAMissingBuildToolComesFrom) {
    const test::Scratch scratch;
    const LauncherPaths paths =
        resolve_paths({}, utf8_path(scratch / repo / "build/kestrel-launcher.exe"), {}).paths;
    EXPECT_EQ(build_tool_error_text(paths),
              fmt::format("The build tool is not built yet: ksbuild.exe is missing from {}/build. "
                          "It comes with the Windows release: unpack "
                          "kestrel-{}-windows-x86_64.zip again and keep its build folder whole.",
                          paths.repo, own_version()));
    scratch.write(repo / "build/ksbuild.exe", "");
    EXPECT_EQ(build_tool_error_text(paths), "The build tool cannot be started.");
}

}  // namespace
}  // namespace ks::launcher
