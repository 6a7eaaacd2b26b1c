// The launcher's release version, such as "v0.4.0": the project's version, set in one place.
#pragma once

#include <string_view>

namespace ks::launcher {

std::string_view own_version();

}  // namespace ks::launcher
