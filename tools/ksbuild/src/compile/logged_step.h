// A step of the setup whose lines go to a log file and reach the user only when it fails.
#pragma once

#include <functional>
#include <string>

#include "base/files.h"
#include "base/setup_steps.h"
#include "util/hooks.h"

namespace ks::compile {

using ks::step_time;

// Runs `work` with a sink that writes `name`.log in `log_folder`. Its error becomes one that names
// the log and quotes its end.
Result<> run_logged_step(std::string_view name, const Path& log_folder,
                         const std::function<Result<>(const util::LineSink& log)>& work);

}  // namespace ks::compile
