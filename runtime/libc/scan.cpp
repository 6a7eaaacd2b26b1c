/*
 * Reads input by a scanf format. The scanner takes one directive at a time off the front of the
 * format and matching characters off the front of the input, until a directive fails or the format
 * ends. The number parsers may advance the view they are given even when they fail, so they work
 * on a copy limited to the field width, and after success the input moves on by the distance the
 * copy has moved. Destinations come from the guest's cursor in the order in which values are
 * stored.
 */
#include <bitset>
#include <cstdlib>
#include <limits>

#include "base/take.h"
#include "base/text.h"
#include "libc/format.h"

namespace ks::libc {
namespace {

constexpr std::string_view white_space = " \t\n\v\f\r";
constexpr std::string_view hexadecimal_digits = "0123456789abcdefABCDEF";
constexpr std::string_view nan_letters =
    "0123456789_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The two failures are told apart because -1 is returned just for an end of input with nothing
// assigned.
enum class Outcome { matched, mismatch, end_of_input };

using ScanSet = std::bitset<256>;

struct Conversion {
    bool assigns = true;
    std::size_t width = 0;  // 0: none
    LengthLetters length;
    char letter = 0;  // 0 when the format ends first
};

// Takes what follows a percent sign.
Conversion take_conversion(std::string_view& format) {
    Conversion conversion{.assigns = !take_letter(format, '*')};
    conversion.width = parse_integer<std::size_t>(take_run(format, decimal_digits)).value_or(0);
    take_letter(format, 'm');
    conversion.length = {take_run(format, "hlLjzt")};
    if (!format.empty())
        conversion.letter = take(format, 1).front();
    return conversion;
}

// Takes what follows "%[". Nothing if the format ends before the set does.
std::optional<ScanSet> take_scan_set(std::string_view& format) {
    const bool negated = take_letter(format, '^');
    // The search starts at 1 because a bracket in first place is a member: "%[]a]" accepts ']' and
    // 'a'.
    std::string_view members = take(format, format.find(']', 1));
    if (!take_letter(format, ']'))
        return std::nullopt;
    ScanSet set;
    while (!members.empty()) {
        // A dash makes a range only between two characters; in "a-" it stands for itself.
        const bool is_range = members.size() >= 3 && members[1] == '-';
        const ByteView range = bytes_of(take(members, is_range ? 3 : 1));
        // The counter is wider than a byte, so a range up to 255 still ends the loop. A reversed
        // range such as "z-a" adds nothing.
        for (unsigned member = range.front(); member <= range.back(); ++member)
            set.set(member);
    }
    return negated ? ~set : set;
}

bool take_word(std::string_view& text, std::string_view word) {
    const bool present = equal_ignoring_case(text.substr(0, word.size()), word);
    take(text, present ? word.size() : 0);
    return present;
}

// Whether it was a minus.
bool take_sign(std::string_view& text) { return !take_letter(text, '+') && take_letter(text, '-'); }

// Only where a digit follows, for a real number also after a point.
bool take_hexadecimal_prefix(std::string_view& text, bool real) {
    // Looks ahead on a copy: in "0xg" the prefix stays, so that the 0 is read as the number and
    // the x is left.
    std::string_view rest = text;
    if (!take_word(rest, "0x"))
        return false;
    if (real)
        take_letter(rest, '.');
    return !take_run(rest, hexadecimal_digits).empty() && take_word(text, "0x");
}

std::optional<std::uint64_t> take_integer(std::string_view& text, char letter) {
    const bool negative = take_sign(text);
    int base = letter == 'd' || letter == 'u' ? 10 : letter == 'o' ? 8 : 16;
    // The test also strips an optional prefix for x and p. For i it settles the base: "0x1F" is
    // 31, "017" is 15 and "19" is 19.
    if (base == 16 && !take_hexadecimal_prefix(text, false) && letter == 'i')
        base = text.starts_with('0') ? 8 : 10;

    std::uint64_t value = 0;
    // from_chars takes no plus and no prefix, and no minus for an unsigned type, so these had to
    // go first. With no digits it moves nowhere, which the next test sees.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (take(text, end - text.data()).empty())
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<std::uint64_t>::max();
    // Negation wraps: "-5" gives 2^64 - 5, whose low 4 bytes are -5 as an int.
    return negative ? -value : value;
}

// Passes over a real number; false if there is none.
bool skip_real(std::string_view& text) {
    take_sign(text);
    // The longer word has to come first, or "infinity" would leave "inity" behind.
    if (take_word(text, "infinity") || take_word(text, "inf"))
        return true;
    if (take_word(text, "nan")) {
        // The bracketed part goes only if it closes: "nan(12" leaves "(12" in the text.
        if (std::string_view rest = text; take_letter(rest, '(')) {
            take_run(rest, nan_letters);
            if (take_letter(rest, ')'))
                text = rest;
        }
        return true;
    }

    const bool hexadecimal = take_hexadecimal_prefix(text, true);
    const std::string_view digits = hexadecimal ? hexadecimal_digits : decimal_digits;
    // Digits on both sides of the point count together, so "5." and ".5" are numbers and "." is
    // not.
    std::size_t digit_count = take_run(text, digits).size();
    if (take_letter(text, '.'))
        digit_count += take_run(text, digits).size();
    // An exponent without digits is left alone: "1e+" is read as 1 with "e+" remaining.
    if (std::string_view rest = text; take_word(rest, hexadecimal ? "p" : "e")) {
        take_sign(rest);
        if (!take_run(rest, decimal_digits).empty())
            text = rest;
    }
    return digit_count != 0;
}

class Scanner {
public:
    Scanner(std::string_view input, guest_va_cursor destinations)
        : input_(input), input_size_(input.size()), destinations_(destinations) {}

