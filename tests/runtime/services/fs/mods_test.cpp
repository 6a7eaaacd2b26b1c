/*
 * Lays mod folders over a game's romfs in a scratch folder and checks what the mount "rom:" then
 * lists and reads, and what is printed on the way. A test writes its files first and then calls
 * start(), which builds the FileSystem and mounts the romfs; later changes on the disk must show
 * through that same mount. Settings, the recognition of prompt mods by name and the change to the
 * game's own table are checked without the fixture.
 */
#include <gmock/gmock.h>

#include "base/process.h"
#include "base/text.h"
#include "platform/virtual_memory.h"
#include "services/fs/button_prompts.h"
#include "tests/runtime/support/guest.h"
#include "trees.h"

namespace ks::fs {
namespace {

using testing::HasSubstr;

class Mods : public testing::Test {
protected:
    // Returns what the start prints.
    std::string start(const Hooks& hooks = {}, std::optional<bool> swap = std::nullopt) {
        const Settings settings{.romfs = folder / "romfs",
                                .user_data = folder / "user",
                                .mods = folder / "mods",
                                .mods_ini = folder / "mods.ini",
                                .prompt_swap = swap};
        // Only what the constructor prints is caught, not what mounting prints. Building in place
        // drops the file system of an earlier start, so a test can start again over the same
        // folder.
        const std::string console = test::console_of([&] { files.emplace(settings, hooks); });
        EXPECT_TRUE(files->mount_rom("rom"));
        // With the separators of Linux, which are those of the expected texts.
        return replace_all(replace_all(console, text_of(settings.mods), "MODS"), "\\", "/");
    }

