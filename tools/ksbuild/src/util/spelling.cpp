#include "util/spelling.h"

#include <fmt/core.h>

#include <cmath>
#include <cstdint>

#include "base/utf8.h"

namespace ks::util {

std::string latin1_string(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes)
        append_utf8(text, static_cast<std::uint8_t>(byte));
    return text;
}

std::string json_quote(std::string_view text) {
    constexpr std::u32string_view escaped = U"\b\t\n\f\r\"\\";
    constexpr std::string_view escape_letters = "btnfr\"\\";
    constexpr std::uint32_t high_surrogates = 0xD800, low_surrogates = 0xDC00;

    std::string literal = "\"";
    while (!text.empty()) {
        const std::uint32_t c = take_code_point(text);
        if (const std::size_t escape = escaped.find(c); escape != escaped.npos) {
            literal += {'\\', escape_letters[escape]};
        } else if (c >= ' ' && c <= '~') {
            literal += static_cast<char>(c);
        } else if (c <= 0xFFFF) {
            literal += fmt::format("\\u{:04x}", c);
        } else {
            literal += fmt::format("\\u{:04x}\\u{:04x}", high_surrogates + ((c - 0x10000) >> 10),
                                   low_surrogates + (c & 0x3FF));
        }
    }
    return literal + '"';
}

std::string float_text(double value) {
    if (std::isnan(value))
        return "nan";
    // fmt chooses the digits and the exponent form as Python does, but writes 31.0 as "31".
    const std::string text = fmt::format("{}", value);
    return text.find_first_not_of("-0123456789") == text.npos ? text + ".0" : text;
}

}  // namespace ks::util
