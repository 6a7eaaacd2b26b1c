#include "setup/start_line.h"

#include "base/text.h"

namespace ks::setup {
namespace {

std::string shell_quoted(const Path& path) {
    return "'" + replace_all(text_of(path), "'", "'\\''") + "'";
}

// No Windows path holds a quote; inside quotes cmd takes "&", "^" and blanks as they are.
std::string cmd_quoted(const Path& path) {
    return "\"" + text_of(Path(path).make_preferred()) + "\"";
}

std::string posix_line(const GameStart& start) {
    const std::string program =
        start.program_index == 0 ? "" : fmt::format("KS_PROGRAM={} ", start.program_index);
    return fmt::format("Start the game: cd {} && {}KS_ROMFS={} KS_MODS={} ../{} {}",
                       shell_quoted(start.run_folder), program, shell_quoted(start.romfs),
                       shell_quoted(start.mods), start.program, shell_quoted(start.main_elf));
}

// cmd has no variables for one command alone: "set" keeps them for the rest of the window.
std::string cmd_line(const GameStart& start) {
    const std::string program = start.program_index == 0
                                    ? ""
                                    : fmt::format("set \"KS_PROGRAM={}\" && ", start.program_index);
    return fmt::format(
        "Start the game: cd /d {} && {}set \"KS_ROMFS={}\" && set \"KS_MODS={}\" && ..\\{} {}",
        cmd_quoted(start.run_folder), program, text_of(Path(start.romfs).make_preferred()),
        text_of(Path(start.mods).make_preferred()), start.program, cmd_quoted(start.main_elf));
}

}  // namespace

std::string start_line(util::Target target, const GameStart& start) {
    return target == util::Target::windows ? cmd_line(start) : posix_line(start);
}

}  // namespace ks::setup
