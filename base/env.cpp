#include "base/env.h"

#include <cstdlib>

namespace ks::env {

std::optional<std::string> non_empty(const char* name) {
    std::optional<std::string> value = text(name);
    return value == "" ? std::nullopt : value;
}

std::optional<Path> path(const char* name) {
    return non_empty(name).transform([](const std::string& value) { return path_of(value); });
}

bool is_set(const char* name) { return text(name).has_value(); }

std::optional<std::int64_t> integer(const char* name, int base) {
    if (const std::optional<std::string> value = text(name))
        return std::strtoll(value->c_str(), nullptr, base);
    return std::nullopt;
}

std::optional<double> real(const char* name) {
    if (const std::optional<std::string> value = text(name))
        return std::strtod(value->c_str(), nullptr);
    return std::nullopt;
}

}  // namespace ks::env
