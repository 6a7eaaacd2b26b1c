// The file names of the programs that the launcher starts and finds, one table a platform.
#pragma once

#include <string_view>

namespace ks::launcher {

struct ProgramNames {
    std::string_view build_tool;    // in the build folder, or beside the launcher
    std::string_view host;          // in the build folder of each program of the game
    std::string_view game_library;  // beside the host
};

constexpr ProgramNames linux_programs = {"ksbuild", "kestrel-game", "game.so"};
constexpr ProgramNames windows_programs = {"ksbuild.exe", "kestrel-game.exe", "game.dll"};

#ifdef _WIN32
inline constexpr const ProgramNames& programs = windows_programs;
#else
inline constexpr const ProgramNames& programs = linux_programs;
#endif

}  // namespace ks::launcher
