#include "launcher/play/shortcut.h"

#include <gmock/gmock.h>

#include "tests/support/support.h"

namespace ks::launcher {
namespace {

// The desktop's own tools check the entry and start it: the launcher stand-in records how it was
// called, whatever its path holds.
TEST(DesktopShortcut, StartsTheLauncherWithPlay) {
    const std::string_view folders[] = {"plain", "with blanks", "quote\"d $HOME `x` \\b"};
    for (const std::string_view name : folders) {
        const test::Scratch scratch;
        const Path launcher = scratch.write_script(
            Path(name) / "kestrel-launcher",
            fmt::format("printf '%s\\n' \"$0\" \"$@\" > '{}'", (scratch / "called").string()));
        test::must(make_folders(scratch / "Desktop"));
        const ShortcutResult result = create_desktop_shortcut(scratch / "Desktop", launcher);
        ASSERT_TRUE(result.written) << name << ": " << result.message;
        EXPECT_EQ(result.message, "On your desktop now");
        const Path entry = scratch / "Desktop/Kestrel.desktop";
        EXPECT_EQ(test::output_of({"desktop-file-validate", {entry.string()}}), "") << name;
        EXPECT_NE(std::filesystem::status(entry).permissions() & std::filesystem::perms::owner_exec,
                  std::filesystem::perms::none);

        test::output_of({"gio", {"launch", entry.string()}});
        for (int tries = 0; tries < 500 && !is_file(scratch / "called"); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(scratch.read("called"), launcher.string() + "\n--play\n") << name;
    }
}

// GLib finds no program for an Exec line with "%%" in its program's path, though that is the
// rules' own spelling of "%": only the validator checks that one.
TEST(DesktopShortcut, SpellsAPercentSignAsTheRulesAsk) {
    const test::Scratch scratch;
    test::must(make_folders(scratch / "Desktop"));
    ASSERT_TRUE(
        create_desktop_shortcut(scratch / "Desktop", "/games/100%/kestrel-launcher").written);
    const Path entry = scratch / "Desktop/Kestrel.desktop";
    EXPECT_EQ(test::output_of({"desktop-file-validate", {entry.string()}}), "");
    EXPECT_THAT(scratch.read("Desktop/Kestrel.desktop"),
                testing::HasSubstr("\nExec=/games/100%%/kestrel-launcher --play\n"));
}

TEST(DesktopShortcut, SaysWhenThereIsNoDesktop) {
    const test::Scratch scratch;
    EXPECT_EQ(create_desktop_shortcut("", "/k/kestrel-launcher").message,
              "The system names no desktop folder");
    EXPECT_EQ(create_desktop_shortcut(scratch / "missing/Desktop", "/k/kestrel-launcher").message,
              "Could not write to the desktop folder");
}

}  // namespace
}  // namespace ks::launcher
