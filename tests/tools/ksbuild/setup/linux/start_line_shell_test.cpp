/*
 * Runs the printed start line in a real shell, with a script in the game's place that prints its
 * working folder, three environment variables and its first argument.
 */
#include <gtest/gtest.h>

#include "base/process.h"
#include "base/text.h"
#include "setup/start_line.h"
#include "tests/support/support.h"

namespace ks::setup {
namespace {

// The line, pasted into a shell, starts the program in its folder with the game's paths.
TEST(StartLine, RunsTheHostInTheShell) {
    const test::Scratch kestrel;
    // The apostrophe, the double quotes, the spaces and $HOME each break a different kind of
    // careless quoting.
    const Path folder = kestrel / "it's a \"kestrel\" $HOME";
    kestrel.write_script(
        folder / "build/kestrel-game",
        R"(printf '%s|%s|%s|%s|%s\n' "$PWD" "$KS_PROGRAM" "$KS_ROMFS" "$KS_MODS" "$1")");
    (void)make_folders(folder / "build/run");
    const GameStart start = {.run_folder = folder / "build/run",
                             .program = "kestrel-game",
                             .romfs = folder / "targets/romfs",
                             .mods = folder / "mods",
                             .main_elf = folder / "targets/exefs/main.elf",
                             .program_index = 3};
    const std::string line = start_line(util::Target::linux, start);
    // The line begins with a label; the command is what follows the first colon and space.
    const std::string command = line.substr(line.find(": ") + 2);
    // program_index arrives as the text 3 in KS_PROGRAM, and main_elf as the argument.
    EXPECT_EQ(test::output_of(Command{.program = "/bin/sh"}.add("-c", command)),
              fmt::format("{}|3|{}|{}|{}\n", text_of(start.run_folder), text_of(start.romfs),
                          text_of(start.mods), text_of(start.main_elf)));
}

}  // namespace
}  // namespace ks::setup
