// Unicode's white space, for the formats whose words it separates.
#pragma once

#include <string>
#include <string_view>

namespace ks::util {

// `text` as valid UTF-8, with a blank in place of each character that is white space.
std::string with_plain_spaces(std::string_view text);

// `text` without the white space at its ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace ks::util
