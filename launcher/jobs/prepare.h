// `kestrel-launcher --prepare ...`: the build without a window, for a front end that calls the
// launcher. It runs `ksbuild setup` with the other arguments and prints "progress %.3f %s" lines,
// at most one a second while they change and the same again every minute while nothing does.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "launcher/jobs/build_job.h"
#include "launcher/jobs/paths.h"

namespace ks::launcher {

class PrepareProgress {
public:
    using Print = std::function<void(std::string_view line)>;

    explicit PrepareProgress(Print print) : print_(std::move(print)) {}

    // Prints the line unless it is the last one again within 60 s, or another within 1 s.
    void report(float fraction, std::string_view label, bool force, double now);

    // The line for the step that runs, if one of the table does.
    void compute(const BuildReport& report, double now);

private:
    Print print_;
    std::string last_;
    double last_time_ = -1e9;
};

// The arguments for setup: those after "--prepare", without the data folder options.
std::vector<std::string> setup_arguments(std::span<const std::string> arguments);

// The whole mode; `arguments` is the command line, the program first. Returns the exit code.
int prepare_main(std::span<const std::string> arguments);

// Writes the build folder's stamp of the launcher version that built the game.
void stamp_build(const LauncherPaths& paths);

// Whether the game was built by this version of the launcher.
bool build_is_current(const LauncherPaths& paths);

}  // namespace ks::launcher
