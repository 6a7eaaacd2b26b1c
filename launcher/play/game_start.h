// Starting the game: the check that the chosen program of the game is built, the environment that
// hands the host its folders, the rotated log of its output, and the program switches by which
// the game continues as another of its programs (exit code 86 and program_switch.bin).
//
// The launcher's own environment is never changed: each start gets an environment of its own,
// built from the launcher's and from what earlier starts set, as if those had been set for good.
#pragma once

#include <functional>
#include <string>

#include "launcher/jobs/child_process.h"
#include "launcher/jobs/paths.h"

namespace ks::launcher {

// The game's exit code when it asks to continue as another program.
constexpr int program_switch_exit = 86;

// Program 0 is the game's main program; a switch may name 0 to 7.
constexpr unsigned program_count = 8;

std::string game_program_dir(const LauncherPaths& paths, unsigned program);
std::string game_main_elf_path(const LauncherPaths& paths, unsigned program);
std::string program_switch_path(const LauncherPaths& paths, const Environment& environment);

// What the host needs to start.
struct GameStart {
    std::vector<std::string> arguments;  // the host, then main.elf
    std::string folder;                  // the run folder
    std::string log;                     // kestrel-game.log in the logs folder
    Environment environment;
};

class GameEnvironment {
public:
    explicit GameEnvironment(Environment launcher = current_environment())
        : values_(std::move(launcher)) {}

    // The start of `program`, or the text that says why it cannot start. `switched` when the start
    // continues a program switch.
    Result<GameStart> prepare(const LauncherPaths& paths, unsigned program, bool switched);

    // The environment as earlier starts have left it.
    const Environment& values() const { return values_; }

private:
    void set(const std::string& name, const std::string& value, bool replace);

    Environment values_;
};

// Moves kestrel-game.log to kestrel-game.1.log and the older copies one further, the fourth away.
void rotate_game_log(const Path& log);

// What the launcher does around a run of the host: `started` once the host runs (the window
// hides and the launcher's sound closes only then), `idle` every 50 ms while it runs.
struct GameRunHooks {
    std::function<void()> started = [] {};
    std::function<void()> idle = [] {};
};

// Starts the host and waits for it. Its exit code, or -1 when it could not start.
int run_game(const GameStart& start, const GameRunHooks& hooks = {});

// A program switch that the game has asked for.
struct ProgramSwitch {
    unsigned program;
    std::uint32_t parameter_length;
};

// The record the host wrote, which is left in place for the host that starts next. A missing file
// is no switch; a damaged one is an error that says so.
Result<std::optional<ProgramSwitch>> read_program_switch(const Path& path);

// What a Play leads to, after every program switch that it makes.
struct PlayOutcome {
    int exit_code = -1;  // of the last run of the host
    std::string error;   // why the game, or the program it switched to, did not start
    std::string note;    // for the launcher's log: a switch record that was damaged
    unsigned runs = 0;
};

// Starts `program` and follows its program switches until the game ends some other way. A damaged
// switch record ends the game as any other end would.
PlayOutcome play(const LauncherPaths& paths, GameEnvironment& environment, unsigned program,
                 bool switched, const GameRunHooks& hooks = {});

}  // namespace ks::launcher
