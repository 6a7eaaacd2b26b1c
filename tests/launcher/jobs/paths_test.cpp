/*
 * Checks how resolve_paths turns the arguments, the launcher's own path and the PathSwitches into
 * the folders that the launcher works with. The first tests look at the paths alone; the later
 * ones use scratch folders, because choosing a data folder also carries settings, caches and saves
 * over from the repository. What the call did is then read from the returned paths, the warnings
 * and the files on disk.
 */
#include "launcher/jobs/paths.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "tests/support/support.h"

namespace ks::launcher {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<std::string> words(std::initializer_list<std::string> list) { return list; }

TEST(LauncherPaths, FollowWhereTheLauncherLies) {
    // Backslashes become slashes, and the repository is the folder above the one that holds the
    // launcher: C:/Games/K/build gives C:/Games/K.
    const LauncherPaths paths =
        resolve_paths(words({"x"}), "C:\\Games\\K\\build\\kestrel-launcher.exe", {}).paths;
    EXPECT_EQ(paths.exe, "C:/Games/K/build/kestrel-launcher.exe");
    EXPECT_EQ(paths.repo, "C:/Games/K");
    EXPECT_EQ(paths.build, "C:/Games/K/build");
    EXPECT_EQ(paths.ui, "C:/Games/K/launcher/ui");
    EXPECT_EQ(paths.run, "C:/Games/K/build/run");
    EXPECT_EQ(paths.logs, "C:/Games/K/build/run");
    EXPECT_EQ(paths.cache, "C:/Games/K/build/cache");
    EXPECT_EQ(paths.userdata, "C:/Games/K/build/userdata");
    EXPECT_EQ(paths.mods, "C:/Games/K/mods");
    EXPECT_THAT(paths.data, IsEmpty());

    // A repository that is given outright is kept letter for letter, backslashes too, and the
    // launcher's place has no say in it.
    const LauncherPaths chosen = resolve_paths({}, "/opt/k/bin/l", {.repo = "D:\\src\\k"}).paths;
    EXPECT_EQ(chosen.repo, "D:\\src\\k");
    EXPECT_EQ(chosen.build, "D:\\src\\k/build");

    EXPECT_EQ(parent_of("/a"), "/");
    EXPECT_EQ(parent_of("a"), ".");
    EXPECT_EQ(parent_of("/a/b"), "/a");
}

// The build folder's tool first, then the one that the tool's own build leaves in the
// repository, then the one beside the launcher; a folder of that name is no tool.
TEST(LauncherPaths, FindTheBuildTool) {
    // Rows two and three put a folder where a better place would have the tool, so the search has
    // to go on past it. The last row has nothing but such a folder and finds no tool.
    const struct {
        std::vector<std::string_view> files, folders;
        std::string_view found;
    } cases[] = {
        {{"build/ksbuild", "tools/ksbuild/target/release/ksbuild", "bin/ksbuild"},
         {},
         "build/ksbuild"},
        {{"tools/ksbuild/target/release/ksbuild", "bin/ksbuild"},
         {"build/ksbuild"},
         "tools/ksbuild/target/release/ksbuild"},
        {{"bin/ksbuild"}, {"tools/ksbuild/target/release/ksbuild"}, "bin/ksbuild"},
        {{}, {"build/ksbuild"}, ""},
    };
    for (const auto& row : cases) {
        const test::Scratch scratch;
        for (const std::string_view file : row.files)
            scratch.write(file, "");
        for (const std::string_view folder : row.folders)
            std::filesystem::create_directories(scratch / folder);
        // The launcher lies in bin and not in build, which keeps the first and the third place
        // apart.
        const LauncherPaths paths = resolve_paths({}, utf8_path(scratch / "bin/kestrel-launcher"),
                                                  {.repo = utf8_path(scratch.path())})
                                        .paths;
        const std::optional<std::string> tool = build_tool_program(paths);
        // An empty name joined to the scratch folder would still give a path, so the row without a
        // tool is compared with "" instead.
        EXPECT_EQ(tool.value_or(""), row.found.empty() ? "" : utf8_path(scratch / row.found))
            << row.found;
    }
}

TEST(LauncherPaths, ChooseTheDataFolder) {
    const test::Scratch scratch;
    const std::string a = scratch / "a", b = scratch / "b", env = scratch / "env",
                      outside = scratch / "outside";
    // The last --data with a value wins, in either spelling. One without a value, at the end of
    // the line or after "=", counts as not given, and the choice falls to the switches.
    const struct {
        std::vector<std::string> arguments;
        PathSwitches switches;
        std::string data;
    } cases[] = {
        {{"l", "--data", a, "--data=" + b}, {}, b},
        {{"l", "--data"}, {.data = env}, env},
        {{"l", "--data="}, {.outside_data = outside}, outside},
        {{"l", "--data=", "--data", a}, {.data = env}, a},
        {{"l"}, {}, ""},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(resolve_paths(row.arguments, scratch / "repo/build/l", row.switches).paths.data,
                  row.data)
            << fmt::format("{}", fmt::join(row.arguments, " "));
    }
    EXPECT_EQ(absolute_folder("/"), "/");
    EXPECT_EQ(absolute_folder("/data//"), "/data");
    EXPECT_EQ(absolute_folder("/data/../saves/."), "/saves");
}

// Each kind of file has its own rule: a setting is copied unless the data folder has it already,
// known caches are moved, and saves are copied so that the old ones remain.
TEST(LauncherPaths, CarryTheFilesOverIntoANewDataFolder) {
    const test::Scratch scratch;
    const Path repo = scratch / "repo", data = scratch / "data";
    scratch.write("repo/config/graphics.ini", "repository's");
    scratch.write("repo/config/mods.ini", "[mods]");
    scratch.write("data/config/graphics.ini", "player's");
    // Only the first three are carried over. VK and shaders2 resemble them, which shows that the
    // whole name has to match, in its case too.
    for (const char* entry :
         {"vk_pipelines/a", "vkcache/b", "shaders/c", "VK/d", "gl/e", "shaders2/f"})
        scratch.write(Path("repo/build/cache") / entry, "x");
    scratch.write("repo/build/userdata/save/slot1", "saved");

    const ResolvedPaths resolved =
        resolve_paths(words({"l", "--data", data.string()}), (repo / "build/l").string(), {});
    const LauncherPaths& paths = resolved.paths;
    EXPECT_EQ(paths.data, data.string());
    EXPECT_EQ(paths.config, (data / "config").string());
    EXPECT_EQ(paths.logs, (data / "logs").string());
    EXPECT_EQ(scratch.read("data/config/graphics.ini"), "player's");
    EXPECT_EQ(scratch.read("data/config/mods.ini"), "[mods]");
    EXPECT_THAT(*list_folder(data / "cache"), ElementsAre("shaders", "vk_pipelines", "vkcache"));
    EXPECT_THAT(*list_folder(repo / "build/cache"), ElementsAre("VK", "gl", "shaders2"));
    EXPECT_EQ(scratch.read("data/userdata/save/slot1"), "saved");
    EXPECT_EQ(scratch.read("repo/build/userdata/save/slot1"), "saved");
    EXPECT_THAT(resolved.warnings, IsEmpty());
    EXPECT_EQ(tool_environment(paths, {}), (Environment{{"KS_DATA", data.string()}}));

    // Saves that are there already stay as they are.
    scratch.write("repo/build/userdata/save/slot2", "new");
    // The data folder has its userdata by now, so the second call copies nothing and slot2 stays
    // behind.
    resolve_paths(words({"l", "--data", data.string()}), (repo / "build/l").string(), {});
    EXPECT_FALSE(is_file(data / "userdata/save/slot2"));
}

TEST(LauncherPaths, UseTheOldSavesWhenTheyCannotBeCopied) {
    const test::Scratch scratch;
    const Path repo = scratch / "repo", data = scratch / "data";
    scratch.write("repo/build/userdata/save/slot1", "saved");
    // A named pipe is no file that can be copied.
    ASSERT_EQ(::mkfifo((repo / "build/userdata/save/pipe").c_str(), 0600), 0);

    const ResolvedPaths resolved =
        resolve_paths(words({"l", "--data", data.string()}), (repo / "build/l").string(), {});
    // One entry that cannot be copied gives up the whole copy: the launcher goes on with the old
    // folder and says so in a warning.
    EXPECT_EQ(resolved.paths.userdata, (repo / "build/userdata").string());
    ASSERT_EQ(resolved.warnings.size(), 1u);
    EXPECT_THAT(resolved.warnings[0], testing::StartsWith("kestrel: the saves in "));
    // Neither the partial copy nor a finished folder may remain. A userdata folder left here would
    // pass for saves that are there already at the next start, and the rest would never be copied.
    EXPECT_FALSE(std::filesystem::exists(data / "userdata.part"));
    EXPECT_FALSE(std::filesystem::exists(data / "userdata"));
}

}  // namespace
}  // namespace ks::launcher
