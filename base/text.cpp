/*
 * Basic text helpers for trimming, changing case, splitting, replacing and printing bytes. Those
 * that return a string_view point into the caller's text, which must outlive them, while those
 * that return a string make a copy. Case and white space are judged by ASCII alone, so the bytes
 * of other UTF-8 letters pass through unchanged.
 */
#include "base/text.h"

#include <algorithm>

namespace ks {
namespace {

constexpr std::string_view white_space = " \t\n\v\f\r";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view trim(std::string_view text) {
    // For text that is all white space the search finds nothing and `min` removes everything;
    // below, npos + 1 wraps to 0 and gives an empty view.
    text.remove_prefix(std::min(text.find_first_not_of(white_space), text.size()));
    return text.substr(0, text.find_last_not_of(white_space) + 1);
}

std::string to_lower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), lower);
    return result;
}

std::string to_upper(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), upper);
    return result;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, lower, lower);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    // An empty `from` would match at 0 forever, hence the test. Inserted text is not searched
    // again.
    for (std::size_t at; !from.empty() && (at = text.find(from)) != text.npos;) {
        result.append(text.substr(0, at)).append(to);
        text.remove_prefix(at + from.size());
    }
    return result.append(text);
}

// Gives at least one part, even for an empty text, so callers may use `front()` and `back()`
// directly. Neighbouring separators give empty parts.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at; (at = text.find(separator)) != text.npos; text.remove_prefix(at + 1))
        parts.push_back(text.substr(0, at));
    parts.push_back(text);
    return parts;
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    for (text = trim(text); !text.empty(); text = trim(text.substr(words.back().size())))
        words.push_back(text.substr(0, text.find_first_of(white_space)));
    return words;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines = split(text, '\n');
    // A final newline ends the last line and starts no new one: "a\n\n" gives "a" and an empty
    // line.
    if (lines.back().empty())
        lines.pop_back();
    for (std::string_view& line : lines) {
        if (line.ends_with('\r'))
            line.remove_suffix(1);
    }
    return lines;
}

std::string hex(ByteView bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string c_string_literal(std::string_view text) {
    std::string literal = "\"";
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        // The second of two question marks is escaped so that no trigraph can form.
        if (c == '"' || c == '\\' || (c == '?' && literal.back() == '?'))
            literal += {'\\', c};
        else if (byte < ' ' || byte > '~')
            literal += fmt::format("\\{:03o}", byte);  // a hex escape would swallow later digits
        else
            literal += c;
    }
    return literal + '"';
}

}  // namespace ks
