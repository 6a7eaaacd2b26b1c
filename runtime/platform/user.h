// The person at the keyboard. Both are empty when the system does not know.
#pragma once

#include <string>

namespace ks::platform {

std::string user_name();

// The preferred interface language, such as "pt_BR".
std::string user_language();

}  // namespace ks::platform
