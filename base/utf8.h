// UTF-8: reading text that may be damaged, and writing code points.
#pragma once

#include <string>
#include <string_view>

namespace ks {

constexpr char32_t replacement_character = 0xFFFD;

// Removes the first character from `text`, which must not be empty. An invalid sequence gives
// U+FFFD and is removed up to the byte that makes it invalid, as Unicode recommends.
char32_t take_code_point(std::string_view& text);

void append_utf8(std::string& out, char32_t code_point);

// Whether the system's own character tables count the code point as printable; true where it has
// no tables.
bool system_counts_printable(char32_t code_point);

// `bytes` with U+FFFD in place of every invalid sequence.
std::string to_valid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

std::string_view without_byte_order_mark(std::string_view text);

}  // namespace ks
