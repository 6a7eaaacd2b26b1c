// Texts read and written as Python does, which the formats of patch files and reports rely on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace ks::py {

std::string repr_str(std::string_view text);
std::string repr_bytes(ByteView bytes);

// One character as a \x, \u or \U escape.
std::string escape_of(char32_t character);

// As str.splitlines, with all of its line breaks.
std::vector<std::string_view> splitlines(std::string_view text);

// As int(text, 0), within 128 bits.
std::optional<__int128> parse_int(std::string_view text);

// As "%.{precision}g" % value.
std::string format_g(double value, int precision);

}  // namespace ks::py
