// The environment as the C library keeps it.
#include <cstdlib>

#include "base/env.h"

namespace ks::env {

std::optional<std::string> text(const char* name) {
    if (const char* value = std::getenv(name))
        return value;
    return std::nullopt;
}

void set(const char* name, const std::string& value, bool overwrite) {
    ::setenv(name, value.c_str(), overwrite ? 1 : 0);
}

void unset(const char* name) { ::unsetenv(name); }

}  // namespace ks::env
