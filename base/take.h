// For parsers that eat a text from its front. Each of these removes what it returns.
#pragma once

#include <string_view>

namespace ks {

constexpr std::string_view decimal_digits = "0123456789";

// At most `count` characters.
constexpr std::string_view take(std::string_view& text, std::size_t count) {
    const std::string_view front = text.substr(0, count);
    text.remove_prefix(front.size());
    return front;
}

// The longest run of the given letters, which may be empty.
constexpr std::string_view take_run(std::string_view& text, std::string_view letters) {
    return take(text, text.find_first_not_of(letters));
}

// Whether the text began with that letter.
constexpr bool take_letter(std::string_view& text, char letter) {
    return !take(text, text.starts_with(letter)).empty();
}

}  // namespace ks
