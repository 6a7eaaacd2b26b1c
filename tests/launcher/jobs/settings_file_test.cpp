/*
 * Pins how ini_get and ini_set treat settings files: which line answers for a key, where a key
 * ends, and what a write may change. Most tests run a table of cases over small files in a scratch
 * folder and compare values or whole file contents. One also reads the result through
 * read_settings, so that the two readers cannot drift apart, and the last makes sure that a failed
 * write leaves its target in place.
 */
#include "launcher/jobs/settings_file.h"

#include <gmock/gmock.h>

#include "base/mod_settings.h"
#include "tests/support/support.h"

namespace ks::launcher {
namespace {

TEST(SettingsFile, Reads) {
    const test::Scratch scratch;
    // Of two lines with the same key the later one counts, and case does not matter, so
    // Button_Prompts is xbox without its carriage return. The line "[x] big" is neither a key nor
    // a new section in this file: plain and empty, which follow it, still belong to mods.
    const Path file = scratch.write("c.ini",
                                    "; sounds = off\n#sounds=off\n[General]\nbutton_prompts = ps\n"
                                    "Button_Prompts = xbox\r\n[ Mods ]\nwide-paddle = on\n"
                                    "[x] big = on\nempty =\nplain=x=y\n");
    const struct {
        std::string_view section, key, value;
    } cases[] = {
        {"General", "Button_Prompts", "xbox"},
        {"", "button_prompts", "xbox"},
        {"general", "sounds", "(none)"},
        {"mods", "wide-paddle", "on"},
        {"mods", "wide", "(none)"},
        {"mods", "plain", "x=y"},
        {"mods", "[x] big", "(none)"},
        {"mods", "empty", ""},
        {"general", "wide-paddle", "(none)"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(ini_get(file, row.section, row.key, "(none)"), row.value) << row.key;
    EXPECT_EQ(ini_get(scratch / "missing.ini", "a", "b", "fallback"), "fallback");
}

// A key ends at the first "=" in the files of the game's settings; only a mod's name, in mods.ini,
// runs to the last one, as the build tool reads it.
TEST(SettingsFile, KeysEndAtTheFirstEqualsButModNamesAtTheLast) {
    // In graphics.ini the second line is the key "key" with the value "a = b"; in mods.ini it is
    // the key "key = a" with the value "b".
    const std::string text = "[mods]\nkey = a = b\na=b = off\n";
    const struct {
        std::string_view file, key, value;
    } cases[] = {
        {"graphics.ini", "key", "a = b"},    {"graphics.ini", "key = a", "(none)"},
        {"controllers.ini", "a", "b = off"}, {"controllers.ini", "a=b", "(none)"},
        {"mods.ini", "key = a", "b"},        {"mods.ini", "key", "(none)"},
        {"mods.ini", "a=b", "off"},          {"mods.ini", "A=B", "off"},
    };
    for (const auto& row : cases) {
        const test::Scratch scratch;
        const Path file = scratch.write(std::string(row.file), text);
        EXPECT_EQ(ini_get(file, "mods", row.key, "(none)"), row.value)
            << row.file << " " << row.key;
    }
    for (const std::string_view name : {"graphics.ini", "controllers.ini"}) {
        const test::Scratch scratch;
        const Path file = scratch.write(std::string(name), text);
        // The write has to split the line as the read does. Splitting at the last "=" would miss
        // the key and add a second line for it.
        ASSERT_TRUE(ini_set(file, "mods", "key", "c")) << name;
        EXPECT_EQ(scratch.read(std::string(name)), "[mods]\nkey = c\na=b = off\n") << name;
    }
}

TEST(SettingsFile, WritesOneKeyAndLeavesTheRest) {
    // A replaced line is written anew with the key as the caller spells it, which is why X turns
    // into x and why the changed line loses its carriage return while its neighbours keep theirs.
    // A new key goes after the last line of its section that is not blank.
    const struct {
        std::string name, before;
        std::string_view section, key, value;
        std::string after;
    } cases[] = {
        {"replaces both", "[mods]\nx = on\ny = 1\nX = on\n", "mods", "x", "off",
         "[mods]\nx = off\ny = 1\nx = off\n"},
        {"after the comment, before the blank", "[mods]\na = on\n; mine\n\n[prompts]\nb = c\n",
         "mods", "new", "on", "[mods]\na = on\n; mine\nnew = on\n\n[prompts]\nb = c\n"},
        {"new section", "[general]\nsounds = on\n", "mods", "Polar-Night", "off",
         "[general]\nsounds = on\n[mods]\nPolar-Night = off\n"},
        {"empty section", "[mods]\n\n[other]\n", "mods", "a", "on", "[mods]\na = on\n\n[other]\n"},
        {"any section", "[a]\nk = 1\n[b]\n", "", "k", "2", "[a]\nk = 2\n[b]\n"},
        {"any section, absent", "[a]\nj = 1\n", "", "k", "2", "[a]\nj = 1\nk = 2\n"},
        {"carriage returns stay", "[mods]\r\na = on\r\nb = on\r\n", "mods", "a", "off",
         "[mods]\r\na = off\nb = on\r\n"},
        {"a name that holds =", "[mods]\na=b = on\na = on\n", "mods", "a=b", "off",
         "[mods]\na=b = off\na = on\n"},
        {"a name in brackets", "[mods]\n[x] big = on\n", "mods", "[x] big", "off",
         "[mods]\n[x] big = off\n"},
        {"missing file", "", "mods", "a", "on", "[mods]\na = on\n"},
    };
    for (const auto& row : cases) {
        const test::Scratch scratch;
        const Path file = scratch / "config/mods.ini";
        // Without any text before, not even the config folder exists, and ini_set has to make it.
        if (!row.before.empty())
            scratch.write("config/mods.ini", row.before);
        ASSERT_TRUE(ini_set(file, row.section, row.key, row.value)) << row.name;
        EXPECT_EQ(scratch.read("config/mods.ini"), row.after) << row.name;
        EXPECT_FALSE(std::filesystem::exists(scratch / "config/mods.ini.tmp")) << row.name;
    }
}

// The launcher switches mods in mods.ini, and setup applies exactly those that the file leaves on.
TEST(SettingsFile, EveryModNameRoundTripsThroughTheBuildToolsReading) {
    // Several names begin like others or hold the separator: "a", "a=b" and "a = b" must stay
    // three mods, and "trail =" gives the line "trail = = on".
    const std::string_view names[] = {"wide-paddle", "Polar Night", "a=b",    "a",
                                      "a = b",       "[JP] font",   "été",    "x :: y",
                                      "semi;colon",  "hash #1",     "trail ="};
    const test::Scratch scratch;
    const Path file = scratch.write("mods.ini", "; my mods\n[mods]\n");
    for (int round = 0; round < 3; ++round) {
        for (std::size_t index = 0; index < std::size(names); ++index) {
            // Each round flips every name, so a name that is not found again would add a line
            // instead of changing its own.
            const bool on = (index + round) % 2 == 0;
            ASSERT_TRUE(ini_set(file, "mods", names[index], on ? "on" : "off")) << names[index];
        }
    }
    const ModSettings settings = read_settings(file);
    for (std::size_t index = 0; index < std::size(names); ++index) {
        // The last round was number 2, so the names with an even index end up on.
        const bool on = (index + 2) % 2 == 0;
        EXPECT_EQ(ini_get(file, "mods", names[index], "?"), on ? "on" : "off") << names[index];
        EXPECT_EQ(settings.setting(names[index]), on) << names[index];
    }
    // The comment, the section and one line for each of the 11 names make 13.
    EXPECT_EQ(read_lines(file).size(), 2 + std::size(names)) << "a toggle added a line";
}

// Root reads every file, so here the files that cannot be read are a folder and a link that leads
// round in a circle.
TEST(SettingsFile, LeavesAFileThatCannotBeReadAlone) {
    const test::Scratch scratch;
    const Path folder = scratch / "graphics.ini", circle = scratch / "controllers.ini";
    ASSERT_TRUE(make_folders(folder / "inside"));
    // The target is looked up from the link's own folder, so the link points to itself and opening
    // it fails.
    std::filesystem::create_symlink("controllers.ini", circle);
    for (const Path& file : {folder, circle}) {
        const Result<> written = ini_set(file, "display", "vsync", "on");
        EXPECT_FALSE(written) << file;
        EXPECT_THAT(test::error_of(written), testing::StartsWith(file.string())) << file;
    }
    // Being unreadable is not the same as being missing: had ini_set begun a new file here, it
    // could have taken the link's place.
    EXPECT_TRUE(is_folder(folder / "inside"));
    EXPECT_TRUE(std::filesystem::is_symlink(circle));
}

}  // namespace
}  // namespace ks::launcher
