// `ksbuild setup`: from a dump to a playable game in nine steps, each run only when it has to be.
// The launcher reads the step lines on standard output.
#pragma once

#include <cstdint>

#include "util/arguments.h"

namespace ks::setup {

// Takes the arguments after the command word. Returns the exit status: 0, 1 after a failed step,
// 2 for a bad option.
int run(const util::Arguments& arguments, std::uint32_t program);

}  // namespace ks::setup
