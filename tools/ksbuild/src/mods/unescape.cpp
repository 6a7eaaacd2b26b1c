/*
 * Expands the escapes of a string literal into bytes, in three steps that can each fail. The
 * characters are first encoded as Latin-1, Decoder then walks those bytes and builds code points,
 * and these are encoded as Latin-1 again. The errors are worded as Python words them.
 */
#include "mods/unescape.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "util/py.h"

namespace ks::pchtxt {
namespace {

constexpr char32_t last_latin1 = 0xFF, last_code_point = 0x10FFFF;

struct HexEscape {
    char letter;
    std::size_t digits;
};
constexpr HexEscape hex_escapes[] = {{'x', 2}, {'u', 4}, {'U', 8}};

// Python names one character that cannot be encoded, or the range of a run of them.
Result<Bytes> encode_latin1(const std::u32string& text) {
    const auto fits = [](char32_t c) { return c <= last_latin1; };
    const auto first = std::ranges::find_if_not(text, fits);
    // Everything is at most 0xFF here, so narrowing to bytes loses nothing.
    if (first == text.end())
        return Bytes(text.begin(), text.end());
    const auto from = first - text.begin();
    // The last index of the run, inclusive. In "ab" and two characters U+0100, `from` is 2 and
    // `to` is 3.
    const auto to = std::find_if(first, text.end(), fits) - text.begin() - 1;
    const std::string what =
        from == to ? fmt::format("character '{}' in position {}", py::escape_of(*first), from)
                   : fmt::format("characters in position {}-{}", from, to);
    return fail("'latin-1' codec can't encode {}: ordinal not in range(256)", what);
}

class Decoder {
public:
    explicit Decoder(std::string_view input) : input_(input) {}

    Result<std::u32string> decode() {
        while (at_ < input_.size()) {
            // Keeps the place of the backslash, from which error() counts.
            start_ = at_;
            if (const char c = input_[at_++]; c == '\\')
                KS_TRY(escape());
            else
                output_ += static_cast<std::uint8_t>(c);
        }
        return output_;
    }

private:
    Result<> escape() {
        // Paired by index: the letter at position 6, n, stands for the newline at position 6.
        constexpr std::string_view letters = "\\'\"abfnrtv", meanings = "\\'\"\a\b\f\n\r\t\v";
        if (at_ == input_.size())
            return error("\\ at end of string");
        // Tried first, as it consumes nothing when no digit follows. \101 gives 65; \777 gives
        // 511, which only the final encoding refuses.
        if (const std::string_view octal = take_digits("01234567", 3); !octal.empty()) {
            output_ += *parse_integer<std::uint32_t>(octal, 8);
            return {};
        }

        const char letter = input_[at_++];
        if (const auto row = std::ranges::find(hex_escapes, letter, &HexEscape::letter);
            row != std::end(hex_escapes))
            return hex_escape(*row);
        if (letter == 'N')
            return error("malformed \\N character escape");
        // An unknown escape keeps its backslash, so \q stays two characters. A backslash before a
        // newline yields nothing.
        if (letters.contains(letter))
            output_ += meanings[letters.find(letter)];
        else if (letter != '\n')
            output_ += {U'\\', static_cast<std::uint8_t>(letter)};
        return {};
    }

    Result<> hex_escape(HexEscape form) {
        const std::string_view digits = take_digits("0123456789abcdefABCDEF", form.digits);
        // The digits found are already consumed, so the error covers them: \x4 at the start
        // reports bytes 0-2.
        if (digits.size() < form.digits)
            return error(
                fmt::format("truncated \\{}{} escape", form.letter, std::string(form.digits, 'X')));
        // At most eight digits, so the value fits in 32 bits.
        const char32_t value = *parse_integer<std::uint32_t>(digits, 16);
        if (value > last_code_point)
            return error("illegal Unicode character");
        output_ += value;
        return {};
    }

    // Takes no more than `most`, so \x414 is the character 0x41 and then a plain 4. The run may be
    // empty.
    std::string_view take_digits(std::string_view digits, std::size_t most) {
        std::string_view run = input_.substr(at_, most);
        run = run.substr(0, run.find_first_not_of(digits));
        at_ += run.size();
        return run;
    }

    Failure error(std::string_view reason) const {
        // Only the backslash, 0x5c, was consumed; otherwise the range runs to the last byte read.
        const std::string where = at_ == start_ + 1
                                      ? fmt::format("byte 0x5c in position {}", start_)
                                      : fmt::format("bytes in position {}-{}", start_, at_ - 1);
        return fail("'unicodeescape' codec can't decode {}: {}", where, reason);
    }

    std::string_view input_;
    std::size_t at_ = 0, start_ = 0;  // the next byte, and the first of the current escape
    std::u32string output_;
};

}  // namespace

Result<Bytes> unescape(std::string_view literal) {
    std::u32string characters;
    while (!literal.empty())
        characters += take_code_point(literal);
    const Bytes bytes = KS_TRY(encode_latin1(characters));
    return encode_latin1(KS_TRY(Decoder(ByteView(bytes).text()).decode()));
}

}  // namespace ks::pchtxt
