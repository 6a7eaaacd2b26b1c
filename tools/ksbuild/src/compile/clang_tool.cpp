/*
 * Builds the clang command that callers extend with arguments, its environment filtered by the
 * hook, and picks the default number of parallel compilers.
 */
#include "compile/clang_tool.h"

#include <algorithm>

#include "base/text.h"

namespace ks::compile {

void tool_env_vars(Command& command) {
    for (const std::string& name : environment_names()) {
        // The prefix is matched in any case, but the entry keeps the variable's own spelling.
        const std::string upper = to_upper(name);
        if (upper.starts_with("KS_") || upper.starts_with("VANTOR_") ||
            upper.starts_with("VANTORS_"))
            command.environment[name] = std::nullopt;
    }
}

Command ClangTool::command() const {
    Command command{.program = clang};
    if (hook)
        hook(command);
    return command;
}

unsigned default_jobs(unsigned processors) {
    // For example, 1 processor gives 1 job, 12 give 6, and 64 give 24.
    constexpr unsigned most = 24, without_a_count = 4;
    return processors == 0 ? without_a_count : std::clamp(processors / 2, 1u, most);
}

}  // namespace ks::compile
