// The steps that prove the toolchain, turn main.elf into the game library, and try the result.
#pragma once

#include "setup/context.h"

namespace ks::setup {

Result<> deps_step(const Context& context, const util::LineSink& log);
Result<> tables_step(const Context& context, const util::LineSink& log);
Result<> lift_step(const Context& context, const util::LineSink& log);
Result<> compile_step(const Context& context, const util::LineSink& log);
Result<> check_step(const Context& context, const util::LineSink& log);

}  // namespace ks::setup
