/*
 * Runs the game's host as a child process and starts it again for as long as the game asks to
 * continue as another of its programs. play() repeats three steps: prepare() checks the built
 * files and fills in the environment, run_game() rotates the log, starts the host and waits for
 * it, and read_program_switch() reads which program comes next. The rounds share one
 * GameEnvironment, so what was set for one program is still there for the next, and prepare() has
 * to decide which values to replace.
 */
#include "launcher/play/game_start.h"

#include "base/bytes.h"
#include "launcher/jobs/setup_state.h"
#include "launcher/jobs/system_words.h"

namespace ks::launcher {
namespace {

namespace fs = std::filesystem;

// The most bytes of launch parameter that a switch record may carry after its header.
constexpr std::uint32_t longest_parameter = 65536;
// The record's fixed part: the four bytes KSPS, then the program's number at offset 4 and the
// parameter's length at offset 8, 32 bits each.
constexpr std::size_t switch_header = 12;
constexpr int wait_interval_ms = 50;
constexpr int older_logs = 4;

// Program 0 has the plain folders; program 2 has "/program2" behind them.
std::string suffix(unsigned program) {
    return program == 0 ? "" : fmt::format("/program{}", program);
}

std::string host_of(const LauncherPaths& paths, unsigned program) {
    return fmt::format("{}/{}", game_program_dir(paths, program), programs.host);
}

std::string romfs_of(const LauncherPaths& paths, unsigned program) {
    return fmt::format("{}/targets{}/romfs", paths.repo, suffix(program));
}

// An error while looking, such as a folder that may not be read, counts as absent instead of
// throwing.
bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path_of_utf8(path), error);
}

// The mods that setup applied to the code, which the game's files must match: setup's --mods
// folder, else the Kestrel folder's.
std::string mods_folder_of(const LauncherPaths& paths, unsigned program) {
    const std::string recorded =
        read_setup_state(path_of_utf8(game_program_dir(paths, program))).mods_dir;
    return recorded.empty() ? paths.mods : recorded;
}

}  // namespace

std::string game_program_dir(const LauncherPaths& paths, unsigned program) {
    return paths.build + suffix(program);
}

std::string game_main_elf_path(const LauncherPaths& paths, unsigned program) {
    return fmt::format("{}/targets{}/exefs/main.elf", paths.repo, suffix(program));
}

// KS_PROGRAM_SWITCH names the file itself and wins over the folder in KS_USERDATA, which wins over
// the launcher's own folder. A variable that is set but empty counts as unset.
std::string program_switch_path(const LauncherPaths& paths, const Environment& environment) {
    const auto value = [&](const char* name) {
        const auto found = environment.find(name);
        return found == environment.end() ? std::string() : found->second;
    };
    if (const std::string chosen = value("KS_PROGRAM_SWITCH"); !chosen.empty())
        return chosen;
    const std::string userdata = value("KS_USERDATA");
    return (userdata.empty() ? paths.userdata : userdata) + "/program_switch.bin";
}

// Without `replace` a name that is already there keeps its value, even an empty one.
void GameEnvironment::set(const std::string& name, const std::string& value, bool replace) {
    if (replace || !values_.contains(name))
        values_[name] = value;
}

// The checks come before the first change to values_, so a start that is refused leaves the
// environment as it was.
Result<GameStart> GameEnvironment::prepare(const LauncherPaths& paths, unsigned program,
                                           bool switched) {
    const std::string library =
        fmt::format("{}/{}", game_program_dir(paths, program), programs.game_library);
    for (const std::string& file :
         {game_main_elf_path(paths, program), library, host_of(paths, program)}) {
        if (!exists(file))
            return fail("{}",
                        program == 0
                            ? "The game is not built yet."
                            : "The game asked for another of its programs, which is not built.");
    }
    std::error_code error;
    // The error is not looked at: whether the folder is there afterwards is what decides.
    fs::create_directories(path_of_utf8(paths.run), error);
    if (!is_folder(path_of_utf8(paths.run)))
        return fail("Cannot open {}.", paths.run);

    const std::string index = fmt::to_string(program);
    const auto previous = values_.find("KS_PROGRAM");
    // Has to be worked out before KS_PROGRAM is overwritten below. After a run of program 0 a
    // start of program 2 finds "0" there, so KS_ROMFS must be replaced; on a first start without
    // KS_PROGRAM, a KS_ROMFS from the launcher's environment is kept.
    const bool refresh = switched || (previous != values_.end() && previous->second != index);
    const bool data_folder = !paths.data.empty();
    const std::string cache_suffix = program == 0 ? "" : fmt::format("-program{}", program);
    const std::string controllers = paths.config + "/controllers.ini";

    set("KS_ROMFS", romfs_of(paths, program), refresh);
    set("KS_PROGRAM", index, true);
    // Program 0 needs these on a refresh too: coming back from program 2 it would otherwise keep
    // the "-program2" caches.
    if (program > 0 || refresh || data_folder) {
        set("KS_VK_CACHE", paths.cache + "/vk" + cache_suffix, true);
        set("KS_VK_CONTAINERS", paths.cache + "/vk_containers2" + cache_suffix, true);
    }
    if (data_folder) {
        set("KS_USERDATA", paths.userdata, false);
        set("KS_SHADER_CACHE", paths.cache + "/shaders", false);
        set("KS_DATA", paths.data, true);
    }
    // Program 0 runs without the KS_CONFIG that a later program was given here. Only that exact
    // path is taken out again; any other value stays.
    if (program > 0)
        set("KS_CONFIG", controllers, false);
    else if (const auto config = values_.find("KS_CONFIG");
             config != values_.end() && config->second == controllers)
        values_.erase(config);
    set("KS_TITLE", "Kestrel", false);
    set("KS_VK_MISSING", "warn", false);
    set("KS_VOLUME", "100", false);
    // The host looks for mods two folders above its program, which for a later program is the
    // build folder.
    const std::string mods = mods_folder_of(paths, program);
    if (path_of_utf8(mods) != path_of_utf8(parent_of(parent_of(host_of(paths, program)))) / "mods")
        set("KS_MODS", mods, false);

    return GameStart{
        .arguments = {host_of(paths, program), game_main_elf_path(paths, program)},
        .folder = paths.run,
        .log = paths.logs + "/kestrel-game.log",
        .environment = values_,
    };
}

