// An ending as ending_of has it, of a copy of this process under a debugger that continues every
// trap's exception where it stops, as a developer would go on from there.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/runtime/support/guest.h"

namespace ks::test {

struct DebuggedEnding {
    Ending ending;
    std::vector<std::uint32_t> stops;  // the exception codes of the traps the debugger stopped at
};

DebuggedEnding ending_under_debugger(const std::function<void()>& action);

}  // namespace ks::test
