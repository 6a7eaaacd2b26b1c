// Small operations on text. Case and white space are ASCII's, whatever the locale.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace ks {

std::string_view trim(std::string_view text);
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
bool equal_ignoring_case(std::string_view a, std::string_view b);
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Every part between separators, the empty ones too.
std::vector<std::string_view> split(std::string_view text, char separator);

// The parts between runs of white space.
std::vector<std::string_view> split_words(std::string_view text);

// The lines without their "\n" or "\r\n"; a final line break starts no further line.
std::vector<std::string_view> split_lines(std::string_view text);

// Two lower-case digits a byte.
std::string hex(ByteView bytes);

// `text` as a C string literal, quotes included. Printable ASCII stays as it is, but for quotes,
// backslashes and what could be read as a trigraph.
std::string c_string_literal(std::string_view text);

// The whole of `text` as a number: one optional sign, digits, and no overflow.
template <std::integral T>
std::optional<T> parse_integer(std::string_view text, int base = 10) {
    if (text.starts_with('+') && !text.starts_with("+-"))
        text.remove_prefix(1);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace ks
