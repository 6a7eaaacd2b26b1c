// The line after a setup that tells how to start the game by hand, in the syntax of the shell
// that the target's users type into: a POSIX shell, or cmd on Windows.
#pragma once

#include <cstdint>
#include <string>

#include "base/files.h"
#include "util/target.h"

namespace ks::setup {

struct GameStart {
    Path run_folder;  // the program's folder, build/run, is its parent
    std::string program;
    Path romfs, mods, main_elf;
    std::uint32_t program_index = 0;  // not named when 0
};

std::string start_line(util::Target target, const GameStart& start);

}  // namespace ks::setup
