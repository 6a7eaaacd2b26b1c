// How the tool starts clang, for the lifted C and for everything else that it builds.
#pragma once

#include <string>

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

// How many compilers run at once unless the user says otherwise: half the processors, 1 to 24.
unsigned default_jobs();

}  // namespace ks::compile