// The name must end in ".log": its last four characters are cut off to make room for the number.
void rotate_game_log(const Path& log) {
    const std::string name = utf8_path(log);
    const std::string stem = name.substr(0, name.size() - 4);
    const auto copy = [&](int number) {
        return path_of_utf8(fmt::format("{}.{}.log", stem, number));
    };
    std::error_code ignored;
    fs::remove(copy(older_logs), ignored);
    // From the oldest down, 3 to 4, then 2 to 3, then 1 to 2, so that no copy is moved onto one
    // that still has to move. A number that does not exist yet fails to rename, which is ignored.
    for (int number = older_logs - 1; number >= 1; --number)
        fs::rename(copy(number), copy(number + 1), ignored);
    fs::rename(log, copy(1), ignored);
}

int run_game(const GameStart& start, const GameRunHooks& hooks) {
    std::error_code ignored;
    const Path log = path_of_utf8(start.log);
    fs::create_directories(log.parent_path(), ignored);
    // Before the host starts, since the host's output goes to this same path.
    rotate_game_log(log);
    ChildProcess host;
    if (!host.start(start.arguments, path_of_utf8(start.folder), log, start.environment))
        return -1;
    hooks.started();
    // `idle` runs on this thread between two waits, so a slow one delays the moment the host's end
    // is noticed.
    while (!host.wait(wait_interval_ms))
        hooks.idle();
    return host.exit_code();
}

// Two layers of answer: a failure is a damaged record, an empty optional is no record at all.
Result<std::optional<ProgramSwitch>> read_program_switch(const Path& path) {
    if (!fs::exists(path))
        return std::nullopt;
    const auto refused = [&](std::string_view why) {
        return fail(
            "The game asked for another of its programs, but its request {} is damaged ({}).", path,
            why);
    };
    const Result<Bytes> bytes = read_file(path);
    if (!bytes)
        return refused(bytes.error());
    // Makes the reads of the first 12 bytes below stay inside the file.
    if (bytes->size() < switch_header)
        return refused("too short");
    if (!std::equal(bytes->begin(), bytes->begin() + 4, "KSPS"))
        return refused("not a program switch");
    const ByteView view(*bytes);
    const auto program = view.read<std::uint32_t>(4), length = view.read<std::uint32_t>(8);
    if (!program || !length || *program >= program_count)
        return refused("no such program");
    // The size must match exactly: a length of 16 asks for a file of 28 bytes, and one byte more
    // or less is refused.
    if (*length > longest_parameter || bytes->size() != switch_header + *length)
        return refused("its launch parameter is cut off or too long");
    return ProgramSwitch{*program, *length};
}

PlayOutcome play(const LauncherPaths& paths, GameEnvironment& environment, unsigned program,
                 bool switched, const GameRunHooks& hooks) {
    PlayOutcome outcome;
    for (;;) {
        const Result<GameStart> start = environment.prepare(paths, program, switched);
        if (!start) {
            // A stale record must not survive a switch to a program that is not built.
            if (program != 0)
                std::ignore =
                    remove_file(path_of_utf8(program_switch_path(paths, environment.values())));
            outcome.error = start.error();
            return outcome;
        }
        outcome.exit_code = run_game(*start, hooks);
        ++outcome.runs;
        // Any other code ends the game here, including the -1 of a host that did not start.
        if (outcome.exit_code != program_switch_exit)
            return outcome;
        // Looked up in the environment this host was given, so that both sides mean the same file.
        const auto next =
            read_program_switch(path_of_utf8(program_switch_path(paths, start->environment)));
        if (!next) {
            outcome.note = next.error();
            return outcome;
        }
        // The exit code asked for a switch but there is no record, so this is an ordinary end
        // without a note.
        if (!*next)
            return outcome;
        program = (*next)->program;
        // Makes prepare() refresh the folders even when a program switches to itself and
        // KS_PROGRAM does not change.
        switched = true;
    }
}

}  // namespace ks::launcher
