// The compile step: every C file that the lifter wrote becomes an object, in parallel, and only
// when its inputs have changed since the last run.
#pragma once

#include <chrono>
#include <cstdint>

#include "compile/clang_tool.h"

namespace ks::compile {

struct Options {
    std::uint32_t program = 0;
    unsigned jobs = default_jobs();                                    // 0 behaves as 1
    std::chrono::milliseconds time_limit = std::chrono::seconds(900);  // of one optimised attempt
    bool register_locals = true;  // see compile/locals/register_locals.h
};

// Compiles the program's build/gen_eh into its build/obj. The image that the lift read, when it is
// there, bounds computed jumps (compile/locals/bounded_dispatch.h).
Result<> run(const Path& repo, const ClangTool& tool, const Options& options,
             const util::LineSink& say);

}  // namespace ks::compile
