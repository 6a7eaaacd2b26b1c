// From the process's arguments to the one command that they name.
#pragma once

#include "cli/command.h"

namespace ks::cli {

// Takes the program number out of the arguments, which must then begin with a command word.
Result<Invocation> parse_invocation(util::Arguments arguments);

Outcome run(util::Arguments arguments);

}  // namespace ks::cli
