// The compile step: every C file that the lifter wrote becomes an object, in parallel, and only
// when its inputs have changed since the last run.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "compile/clang_tool.h"

namespace ks::compile {

struct Options {
    std::uint32_t program = 0;
    unsigned jobs = default_jobs();                                    // 0 behaves as 1
    std::chrono::milliseconds time_limit = std::chrono::seconds(900);  // of one optimised attempt
    bool register_locals = true;  // see compile/locals/register_locals.h
    std::optional<Path> image;    // that the lift read; see compile/locals/bounded_dispatch.h
};

// Compiles the program's build/gen_eh into its build/obj.
Result<> run(const Path& repo, const ClangTool& tool, const Options& options,
             const util::LineSink& say);

}  // namespace ks::compile
