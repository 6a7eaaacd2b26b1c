/*
 * Puts query_mods_tree before two build tools: a shell script whose answer depends on a file named
 * mode, and the real ksbuild in a scratch repository. The script's cases fix how report lines,
 * exit codes and overlong output turn into mods and an error text. The real run checks the way
 * round: ini_set writes a switch, the tool reads it, and its report comes back as a ModsTree.
 */
#include <gmock/gmock.h>

#include "launcher/jobs/mods_tree.h"
#include "launcher/jobs/settings_file.h"
#include "tests/launcher/jobs/stand_in.h"

namespace ks::launcher {
namespace {

TEST(ModsTree, ReadsTheReportOfAStandIn) {
    // The fields after "mod" are name, on, label, note and kind, split by tabs. "mod short" lacks
    // most of them and is passed over, as is the "file" line, so the ok report gives two mods.
    const test::StandInRepository repo(R"sh(
[ "$1 $2 $3 $4" = "mods-tree --repo $(pwd) $(pwd)/mods" ] || { echo "wrong arguments: $*"; exit 9; }
case "$(cat mode)" in
ok) printf 'mod\tab\t1\tA b\t\tromfs-only\nfile\tx\t1\tn\nmod\tcd\t0\tC\tnote\t\nmod\tshort\nstate\tnone\t\n' ;;
error) printf 'mod\tab\t1\tA b\t\tcode+romfs\nstate\terror\tbad patch\n' ;;
long) for i in $(seq 100); do printf 'line %03d .'  $i; done; echo; exit 2 ;;
accents) for i in $(seq 500); do printf '\303\251'; done; exit 3 ;;
esac)sh");
    const Path mods = repo.folder / "mods";
    EXPECT_TRUE(query_mods_tree(repo.paths, mods).mods.empty()) << "no folder";
    ASSERT_TRUE(make_folders(mods));

    repo.folder.write("mode", "ok");
    const ModsTree tree = query_mods_tree(repo.paths, mods);
    EXPECT_EQ(tree.error, "");
    ASSERT_EQ(tree.mods.size(), 2u);
    EXPECT_EQ(tree.mods[0].name, "ab");
    EXPECT_EQ(tree.mods[0].label, "A b");
    EXPECT_TRUE(tree.mods[0].on && !tree.mods[0].has_code && tree.mods[0].has_romfs);
    EXPECT_EQ(tree.mods[1].note, "note");
    EXPECT_TRUE(!tree.mods[1].on && tree.mods[1].has_code && !tree.mods[1].has_romfs);

    repo.folder.write("mode", "error");
    const ModsTree failed = query_mods_tree(repo.paths, mods);
    // An error state does not throw away the mods that were reported before it.
    EXPECT_EQ(failed.error, "bad patch");
    EXPECT_EQ(failed.mods.size(), 1u);

    repo.folder.write("mode", "long");
    const ModsTree long_error = query_mods_tree(repo.paths, mods);
    EXPECT_TRUE(long_error.mods.empty());
    // A hundred pieces of 10 characters and a newline make 1001. The last 400 are 399 characters
    // and that newline, which the trimming takes off.
    EXPECT_EQ(long_error.error.size(), 399u) << "400 characters, trimmed";
    EXPECT_TRUE(long_error.error.ends_with("line 100 .")) << long_error.error;

    // Characters, not bytes: a message is never cut inside one.
    repo.folder.write("mode", "accents");
    std::string accents;
    for (int count = 0; count < 400; ++count)
        accents += "é";
    EXPECT_EQ(query_mods_tree(repo.paths, mods).error, accents);
}

// With a data folder, the launcher writes the data folder's mods.ini, and the build tool, which
// learns of it through KS_DATA, reads the same file.
TEST(ModsTree, TheBuildToolReadsTheSettingsThatTheLauncherWrote) {
    const ks::test::Scratch scratch;
    scratch.write("repo/build/.keep", "");
    std::filesystem::create_symlink(ks::test::program("ksbuild"), scratch / "repo/build/ksbuild");
    scratch.write("repo/mods/night/romfs/sky.png", "png");
    scratch.write("repo/mods/sky/romfs/sky.png", "png");
    const LauncherPaths paths =
        resolve_paths(std::vector<std::string>{"l", "--data", (scratch / "data").string()},
                      (scratch / "repo/build/l").string(), {})
            .paths;

    ASSERT_TRUE(ini_set(Path(paths.config) / "mods.ini", "mods", "night", "off"));
    const ModsTree tree = query_mods_tree(paths, paths.mods);
    EXPECT_EQ(tree.error, "");
    ASSERT_EQ(tree.mods.size(), 2u);
    EXPECT_EQ(tree.mods[0].name, "night");
    EXPECT_FALSE(tree.mods[0].on);
    // There is no line for sky in mods.ini, and a mod without one is on.
    EXPECT_TRUE(tree.mods[1].on);
    EXPECT_TRUE(tree.mods[1].has_romfs && !tree.mods[1].has_code);
}

}  // namespace
}  // namespace ks::launcher
