#include "lifter/lift_words.h"

#include <array>

#include "base/text.h"
#include "util/white_space.h"

namespace ks::lifter {

LiftedWord lift_words(std::uint32_t word, Address address, Address start, Address end) {
    FunctionRange range{start, end};
    Translation text = translate(range, emit_call, word, address);
    return {text ? *std::move(text) : "UNIMPL " + text.error(), range.needs_dispatch};
}

Result<std::string> lift_words_line(std::string_view line) {
    const std::string plain = util::with_plain_spaces(line);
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
