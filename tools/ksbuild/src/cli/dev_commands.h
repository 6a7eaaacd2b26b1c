// The commands for those who work on Kestrel. Setup runs none of them.
#pragma once

#include "cli/command.h"

namespace ks::cli {

Outcome smoke_command(const Invocation& call);
Outcome check_freestanding_command(const Invocation& call);
Outcome lprof_command(const Invocation& call);
Outcome fps_census_command(const Invocation& call);

}  // namespace ks::cli
