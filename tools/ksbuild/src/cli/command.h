// What every command of the tool is given, and what it answers.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "util/arguments.h"

namespace ks::cli {

struct Invocation {
    util::Arguments all;        // from the command word on, without "--program" and its number
    util::Arguments arguments;  // after the command word
    std::uint32_t program = 0;
};

// The process's exit status, or the message that ends it with status 1.
using Outcome = Result<int>;

constexpr int success = 0;

inline Failure usage() { return fail("usage: see tools/ksbuild/README.md"); }

}  // namespace ks::cli
