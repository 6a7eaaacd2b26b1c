#include "util/white_space.h"

#include "base/utf8.h"

namespace ks::util {
namespace {

bool is_white_space(char32_t c) {
    constexpr std::u32string_view singles =
        U"\t\n\v\f\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000";
    return singles.contains(c) || (c >= U'\u2000' && c <= U'\u200a');
}

}  // namespace

std::string with_plain_spaces(std::string_view text) {
    std::string plain;
    while (!text.empty()) {
        const char32_t c = take_code_point(text);
        append_utf8(plain, is_white_space(c) ? U' ' : c);
    }
    return plain;
}

std::string_view trim_white_space(std::string_view text) {
    std::string_view trimmed;
    while (!text.empty()) {
        const char* at = text.data();
        if (!is_white_space(take_code_point(text)))
            trimmed = {trimmed.empty() ? at : trimmed.data(), text.data()};
    }
    return trimmed;
}

}  // namespace ks::util
