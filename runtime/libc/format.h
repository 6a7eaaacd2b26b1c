// The guest's printf and scanf formats: C99, with the console's 32-bit wide characters, its
// 128-bit long double and its form of %p.
#pragma once

#include <string>
#include <string_view>

#include "libc/va_cursor.h"

namespace ks::libc {

// The whole text. An unknown conversion is copied and takes no argument; an unfinished one is lost.
std::string guest_printf_format(std::string_view format, guest_va_cursor arguments);

// The number of assignments, or -1 when the input ends before the first.
int guest_scan(std::string_view input, std::string_view format, guest_va_cursor destinations);

// The letters that give the size of a conversion's argument.
struct LengthLetters {
    std::string_view letters;

    bool is_long() const { return letters.find_first_of("lqjzt") != std::string_view::npos; }
    bool is_long_double() const { return letters.contains('L'); }
    unsigned integer_bits() const {
        return is_long() ? 64 : letters.contains("hh") ? 8 : letters.contains('h') ? 16 : 32;
    }
};

}  // namespace ks::libc
