// How the tool starts clang, for the lifted C and for everything else that it builds.
#pragma once

#include <string>
#include <thread>

#include "base/process.h"
#include "util/hooks.h"
#include "util/target.h"

namespace ks::compile {

// Keeps the switches of the tool and of the game (KS_, VANTOR_, VANTORS_) from a child process.
void tool_env_vars(Command& command);

struct ClangTool {
    std::string clang;
    util::Target target = util::Target::linux;
    util::EnvHook hook = tool_env_vars;  // may be empty; called from several threads at once

    // Clang without arguments, the hook applied.
    Command command() const;
};

// How many compilers run at once unless the user says otherwise: half the processors, 1 to 24, or 4
// when the system does not say how many it has (0).
unsigned default_jobs(unsigned processors = std::thread::hardware_concurrency());

}  // namespace ks::compile
