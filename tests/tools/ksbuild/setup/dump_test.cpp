/*
 * Tests the parts of setup that handle a player's dump: placing its files, setting aside what is
 * in their way, noticing lost products, comparing with a manifest, and reading options and saved
 * state. They work on real files in scratch folders, mostly with contents of a few letters, so
 * that joined contents show at once what arrived. The thread through the placing tests is that a
 * file's last copy must survive, whatever links, earlier runs or other volumes are involved.
 */
#include "setup/dump.h"

#include <gmock/gmock.h>

#include "base/hash.h"
#include "base/process.h"
#include "base/text.h"
#include "setup/earlier_dump.h"
#include "setup/options.h"
#include "setup/place_folder.h"
#include "setup/state.h"
#include "setup/verify.h"
#include "tests/support/support.h"

namespace ks::setup {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::must;
using testing::StartsWith;

// The source holds "aa" and "b", so a complete target reads "aab" through placed(). The target's
// parent exists but the target does not; each test decides what is there beforehand.
class PlaceFolder : public testing::Test {
protected:
    PlaceFolder() {
        folder.write("dump romfs/a.bin", "aa");
        folder.write("dump romfs/movie/b.webm", "b");
        must(make_folders(folder / "targets"));
    }

    std::string place(Placing placing) const { return must(place_folder(target, source, placing)); }
    std::string placed() const {
        return must(read_text(target / "a.bin")) + must(read_text(target / "movie/b.webm"));
    }

