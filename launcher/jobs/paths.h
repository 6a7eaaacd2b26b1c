// Every folder that the launcher reads or writes, worked out once at start from where the launcher
// lies, from its switches and from the "--data" option. A data folder, when there is one, takes
// the player's own files (settings, logs, caches, saves), and receives those that the repository
// held the first time it is used. Folders are written with "/".
#pragma once

#include <span>
#include <string>
#include <vector>

#include "launcher/jobs/child_process.h"

namespace ks::launcher {

struct LauncherPaths {
    std::string repo, build, ui, config, mods, run, exe, data, userdata, logs, cache;
};

// KS_REPO, KS_DATA and VANTORLAUNCHER_DATA, each empty when unset.
struct PathSwitches {
    std::string repo, data, outside_data;

    static PathSwitches from_environment();
};

struct ResolvedPaths {
    LauncherPaths paths;
    std::vector<std::string> warnings;  // for standard error, one a line
};

// `arguments` is the whole command line, the program's name first; `exe` is the launcher's own
// file. Never fails: what cannot be created, copied or moved is left for the next start.
ResolvedPaths resolve_paths(std::span<const std::string> arguments, const std::string& exe,
                            const PathSwitches& switches);

// The text before the last "/": "/" when that is the first character, "." when there is none.
std::string parent_of(std::string_view path);

// The environment of the build tool: ours, with the data folder in KS_DATA when there is one.
Environment tool_environment(const LauncherPaths& paths, Environment base = current_environment());

// The build tool in the build folder, else the one in the repository's
// tools/ksbuild/target/release, else the one beside the launcher (a launcher in a build folder of
// the sources, started for another repository). Nothing when none is a file.
std::optional<std::string> build_tool_program(const LauncherPaths& paths);

// A folder made absolute against the current one, with "/" separators and no separator at its end
// unless it is a root ("/", "E:/").
std::string absolute_folder(std::string_view folder);

// The build tool's command line for `command`: the tool, the command, "--repo" and the
// repository.
std::optional<ToolRun> build_tool_run(const LauncherPaths& paths, std::string_view command);

// What to say when the tool did not start: that it is not built, and how to build it.
std::string build_tool_error_text(const LauncherPaths& paths);

// A path as UTF-8 text, as the launcher keeps every path, whatever the system's code page, and
// back.
std::string utf8_path(const Path& path);
Path path_of_utf8(std::string_view text);

// A rename; across file systems a copy beside the target that then takes its place, and the
// removal of the original. Replaces a file at `to`.
Result<> move_path(const Path& from, const Path& to);

}  // namespace ks::launcher
