#include "base/env.h"

#include <cstdlib>

namespace ks::env {

std::optional<std::string> text(const char* name) {
    if (const char* value = std::getenv(name))
        return value;
    return std::nullopt;
}

std::optional<std::string> non_empty(const char* name) {
    std::optional<std::string> value = text(name);
    return value == "" ? std::nullopt : value;
}

bool is_set(const char* name) { return std::getenv(name) != nullptr; }

std::optional<std::int64_t> integer(const char* name, int base) {
    if (const char* value = std::getenv(name))
        return std::strtoll(value, nullptr, base);
    return std::nullopt;
}

std::optional<double> real(const char* name) {
    if (const char* value = std::getenv(name))
        return std::strtod(value, nullptr);
    return std::nullopt;
}

}  // namespace ks::env
