// The system that the game library is built for.
#pragma once

#include <string_view>

#include "base/result.h"
#include "util/arguments.h"

// GNU dialects of the language predefine this name.
#undef linux

namespace ks::util {

enum class Target { linux, windows, macos };

std::string_view target_name(Target target);

// The value of "--target"; linux without the option.
Result<Target> parse_target(const Arguments& arguments);

// The system that the tool runs on, which its setup builds for.
Target own_target();

}  // namespace ks::util
