#include "setup/start_line.h"

#include <gtest/gtest.h>

namespace ks::setup {
namespace {

// cmd keeps "&" and blanks inside quotes as they are; it has no variables for one command alone.
TEST(StartLine, ForWindowsIsWhatCmdTakes) {
    const GameStart start = {.run_folder = R"(C:\Kestrel & co\build\run)",
                             .program = "kestrel-game.exe",
                             .romfs = R"(C:\Kestrel & co\targets\romfs)",
                             .mods = R"(D:\mods)",
                             .main_elf = R"(C:\Kestrel & co\targets\exefs\main.elf)"};
    const std::string prefix = R"(Start the game: cd /d "C:\Kestrel & co\build\run" && )";
    const std::string rest = R"(set "KS_ROMFS=C:\Kestrel & co\targets\romfs" && )"
                             R"(set "KS_MODS=D:\mods" && )"
                             R"(..\kestrel-game.exe "C:\Kestrel & co\targets\exefs\main.elf")";
    EXPECT_EQ(start_line(util::Target::windows, start), prefix + rest);
    GameStart second = start;
    second.program_index = 2;
    EXPECT_EQ(start_line(util::Target::windows, second),
              prefix + R"(set "KS_PROGRAM=2" && )" + rest);
}

}  // namespace
}  // namespace ks::setup
