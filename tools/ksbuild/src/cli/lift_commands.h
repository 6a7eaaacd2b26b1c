// The commands that run the lifter.
#pragma once

#include "cli/command.h"

namespace ks::cli {

Outcome lift_command(const Invocation& call);
Outcome lift_words_command(const Invocation& call);

}  // namespace ks::cli
