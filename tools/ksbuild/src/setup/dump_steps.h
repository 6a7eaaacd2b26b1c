// The steps that take the game's files from the dump to a patched main.elf. Each also drops from
// the state the later steps that it has made stale.
#pragma once

#include "setup/context.h"
#include "setup/dump.h"

namespace ks::setup {

// The dump's files, wherever a move has left them.
Result<DumpFiles> dump_files(const Context& context, const State& state);

Result<> verify_step(const Context& context, State& state, const util::LineSink& log);
Result<> convert_step(const Context& context, State& state, const util::LineSink& log);
Result<> mods_step(const Context& context, State& state, const util::LineSink& log);

}  // namespace ks::setup