    int run(std::string_view format) {
        Outcome outcome = Outcome::matched;
        while (outcome == Outcome::matched && !format.empty())
            outcome = take_directive(format);
        return outcome == Outcome::end_of_input && assignments_ == 0 ? -1 : assignments_;
    }

private:
    Outcome take_directive(std::string_view& format) {
        if (!take_run(format, white_space).empty()) {
            take_run(input_, white_space);
            return Outcome::matched;
        }
        if (!take_letter(format, '%'))
            return expect(take(format, 1).front());
        if (take_letter(format, '%')) {
            take_run(input_, white_space);
            return expect('%');
        }
        // convert gets the format by reference since a set's members still follow the '[' in it.
        return convert(take_conversion(format), format);
    }

    Outcome expect(char letter) {
        if (input_.empty())
            return Outcome::end_of_input;
        return take_letter(input_, letter) ? Outcome::matched : Outcome::mismatch;
    }

    Outcome convert(const Conversion& conversion, std::string_view& format) {
        const char letter = conversion.letter;
        if (letter == 0)
            return Outcome::mismatch;
        // Handled before the test for empty input, so it works at the end of it, and it does not
        // count as an assignment.
        if (letter == 'n') {
            store_integer(conversion, input_size_ - input_.size());
            return Outcome::matched;
        }
        if (letter != '[' && letter != 'c')
            take_run(input_, white_space);
        if (input_.empty())
            return Outcome::end_of_input;

        const std::string_view field =
            input_.substr(0, conversion.width != 0 ? conversion.width : input_.size());
        Outcome outcome = Outcome::mismatch;
        if (letter == 'c')
            outcome = read_characters(conversion);
        else if (letter == 's')
            outcome = read_text(conversion, field.substr(0, field.find_first_of(white_space)));
        else if (letter == '[')
            outcome = read_members(conversion, field, take_scan_set(format));
        else if (std::string_view("diuoxXp").contains(letter))
            outcome = read_integer(conversion, field);
        else if (std::string_view("aAeEfFgG").contains(letter))
            outcome = read_real(conversion, field);
        assignments_ += outcome == Outcome::matched && conversion.assigns;
        return outcome;
    }

    Outcome read_characters(const Conversion& conversion) {
        // Without a width one character is read. No zero is added, and a short input is copied as
        // far as it goes before the end is reported.
        const std::size_t count = std::max<std::size_t>(conversion.width, 1);
        const std::string_view characters = take(input_, count);
        if (conversion.assigns)
            characters.copy(destinations_.next<char*>(), count);
        return characters.size() == count ? Outcome::matched : Outcome::end_of_input;
    }

    Outcome read_text(const Conversion& conversion, std::string_view text) {
        if (take(input_, text.size()).empty())
            return Outcome::mismatch;
        if (conversion.assigns)
            *std::ranges::copy(text, destinations_.next<char*>()).out = '\0';
        return Outcome::matched;
    }

    Outcome read_members(const Conversion& conversion, std::string_view field,
                         const std::optional<ScanSet>& set) {
        if (!set)
            return Outcome::end_of_input;
        // The unsigned parameter keeps bytes above 127 from becoming negative indices.
        const auto is_member = [&](std::uint8_t letter) { return set->test(letter); };
        return read_text(conversion, {field.begin(), std::ranges::find_if_not(field, is_member)});
    }

    Outcome read_integer(const Conversion& conversion, std::string_view field) {
        const std::optional<std::uint64_t> value = take_integer(field, conversion.letter);
        if (!value)
            return Outcome::mismatch;
        // After "42abc", field starts at "abc", so the distance is 2.
        take(input_, field.data() - input_.data());
        store_integer(conversion, *value);
        return Outcome::matched;
    }

    Outcome read_real(const Conversion& conversion, std::string_view field) {
        if (!skip_real(field))
            return Outcome::mismatch;
        // The copy ends in a zero where the field ends: "%3f" on "12345" converts 123 and not the
        // rest.
        const std::string number(take(input_, field.data() - input_.data()));
        if (!conversion.assigns)
            return Outcome::matched;
        void* const place = destinations_.next<void*>();
        if (conversion.length.is_long_double())
            store<__float128>(place, std::strtod(number.c_str(), nullptr));
        else if (conversion.length.is_long())
            store(place, std::strtod(number.c_str(), nullptr));
        else
            store(place, std::strtof(number.c_str(), nullptr));
        return Outcome::matched;
    }

    void store_integer(const Conversion& conversion, std::uint64_t value) {
        // Pointers and the L length store all 8 bytes, others 1, 2, 4 or 8 by their letters. A
        // suppressed conversion takes no destination.
        const bool whole = conversion.letter == 'p' || conversion.length.is_long_double();
        if (conversion.assigns)
            std::memcpy(destinations_.next<void*>(), &value,
                        whole ? sizeof value : conversion.length.integer_bits() / 8);
    }

    std::string_view input_;
    const std::size_t input_size_;
    guest_va_cursor destinations_;
    int assignments_ = 0;
};

}  // namespace

int guest_scan(std::string_view input, std::string_view format, guest_va_cursor destinations) {
    return Scanner(input, destinations).run(format);
}

}  // namespace ks::libc
