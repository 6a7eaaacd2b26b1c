/*
 * Runs one guest program twice over a scratch folder and compares its whole output. The first run
 * must see the enabled mod over the game's romfs and new save data, the second the save that the
 * first left behind.
 */
#include <gtest/gtest.h>

#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

TEST(GuestFiles, AProgramSeesItsModsAndFindsItsSaveInTheNextRun) {
    const Scratch data;
    data.write("mods/better/romfs/Data/Title", "the mod's");
    data.write("mods/better/romfs/Data/extra/file", "");
    data.write("mods/worse/romfs/data/level", "switched off");
    data.write("config/mods.ini", "[mods]\nworse = off\n");
    const GuestOptions options{
        .environment = {{"KS_DATA", data.path()},
                        {"KS_MODS", data / "mods"},
                        {"KS_USERDATA", data / "user"}},
        .romfs = {{"data/title", "the game's"}, {"data/level", "one"}},
    };
    // The mod's Data/Title replaces data/title despite its case, and its 9 bytes give the size;
    // level keeps the game's 3.
    const std::string romfs =
        "rom:/data/title holds the mod's\n"
        "rom:/data/level holds one\n"
        "extra type 0 size 0\n"
        "level type 1 size 3\n"
        "Title type 1 size 9\n";

    const GuestProgram program({"tests/guest/fs/testdata/files.cpp"});
    EXPECT_EQ(program.run(options).printed(), romfs + "save data is new\nrun 1\n");
    EXPECT_EQ(program.run(options).printed(), romfs + "save data exists\nrun 2\n");
}

}  // namespace
}  // namespace ks::test
