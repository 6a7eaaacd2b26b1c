// Values spelled byte for byte as Python spells them; generated files depend on the exact text.
#pragma once

#include <string>
#include <string_view>

namespace ks::util {

// Each byte as the character of that code point.
std::string latin1_string(std::string_view bytes);

// As json.dumps: a string literal in ASCII only.
std::string json_quote(std::string_view text);

// As repr: the shortest text that reads back as the same double.
std::string float_text(double value);

}  // namespace ks::util
