// The person at the keyboard. Both are empty when the system does not know.
#pragma once

#include <string>

namespace ks::platform {

std::string user_name();

// The preferred interface language as the system names it: "pt-BR" on Windows, "pt_BR" from the
// environment on Linux.
std::string user_language();

}  // namespace ks::platform
