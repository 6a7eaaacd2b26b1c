// Compiling one lifted file under a time limit. A few huge functions can keep the optimiser busy
// for hours, so each further attempt leaves more of them unoptimised.
#pragma once

#include <string>

#include "compile/settings.h"

namespace ks::compile {

struct CompileOutcome {
    RunOutput run;     // of the last attempt, with the seconds of all
    std::string note;  // what was left unoptimised; usually empty
};

CompileOutcome compile_with_fallback(const CompileSettings& settings, const std::string& name);

}  // namespace ks::compile
