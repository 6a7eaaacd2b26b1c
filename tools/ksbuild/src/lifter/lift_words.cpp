#include "lifter/lift_words.h"

#include <array>

#include "base/text.h"
#include "base/utf8.h"

namespace ks::lifter {
namespace {

bool is_white_space(char32_t c) {
    constexpr std::u32string_view singles =
        U"\t\n\v\f\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000";
    return singles.contains(c) || (c >= U'\u2000' && c <= U'\u200a');
}

std::string with_plain_spaces(std::string_view line) {
    std::string plain;
    while (!line.empty()) {
        const char32_t c = take_code_point(line);
        append_utf8(plain, is_white_space(c) ? U' ' : c);
    }
    return plain;
}

}  // namespace

LiftedWord lift_words(std::uint32_t word, Address address, Address start, Address end) {
    FunctionRange range{start, end};
    Translation text = translate(range, emit_call, word, address);
    return {text ? *std::move(text) : "UNIMPL " + text.error(), range.needs_dispatch};
}

Result<std::string> lift_words_line(std::string_view line) {
    const std::string plain = with_plain_spaces(line);
    const std::vector<std::string_view> pieces = split_words(plain);
    std::array<std::int64_t, 4> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto number = parse_integer<std::int64_t>(i < pieces.size() ? pieces[i] : "", 16);
        if (!number)
            return fail("not a word, an address, a start and an end in hexadecimal: {}", plain);
        numbers[i] = *number;
    }
    const auto [word, address, start, end] = numbers;
    const LiftedWord lifted = lift_words(static_cast<std::uint32_t>(word), address, start, end);
    return (lifted.needs_dispatch ? "BR " : "") + lifted.text;
}

}  // namespace ks::lifter