    // source and target are built from folder, so folder has to be declared before them. target is
    // not const because one test points it at another volume.
    const test::Scratch folder;
    const Path source = folder / "dump romfs";
    Path target = folder / "targets/romfs";
};

TEST_F(PlaceFolder, CopiesResumesAndMoves) {
    // The target begins as a link to the source. Copying through it would write the files onto
    // themselves, so the link has to give way to a real folder.
    fs::create_symlink(source, target);
    EXPECT_THAT(place(Placing::copy), StartsWith("2 files, 2 copied"));
    EXPECT_FALSE(is_symlink(target));
    EXPECT_EQ(place(Placing::copy), "2 files, 0 copied");

    // Only a.bin has to travel, as b.webm is already in place. The move still removes the whole
    // source.
    fs::remove(target / "a.bin");
    EXPECT_EQ(place(Placing::move), "2 files, 1 moved");
    EXPECT_FALSE(exists(source));
    EXPECT_EQ(placed(), "aab");
    // With the source gone, an existing target counts as an earlier move, while a missing target
    // is an error.
    EXPECT_EQ(place(Placing::move), "in place (moved here before)");
    EXPECT_EQ(error_of(place_folder(folder / "none", source, Placing::copy)),
              fmt::format("{} is missing", source));
}

// "xx" has the size of "aa", so a check by size alone would keep it. The target is also a hard
// link: writing into it would change the other dump's file, so it has to be replaced. Copy comes
// before move in the loop because the move uses up the source.
TEST_F(PlaceFolder, EqualSizeIsNotEqualContents) {
    for (const Placing placing : {Placing::copy, Placing::move}) {
        fs::remove_all(target);
        must(make_folders(target));
        fs::create_hard_link(folder.write("another dump's file", "xx"), target / "a.bin");
        place(placing);
        EXPECT_EQ(placed(), "aab");
        EXPECT_EQ(folder.read("another dump's file"), "xx");
    }
}

TEST_F(PlaceFolder, NeverDeletesTheOnlyCopy) {
    // The added "." spells the same folder differently. Comparing the paths as text would miss
    // that, and the move would then delete its own result.
    must(place_folder(source / ".", source, Placing::move));
    must(make_folders(target));
    // Here b.webm seen through the target is the source's own file. Taking it for a finished copy
    // and then deleting the source would lose it.
    fs::create_symlink(source / "movie", target / "movie");
    place(Placing::move);
    EXPECT_EQ(placed(), "aab");
}

// The links are a relative one to a file, one to a folder inside the source and one to a folder
// outside it. The first two would dangle or mislead once the source is gone. The expected text is
// "aab", "aa", "b", "c" and then "c" again from the shared folder, which keeps its file.
TEST_F(PlaceFolder, AMoveCopiesWhatLinksLeadTo) {
    fs::create_symlink("a.bin", source / "twin.bin");
    fs::create_directory_symlink("movie", source / "film");
    fs::create_directory_symlink(folder.write("shared/c", "c").parent_path(), source / "outside");
    place(Placing::move);
    EXPECT_EQ(placed() + folder.read(target / "twin.bin") + folder.read(target / "film/b.webm") +
                  folder.read(target / "outside/c") + folder.read("shared/c"),
              "aabaabcc");
}

TEST_F(PlaceFolder, MovesAcrossVolumes) {
    // The variable must be set before the second scratch folder is made. A rename cannot cross
    // file systems, so the files have to be copied, and the time stamp has to be carried over
    // separately.
    const test::ScopedEnv memory_volume("TMPDIR", "/dev/shm");
    const test::Scratch other;
    target = other / "romfs";
    const auto time = fs::last_write_time(source / "a.bin");
    EXPECT_EQ(place(Placing::move), "2 files, 2 moved");
    EXPECT_EQ(placed(), "aab");
    EXPECT_EQ(fs::last_write_time(target / "a.bin"), time);
    EXPECT_FALSE(exists(source));
}

TEST(Dump, WhatIsInTheWayIsKeptUnlessItHasAnotherCopy) {
    const test::Scratch folder;
    const Path targets = folder / "targets";
    DumpFiles files;
    // romfs/same equals the dump's file and stays. romfs/changed differs and is set aside, as is
    // the stranger that the dump does not have. romfs/linked and romfs/link may go, because their
    // contents live on in old/file.
    for (const std::string name : {"romfs/same", "romfs/changed", "romfs/link/file"})
        files[name] = folder.write("dump/" + name, "new");
    folder.write(targets / "romfs/same", "new");
    folder.write(targets / "romfs/changed", "old");
    folder.write(targets / "romfs/deep/stranger", "old");
    fs::create_hard_link(folder.write("old/file", "old"), targets / "romfs/linked");
    fs::create_directory_symlink(folder / "old", targets / "romfs/link");

    must(clear_for(files, targets, [](std::string_view) {}));
    EXPECT_THAT(must(list_files(targets)),
                testing::ElementsAre("earlier_dump_1/romfs/changed",
                                     "earlier_dump_1/romfs/deep/stranger", "romfs/same"));
    EXPECT_EQ(folder.read("old/file"), "old");
}

TEST(Dump, ConvertRunsAgainWhenItsFilesAreGone) {
    const Path products[] = {"exefs/main", "exefs/main.elf", "exefs/sdk.elf", "exefs/subsdk0.elf",
                             "romfs/data/x"};
    const test::Scratch targets;
    for (const Path& lost : products) {
        // Writing the whole set again in each round leaves exactly one product missing at the
        // check.
        for (const Path& name : products)
            targets.write(name, "x");
        EXPECT_FALSE(convert_lost(targets.path(), "data/x"));
        fs::remove(targets / lost);
        EXPECT_TRUE(convert_lost(targets.path(), "data/x")) << lost;
    }
    // The loop ended by removing romfs/data/x, yet an empty name asks for no particular file, so
    // only the loss of the romfs folder counts.
    EXPECT_FALSE(convert_lost(targets.path(), ""));
    fs::remove_all(targets / "romfs");
    EXPECT_TRUE(convert_lost(targets.path(), ""));
}

TEST(Dump, ExefsComesFromTargetsWhenTheDumpHasNone) {
    const test::Scratch folder;
    const Path dump = folder / "dump", targets = folder / "targets";
    // With no exefs in either place the answer is the dump's path. At the end an empty folder in
    // the dump is enough to win over targets.
    EXPECT_EQ(exefs_dir(dump, targets), dump / "exefs");
    folder.write("targets/exefs/main", "x");
    EXPECT_EQ(exefs_dir(dump, targets), targets / "exefs");
    must(make_folders(dump / "exefs"));
    EXPECT_EQ(exefs_dir(dump, targets), dump / "exefs");
}

TEST(Dump, EveryDifferenceFromTheManifestIsNamed) {
    const test::Scratch folder;
    DumpFiles files;
    // Each file contains its own name, so "short" has 5 bytes where the manifest has the 6 of
    // "longer". "other" and "OTHER" have equal sizes and differ only in the digest.
    for (const char* name : {"same", "short", "other", "extra"})
        files[name] = folder.write(name, name);
    // 4 + 252 bytes make a bare NSO header with a build ID of zeros. Its size and digest match the
    // manifest, which leaves the build ID as its one difference.
    files["exefs/main"] = folder.write("main", "NSO0" + std::string(252, 0));
    const auto entry = [](std::string_view name, std::string_view contents) {
        return fmt::format(R"("{}": {{"size": {}, "sha256": "{}"}})", name, contents.size(),
                           hex(sha256(bytes_of(contents))));
    };
    const Path manifest = folder.write(
        "manifest",
        fmt::format(R"({{"build_ids": {{"main": "ab"}}, "files": {{{},{},{},{},{}}}}})",
                    entry("same", "same"), entry("short", "longer"), entry("other", "OTHER"),
                    entry("lost", ""), entry("exefs/main", folder.read("main"))));

    EXPECT_THAT(must(compare_with_manifest(files, manifest)),
                testing::ElementsAre("exefs/main: build ID " + std::string(64, '0') + ", not ab",
                                     "lost: missing", "other: other contents",
                                     "short: 5 bytes, not 6", "extra: not a file of the game"));
    // A manifest of the wrong shape is an error, not an empty list of differences.
    EXPECT_FALSE(compare_with_manifest(files, folder.write("manifest", R"({"files": 3})")));
}

TEST(SetupOptions, ErrorsAreArgparses) {
    const std::pair<util::Arguments, std::string> cases[] = {
        {{"--dump", "--status"}, "argument --dump: expected one argument"},
        {{"--jobs=x"}, "argument --jobs: invalid int value: 'x'"},
        {{"--only", "lift,go"},
         "argument --only: invalid choice: 'go' (choose from 'deps', 'verify', "},
        {{"--only=lift", "--from=link"}, "argument --from: not allowed with argument --only"},
        {{"--status=1"}, "argument --status: ignored explicit argument '1'"},
        {{"dump", "--what"}, "unrecognized arguments: dump --what"},
        {{"--toolchain", "macos"},
         fmt::format("argument --toolchain: invalid choice: 'macos' (choose from '{}')",
                     system_name)},
    };
    for (const auto& [arguments, error] : cases)
        EXPECT_THAT(error_of(parse_options(arguments)), StartsWith(error));
    // The tool builds for the system that it runs on.
    EXPECT_TRUE(parse_options({"--toolchain", std::string(system_name)}));
    // The path becomes absolute and loses "no/.." and the final slash, although the folder "no"
    // need not exist.
    EXPECT_EQ(must(parse_options({"--dump", "no/../such/"})).dump, fs::current_path() / "such");
}

TEST(SetupState, SurvivesAnyTextAndAnyDamage) {
    const test::Scratch folder;
    // Times are saved with one decimal, so 0.26 becomes 0.3. The quotes and the umlaut in the path
    // must come back unchanged.
    must(save_state(folder.path(),
                    {.dump = "/d \"ü\"", .done = {{Step::deps, 0.26}, {Step::lift, 12.5}}}));
    EXPECT_THAT(folder.read("setup_state.json"),
                testing::HasSubstr(R"("done": {"deps": 0.3, "lift": 12.5})"));
    EXPECT_EQ(load_state(folder.path()).dump, "/d \"ü\"");
    // The damage is text cut off, a list in place of an object, and fields of the wrong types.
    // Each loads with no step done, so the steps would run again.
    for (const char* damaged : {"{\"dump", "[]", R"({"dump": 1, "done": [1, "deps"]})"}) {
        folder.write("setup_state.json", damaged);
        EXPECT_TRUE(load_state(folder.path()).done.empty()) << damaged;
    }
}

}  // namespace
}  // namespace ks::setup
