// The clang runs that the host's build and the game library's link have in common.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compile/clang_tool.h"

namespace ks::link {

using compile::ClangTool;
using Words = std::vector<std::string>;

// Clang for the tool's target, ready for its arguments.
Command clang_command(const ClangTool& tool);

struct SourceFile {
    Path source, object;
    Words language_flags;  // after those that all sources share
};

// Compiles all sources in parallel, then says how it went, under `title`, and quotes each failure.
// Returns whether all compiled. The objects' folder must exist.
bool compile_sources(const ClangTool& tool, const std::vector<SourceFile>& sources,
                     const Words& flags, std::string_view title, const util::LineSink& say);

// The file that clang names when asked `question`, if that is the absolute path of one.
std::optional<std::string> ask_for_file(const ClangTool& tool, const Words& question);

// Hands `files` to clang through a response file, for lists too long for a command line (Windows
// takes 32,767 characters): writes them into `file`, one a line, and returns the word that names
// it.
Result<std::string> write_response_file(const Path& file, const std::vector<Path>& files);

// The library of the compiler's own helper functions.
std::optional<std::string> compiler_rt_lib(const ClangTool& tool);

// The base flags of the C that is linked into the game library beside the lifted code.
Words table_flags(util::Target target);

// In place of the system's headers, the few that generated C may use.
Words freestanding_flags(const Path& repo, util::Target target);

// How a macOS library is told the name that its users find it by.
Words install_name_args(std::string_view library);

}  // namespace ks::link
