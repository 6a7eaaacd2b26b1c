// The commands that read or make a single file.
#pragma once

#include "cli/command.h"

namespace ks::cli {

Outcome sha256_command(const Invocation& call);
Outcome nso2elf_command(const Invocation& call);
Outcome fake_nso_command(const Invocation& call);

}  // namespace ks::cli
