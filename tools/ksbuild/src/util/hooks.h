// What a long operation takes from its caller, who may be the command line or a setup step.
#pragma once

#include <functional>
#include <string_view>

#include "base/process.h"

namespace ks::util {

// Receives a report one line at a time, without the line break, from one thread at a time.
using LineSink = std::function<void(std::string_view line)>;

// Adjusts the environment of a child process before it starts.
using EnvHook = std::function<void(Command& command)>;

}  // namespace ks::util