    // Declared before the file system, so that it is destroyed after it.
    const test::Scratch folder;
    std::optional<FileSystem> files;
};

// As bytes, 'B' sorts before 'a' and alpha would come last; without regard to case Beta does, and
// its DATA/A hides the other two.
TEST_F(Mods, TheLastByNameWinsWhateverTheCase) {
    for (const char* path :
         {"romfs/data/a", "romfs/data/b", "romfs/data/c", "mods/alpha/romfs/data/a",
          "mods/alpha/romfs/data/b", "mods/Beta/0100/RomFS/DATA/A", "mods/Beta/0100/RomFS/new/d",
          "mods/gamma/romfs/data/c", "mods/.hidden/romfs/data/c", "mods/code/exefs/x"})
        folder.write(path, path);
    folder.write("mods.ini", "\xEF\xBB\xBF[mods]\nGAMMA = No\nalpha = yes ; off\n");

    // The counts are taken against the game's files alone: alpha replaces both a and b, though its
    // a is hidden by Beta's.
    EXPECT_EQ(start(),
              "romfs mods: gamma is off (mods.ini)\n"
              "romfs mods: Beta/0100/RomFS: 2 files (1 replace the game's, 1 added)\n"
              "romfs mods: alpha/romfs: 2 files (2 replace the game's, 0 added)\n"
              "romfs mods: 2 active from MODS\n");
    // Names are spelled as the winning mod spells them: the folder is Beta's DATA, while b inside
    // it keeps alpha's spelling.
    EXPECT_EQ(tree_in_mount(*files, "rom:"), (Tree{{"DATA", a_folder},
                                                   {"DATA/A", "mods/Beta/0100/RomFS/DATA/A"},
                                                   {"DATA/b", "mods/alpha/romfs/data/b"},
                                                   {"DATA/c", "romfs/data/c"},
                                                   {"new", a_folder},
                                                   {"new/d", "mods/Beta/0100/RomFS/new/d"}}));
    EXPECT_EQ(read_whole(*files, "rom:/data/a"), "mods/Beta/0100/RomFS/DATA/A");
}

TEST_F(Mods, TheFirstOfSeventeenIsLeftOut) {
    // The names run from a to q. The last by name wins, so the one dropped is the weakest, a.
    for (char name = 'a'; name < 'a' + 17; ++name)
        folder.write(fmt::format("mods/{0}/romfs/{0}", name), "");
    EXPECT_THAT(start(), HasSubstr("more than 16 mods"));
    EXPECT_EQ(files->entry_type("rom:/a"), path_not_found);
    EXPECT_EQ(files->entry_type("rom:/b"), EntryType::file);
}

TEST_F(Mods, FilesTooDeepToBeCountedAreServedAllTheSame) {
    folder.write("mods/deep/romfs/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/file", "deep");
    // Only the count stops at some depth: it says 0, yet the file eighteen folders down is listed
    // and read.
    EXPECT_THAT(start(), HasSubstr("deep/romfs: 0 files"));
    EXPECT_EQ(tree_in_mount(*files, "rom:"), tree_on_disk(folder / "mods/deep/romfs"));
}

TEST_F(Mods, WhatArrivesWhileTheGameRunsIsServed) {
    for (const char* path :
         {"romfs/data/a", "romfs/data/b", "mods/one/romfs/x", "mods/two/romfs/y"})
        folder.write(path, "before");
    start();
    EXPECT_EQ(read_whole(*files, "rom:/data/a"), "before");

    folder.write("mods/one/romfs/data/a", "one");
    folder.write("mods/two/romfs/DATA/A", "two");  // a folder and a file, in another case
    folder.write("elsewhere/new/deeper/c", "moved in");
    // One rename brings in a whole tree, so nothing is written at c's new place; d then goes into
    // a folder that was not there at the start.
    std::filesystem::rename(folder / "elsewhere/new", folder / "mods/two/romfs/new");
    folder.write("mods/two/romfs/new/deeper/d", "added to what moved in");

    EXPECT_EQ(tree_in_mount(*files, "rom:"), (Tree{{"DATA", a_folder},
                                                   {"DATA/A", "two"},
                                                   {"DATA/b", "before"},
                                                   {"new", a_folder},
                                                   {"new/deeper", a_folder},
                                                   {"new/deeper/c", "moved in"},
                                                   {"new/deeper/d", "added to what moved in"},
                                                   {"x", "before"},
                                                   {"y", "before"}}));
    // With the strongest copy gone, the next one below must come back, not the game's.
    std::filesystem::remove(folder / "mods/two/romfs/DATA/A");
    EXPECT_EQ(read_whole(*files, "rom:/data/a"), "one");

    // As when a mod is put in again: what comes in its place is served all the same.
    std::filesystem::remove_all(folder / "mods/one");
    folder.write("mods/one/romfs/data/b", "one again");
    std::string contents;
    EXPECT_EQ(test::console_of([&] { contents = read_whole(*files, "rom:/data/b").value(); }),
              fmt::format("romfs mods: {}: each file is looked for on the disk (its folder has "
                          "gone)\n",
                          text_of(folder / "mods" / "one" / "romfs")));
    EXPECT_EQ(contents, "one again");
}

TEST(FsSettings, FoldersFollowTheSwitches) {
    const test::ScopedEnv data("KS_DATA", "/data");
    // The mods stay with the program, where the launcher lists them.
    EXPECT_EQ(Settings::from_environment().mods,
              own_program_path().parent_path().parent_path() / "mods");
    EXPECT_EQ(Settings::from_environment().mods_ini, "/data/config/mods.ini");
    // These stay set to the end of the test, so later checks build on them. mods.ini is looked for
    // beside the graphics settings, here in /g.
    const test::ScopedEnv graphics("KS_GRAPHICS_CONFIG", "/g/graphics.ini"), off("KS_MODS", "0");
    const test::ScopedEnv unset("KS_PROMPT_SWAP", ""), swap("VANTORS_PROMPT_SWAP", "0");
    EXPECT_EQ(Settings::from_environment().mods, "");
    EXPECT_EQ(Settings::from_environment().mods_ini, "/g/mods.ini");
    EXPECT_EQ(Settings::from_environment().prompt_swap, false);
    // KS_CONFIG goes before KS_GRAPHICS_CONFIG, which is still set. Its value names no folder, so
    // the result has none either.
    const test::ScopedEnv pads("KS_CONFIG", "controllers.ini");
    EXPECT_EQ(Settings::from_environment().mods_ini, "mods.ini");
}

TEST(ButtonPrompts, AreRecognisedByTheSettingsOrElseByName) {
    // Each `settings` is one line of the section [prompts]. Once another mod is listed for
    // PlayStation, ps5 is no longer taken for it by name. The letters ps alone are not enough:
    // psych is no match.
    const struct {
        const char *name, *settings;
        std::optional<PromptStyle> style;
    } cases[] = {
        {"Xbox Series Prompts", "", PromptStyle::xbox},
        {"ds4-buttons", "xbox =", PromptStyle::playstation},
        {"PS prompts", "", PromptStyle::playstation},
        {"ps5_to_xbox", "", PromptStyle::xbox},
        {"psych mod", "", std::nullopt},
        {"ps5", "playstation = other", std::nullopt},
        {"Other", "xbox = other", PromptStyle::xbox},
    };
    for (const auto& [name, settings, style] : cases) {
        const auto parsed = ModSettings::parse(fmt::format("[prompts]\n{}\n", settings));
        EXPECT_EQ(prompt_style_of_mod(name, parsed), style) << name;
    }
}

constexpr Hooks playstation_by_label{.pad_prompt_style = [] { return PromptStyle::playstation; },
                                     .pad_faces_by_label = [] { return true; }};

TEST_F(Mods, OnePromptModGoesBeforeAllOthers) {
    for (const char* mod : {"ps4", "ps5", "xbox", "zebra"})
        folder.write(fmt::format("mods/{}/romfs/ui", mod), mod);
    // Two mods suit a PlayStation pad; ps4 is taken and put above zebra, which would win by name.
    // The setting false overrules the hook that asks for printed letters, hence "by position".
    const std::string console = start(playstation_by_label, false);
    EXPECT_THAT(console, HasSubstr("ps5 holds PlayStation button prompts, not used (button_prompts"
                                   " = playstation)\nromfs mods: xbox holds Xbox"));
    EXPECT_THAT(console, HasSubstr("by position\nromfs mods: ps4/romfs (button prompts): 1 files"));
    EXPECT_EQ(read_whole(*files, "rom:/ui"), "ps4");

    EXPECT_THAT(start(), HasSubstr("1 active from MODS (Switch button prompts)\n"));
    EXPECT_EQ(read_whole(*files, "rom:/ui"), "zebra");
}

// An archive of one picture table, in which btn_001, btn_002, ... have coordinates full of the
// given letters.
std::string archive_with(std::string_view letters) {
    // A record takes 96 bytes: 7 of name, 61 zeros, 20 letters and 8 zeros. Five letters make 56 +
    // 5 * 96 = 536 bytes in all. A tenth would lengthen the name by a byte and break the size.
    const auto count = static_cast<std::uint32_t>(letters.size());
    const std::uint32_t words[] = {0x544144,        1, 28,    32, 0, 36, 0, 40, 0x647675,
                                   16 + 96 * count, 0, count, 16, 0};
    std::string archive(record_bytes(words).text());
    for (int number = 1; const char letter : letters)
        archive += fmt::format("btn_00{}", number++) + std::string(61, '\0') +
                   std::string(20, letter) + std::string(8, '\0');
    return archive;
}

TEST_F(Mods, FaceButtonPicturesChangePlacesInThePromptModOnly) {
    // A changes places with B and X with Y, while L stays. In half.dat X has no Y to change with
    // and stays too. cut.dat ends inside its fifth record and is served untouched.
    const std::string original = archive_with("ABXYL"), swapped = archive_with("BAYXL");
    const Tree on_disk = {{"ps5/romfs/ui.DAT", original},
                          {"ps5/romfs/half.dat", archive_with("ABX")},
                          {"ps5/romfs/cut.dat", original.substr(0, 500)},
                          {"ps5/romfs/ui.bin", original},
                          {"other/romfs/other.dat", original}};
    for (const auto& [path, contents] : on_disk)
        folder.write("mods/" + path, contents);
    EXPECT_THAT(start(playstation_by_label), HasSubstr("by printed letter"));
    EXPECT_EQ(tree_in_mount(*files, "rom:"), (Tree{{"ui.DAT", swapped},
                                                   {"half.dat", archive_with("BAX")},
                                                   {"cut.dat", original.substr(0, 500)},
                                                   {"ui.bin", original},
                                                   {"other.dat", original}}));

    const auto file = files->file(files->open_file("rom:/ui.dat", mode_read).value()).value();
    // Pieces that begin or end within changed letters must agree with the whole. The first
    // record's letters start at 56 + 68 = 124, so the read at 120 gives four zeros and six times
    // B.
    for (std::size_t offset = 0; offset + 10 <= swapped.size(); ++offset) {
        Bytes piece(10);
        ASSERT_EQ(file->read(offset, piece), 10U);
        ASSERT_EQ(ByteView(piece).text(), swapped.substr(offset, 10)) << offset;
    }
}

TEST(ButtonPrompts, TheGamesTableIsChangedOnlyIfItIsTheKnownOne) {
    using Places = std::array<std::uint32_t, 4>;
    const auto page = test::must(platform::Mapping::allocate(platform::page_size));
    auto* const tables = reinterpret_cast<Places*>(page.data());
    tables[0] = {0x40, 0x80, 0x10, 0x20};
    tables[1] = {0x40, 0x80, 0x10, 0x21};
    test::must(platform::protect(page.address(), page.size(), platform::Access::read));
    // The second table differs from the known one in its last word alone and must stay as it is;
    // the null address must be passed over. The page is read-only, so the change has to lift the
    // protection and put it back.
    for (const core::GuestAddress table : {page.address(), page.address() + 16, std::uintptr_t{0}})
        place_action_prompt_by_letter(table);
    EXPECT_EQ(tables[0], (Places{0x80, 0x40, 0x20, 0x10}));
    EXPECT_EQ(tables[1], (Places{0x40, 0x80, 0x10, 0x21}));
    EXPECT_EQ(platform::region_of(page.address())->access, platform::Access::read);
}

}  // namespace
}  // namespace ks::fs
