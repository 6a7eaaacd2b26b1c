// The flags that lifted C is compiled with, and what they take from this PC's processor.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "util/hooks.h"
#include "util/target.h"

namespace ks::target {

// The x86-64 micro-architecture level, 1 to 3, of the processor that runs the tool.
unsigned host_level();

// The processor that code is compiled for.
struct Processor {
    unsigned level = 1;
    bool fma = false;

    // This PC's, as far as KS_CPU_LEVEL and KSBUILD_NO_FMA allow.
    static Processor current();
};

// The "-march" flag, if the target and the level have one.
std::vector<std::string> level_flags(util::Target target,
                                     const Processor& processor = Processor::current());

}  // namespace ks::target

namespace ks::compile {

// The flags that depend on the target alone.
std::vector<std::string> lifted_flags(util::Target target);

struct IncludeFolders {
    Path freestanding, runtime, gen;
};

// The folders of the C library's stand-ins: the one of the target's binary interface, named after
// the target, comes before the headers that every system shares.
std::vector<Path> freestanding_folders(const Path& freestanding, util::Target target);

// In place of the system's headers, the stand-ins in those folders.
std::vector<std::string> freestanding_include_flags(const Path& freestanding, util::Target target);

// Every flag of a compile run, but for the optimisation level and the files.
std::vector<std::string> run_flags(
    util::Target target, const IncludeFolders& folders, const util::LineSink& say,
    const target::Processor& processor = target::Processor::current());

}  // namespace ks::compile
