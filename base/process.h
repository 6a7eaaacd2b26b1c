// Running a child process to its end and collecting what it wrote.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"

namespace ks {

struct Command {
    std::string program;  // a path, or a name to look for in PATH
    std::vector<std::string> arguments{};
    // Changes to our own environment; a name without a value is removed.
    std::map<std::string, std::optional<std::string>> environment{};
    Path folder{};               // the working folder; empty for ours
    Path input{};                // the file that is its standard input; empty for none
    bool capture_errors = true;  // false discards its standard error

    template <class... Words>
    Command& add(const Words&... words) {
        (arguments.push_back(text_of(words)), ...);
        return *this;
    }
    Command& add_all(const std::vector<std::string>& words);
    Command& add_all(const std::vector<Path>& paths);

    template <class Word>
    static std::string text_of(const Word& word) {
        if constexpr (std::is_same_v<Word, Path>)
            return ks::text_of(word);
        else
            return std::string(word);
    }
};

struct RunOutput {
    // Standard output and error in the order written, as valid UTF-8; or why it did not start.
    std::string text;
    bool finished = true;  // false only when the time limit ended it
    int code = -1;         // the exit status; -1 when it did not exit by itself
    double secs = 0;

    bool ok() const { return finished && code == 0; }
};

using TimeLimit = std::optional<std::chrono::milliseconds>;

// Safe from several threads at once. The time limit ends the child and all that it started; the
// child also dies with this process.
RunOutput run_captured(const Command& command, TimeLimit limit = std::nullopt);

// The names of the variables in this process's environment.
std::vector<std::string> environment_names();

// The first executable regular file of that name in a folder of PATH. On Windows a name without an
// extension finds the name with one of the extensions of PATHEXT.
std::optional<std::string> find_in_path(std::string_view name);

// The ending of this system's program files: ".exe" on Windows, nothing elsewhere.
extern const std::string_view program_suffix;

// The system that this program runs on: "windows" or "linux".
extern const std::string_view system_name;

// The file of the running program.
Path own_program_path();

// The words that the program was started with, after its own name, in UTF-8. Windows hands `main`
// them in its code page for programs, which has no room for most letters.
std::vector<std::string> program_arguments(int argc, char** argv);

// The system's number for this process.
unsigned own_process_id();

}  // namespace ks
