// The words of controllers.ini, in which case does not count.
#pragma once

#include <algorithm>
#include <span>

#include "base/text.h"

namespace ks::input {

inline std::optional<std::size_t> find_name(std::span<const std::string_view> names,
                                            std::string_view word) {
    const auto found = std::ranges::find_if(
        names, [word](std::string_view name) { return equal_ignoring_case(name, word); });
    return found != names.end() ? std::optional<std::size_t>(found - names.begin()) : std::nullopt;
}

inline bool is_one_of(std::string_view word, std::initializer_list<std::string_view> names) {
    return find_name(names, word).has_value();
}

// Removes `prefix`, if `text` begins with it.
inline bool take_prefix(std::string_view& text, std::string_view prefix) {
    if (!equal_ignoring_case(text.substr(0, prefix.size()), prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

}  // namespace ks::input
