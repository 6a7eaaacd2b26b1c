/*
 * Expands a guest printf format into a string. The main loop copies plain text, then splits off
 * one conversion and hands it on with the argument cursor, which the steps share by reference:
 * widths and precisions given by a star must be taken before the value they apply to. Integers,
 * finite reals and text go to the host's snprintf; pointers, infinities and NaNs are first spelled
 * out as text and then padded as a string.
 */
#include "libc/format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/take.h"
#include "base/text.h"
#include "base/utf8.h"

namespace ks::libc {
namespace {

struct Conversion {
    std::string flags;
    int width = 0;       // negative: padded on the right
    int precision = -1;  // negative: none
    LengthLetters length;
    char letter = 0;  // 0 when the format ends first
};

// Without a star or digits the result is 0: "%.f" asks for precision 0, while "%f" keeps the
// default of -1.
int take_number(std::string_view& format, guest_va_cursor& arguments) {
    if (take_letter(format, '*'))
        return arguments.next<int>();
    return parse_integer<int>(take_run(format, decimal_digits)).value_or(0);
}

// Takes what follows a percent sign.
Conversion take_conversion(std::string_view& format, guest_va_cursor& arguments) {
    Conversion conversion{.flags = std::string(take_run(format, " #+-0"))};
    conversion.width = take_number(format, arguments);
    if (take_letter(format, '.'))
        conversion.precision = take_number(format, arguments);
    conversion.length = {take_run(format, "hlLqjzt")};
    if (!format.empty()) {
        conversion.letter = format.front();
        format.remove_prefix(1);
    }
    return conversion;
}

// Has the host's library print one value, whose type `length` tells it.
template <class T>
void append_printed(std::string& out, const Conversion& conversion, T value,
                    const char* length = "") {
    // Width and precision go in through stars, so "%-5d" becomes "%-*.*lld" with 5 and -1; C
    // treats a negative precision as none given.
    const std::string format = "%" + conversion.flags + "*.*" + length + conversion.letter;
    const auto print = [&](char* to, std::size_t size) -> std::size_t {
        return std::max(0, std::snprintf(to, size, format.c_str(), conversion.width,
                                         conversion.precision, value));
    };
    char usual[128];
    const std::size_t size = print(usual, sizeof usual);
    // A size of 128 does not fit, as the terminating zero needs a byte too. The second print then
    // writes into the grown string, its zero falling on the string's own terminator.
    if (size < sizeof usual) {
        out.append(usual, size);
    } else {
        out.resize(out.size() + size);
        print(out.data() + out.size() - size, size + 1);
    }
}

// The argument comes as a full 64-bit word and is cut to the size the letters give: of 0x1FF,
// "%hhd" prints -1 and "%hhu" 255.
void append_integer(std::string& out, const Conversion& conversion, std::uint64_t word) {
    const unsigned width = conversion.length.integer_bits();
    if (conversion.letter == 'd' || conversion.letter == 'i')
        append_printed<long long>(out, conversion, sign_extend(word, width), "ll");
    else
        append_printed<unsigned long long>(out, conversion,
                                           width < 64 ? bits(word, 0, width) : word, "ll");
}

void append_string(std::string& out, const Conversion& conversion, const void* text) {
    if (text == nullptr || !conversion.length.is_long())
        return append_printed(out, conversion, text ? static_cast<const char*>(text) : "(null)");
    // The host prints bytes, so wide text becomes UTF-8 first; width and precision then count
    // bytes, not characters.
    std::string utf8;
    for (const char32_t code_point : std::u32string_view(static_cast<const char32_t*>(text)))
        append_utf8(utf8, code_point);
    append_printed(out, conversion, utf8.c_str());
}

void append_pointer(std::string& out, const Conversion& conversion, std::uint64_t address) {
    // Address 0x1234 gives 0x0000000000001234, null sixteen zeros without a prefix. The format's
    // precision is not passed on, as it would cut the text.
    const std::string text = fmt::format("{}{:016x}", address != 0 ? "0x" : "", address);
    append_printed(out, {.flags = conversion.flags, .width = conversion.width, .letter = 's'},
                   text.c_str());
}

// C prints an infinity or a NaN as "inf" or "nan" in the conversion's case, after the sign (a NaN's
// own too) or what the flags put in place of a plus, and pads it with blanks only. Not every host
// library keeps a NaN's sign (Windows's does not), so these are written here.
void append_not_finite(std::string& out, const Conversion& conversion, double value) {
    const bool upper = std::isupper(static_cast<unsigned char>(conversion.letter));
    std::string text = std::signbit(value)              ? "-"
                       : conversion.flags.contains('+') ? "+"
                       : conversion.flags.contains(' ') ? " "
                                                        : "";
    text += std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    // Dropping the 0 flag makes "%06f" print infinity as three blanks and "inf".
    const std::string flags = conversion.flags.contains('-') ? "-" : "";
    append_printed(out, {.flags = flags, .width = conversion.width, .letter = 's'}, text.c_str());
}

void append_real(std::string& out, const Conversion& conversion, double value) {
    if (std::isfinite(value))
        append_printed(out, conversion, value);
    else
        append_not_finite(out, conversion, value);
}

double take_real(const Conversion& conversion, guest_va_cursor& arguments) {
    // The argument has to be read as the 128-bit type the guest passed; the host then prints it as
    // a double.
    if (conversion.length.is_long_double())
        return static_cast<double>(arguments.next<__float128>());
    return arguments.next<double>();
}

void append_conversion(std::string& out, const Conversion& conversion, guest_va_cursor& arguments) {
    const char letter = conversion.letter;
    if (std::string_view("diuoxX").contains(letter)) {
        append_integer(out, conversion, arguments.next<std::uint64_t>());
    } else if (std::string_view("fFeEgGaA").contains(letter)) {
        append_real(out, conversion, take_real(conversion, arguments));
    } else if (letter == 'c') {
        append_printed(out, conversion, arguments.next<int>());
    } else if (letter == 's') {
        append_string(out, conversion, arguments.next<const void*>());
    } else if (letter == 'p') {
        append_pointer(out, conversion, arguments.next<std::uint64_t>());
    } else if (letter == 'n') {
        // Takes the length so far; "%n" stores its low 4 bytes, "%hhn" 1, and a null place stores
        // nothing but still uses up its argument.
        const std::uint64_t count = out.size();
        if (void* const place = arguments.next<void*>())
            std::memcpy(place, &count, conversion.length.integer_bits() / 8);
    } else if (letter == '%') {
        out += '%';
    } else if (letter != 0) {
        // Flags, width and length are dropped: "%5y" comes out as "%y".
        out += {'%', letter};
    }
}

}  // namespace

std::string guest_printf_format(std::string_view format, guest_va_cursor arguments) {
    std::string out;
    while (!format.empty()) {
        const std::string_view plain = format.substr(0, format.find('%'));
        out += plain;
        format.remove_prefix(plain.size());
        // What is left is empty or starts with a percent sign, so each round shortens it and the
        // loop ends.
        if (take_letter(format, '%'))
            append_conversion(out, take_conversion(format, arguments), arguments);
    }
    return out;
}

}  // namespace ks::libc
