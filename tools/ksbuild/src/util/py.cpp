#include "util/py.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "base/utf8.h"
#include "util/spelling.h"

namespace ks::py {
namespace {

// Spaces, format characters and private-use areas: the C library prints them, Python does not.
constexpr std::pair<char32_t, char32_t> invisible[] = {
    {0xA0, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
    {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x206F},   {0x3000, 0x3000},   {0xE000, 0xF8FF},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool is_printable_ascii(char32_t c) { return c >= ' ' && c <= '~'; }

bool is_printable(char32_t c) {
    if (c <= 0xA0)
        return is_printable_ascii(c);
    const auto holds_it = [c](auto range) { return c >= range.first && c <= range.second; };
    return std::ranges::none_of(invisible, holds_it) && system_counts_printable(c);
}

std::string quoted(std::string_view text, bool (*stays)(char32_t)) {
    constexpr std::u32string_view escaped = U"\\\t\n\r";
    constexpr std::string_view escape_letters = "\\tnr";
    const char quote = text.contains('\'') && !text.contains('"') ? '"' : '\'';

    std::string result(1, quote);
    while (!text.empty()) {
        const char32_t c = take_code_point(text);
        if (const std::size_t escape = escaped.find(c); escape != escaped.npos)
            result += {'\\', escape_letters[escape]};
        else if (c == static_cast<char32_t>(quote))
            result += {'\\', quote};
        else if (stays(c))
            append_utf8(result, c);
        else
            result += escape_of(c);
    }
    return result + quote;
}

// Removes "0x", "0o" or "0b" and returns the base.
int take_base(std::string_view& text) {
    constexpr std::pair<std::string_view, int> prefixes[] = {{"0x", 16}, {"0o", 8}, {"0b", 2}};
    for (const auto& [prefix, base] : prefixes) {
        if (equal_ignoring_case(text.substr(0, 2), prefix)) {
            text.remove_prefix(text.substr(2).starts_with('_') ? 3 : 2);
            return base;
        }
    }
    return 10;
}

}  // namespace

std::string escape_of(char32_t character) {
    const std::uint32_t value = character;
    if (value <= 0xFF)
        return fmt::format("\\x{:02x}", value);
    return value <= 0xFFFF ? fmt::format("\\u{:04x}", value) : fmt::format("\\U{:08x}", value);
}

std::string repr_str(std::string_view text) { return quoted(text, is_printable); }

std::string repr_bytes(ByteView bytes) {
    return 'b' + quoted(util::latin1_string(bytes.text()), is_printable_ascii);
}

std::vector<std::string_view> splitlines(std::string_view text) {
    constexpr std::u32string_view breaks = U"\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029";
    std::vector<std::string_view> lines;
    const char* start = text.data();
    while (!text.empty()) {
        const char* const end = text.data();
        const char32_t c = take_code_point(text);
        if (!breaks.contains(c))
            continue;
        if (c == '\r' && text.starts_with('\n'))
            text.remove_prefix(1);
        lines.emplace_back(std::exchange(start, text.data()), end);
    }
    if (start != text.data())
        lines.emplace_back(start, text.data());
    return lines;
}

std::optional<__int128> parse_int(std::string_view text) {
    text = trim(text);
    const int sign = text.starts_with('-') ? -1 : 1;
    if (text.starts_with('-') || text.starts_with('+'))
        text.remove_prefix(1);
    const int base = take_base(text);
    if (text.empty() || text.starts_with('_') || text.ends_with('_') || text.contains("__"))
        return std::nullopt;

    __int128 value = 0;
    for (const char c : replace_all(text, "_", "")) {
        const auto digit = parse_integer<int>({&c, 1}, base);
        if (!digit || __builtin_mul_overflow(value, base, &value) ||
            __builtin_add_overflow(value, sign * *digit, &value))
            return std::nullopt;
    }
    if (base == 10 && text.starts_with('0') && value != 0)
        return std::nullopt;
    return value;
}

std::string format_g(double value, int precision) {
    return std::isnan(value) ? "nan" : fmt::format("{:.{}g}", value, std::max(precision, 1));
}

}  // namespace ks::py
