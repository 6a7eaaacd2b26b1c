// `check-freestanding`: lifted C must compile to the same bytes with the few headers of
// runtime/freestanding, which every player's build uses, as with the system's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compile/clang_tool.h"
#include "util/arguments.h"

namespace ks::freestanding_check {

struct Options {
    Path repo;
    compile::ClangTool tool;
    std::uint64_t words = 60000;
    std::uint64_t seed = 1;
    std::uint64_t jobs = compile::default_jobs();
    std::optional<Path> gen;     // C files to take in place of random instructions
    std::optional<Path> tables;  // generated tables to check as well
};

// Reads the arguments after the command word.
Result<Options> parse(const util::Arguments& arguments);

struct Difference {
    std::string name, message;
};

// The files whose two objects differ, or that did not compile.
Result<std::vector<Difference>> check(const Options& options, const util::LineSink& say);

// The lifted functions that a text calls, in the order of the calls.
std::vector<std::string_view> called_names(std::string_view text);

}  // namespace ks::freestanding_check
