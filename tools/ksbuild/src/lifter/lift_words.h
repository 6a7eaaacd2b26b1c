// The translator on its own, without an image, for the `lift-words` command and the checks.
#pragma once

#include <string>
#include <string_view>

#include "lifter/translate/translate.h"

namespace ks::lifter {

struct LiftedWord {
    std::string text;  // the C, or "UNIMPL " and the class
    bool needs_dispatch;
};

// One instruction as it would stand in a function that spans `start` to `end`.
LiftedWord lift_words(std::uint32_t word, Address address, Address start, Address end);

// The command's answer to a line that begins with those four numbers in hexadecimal.
Result<std::string> lift_words_line(std::string_view line);

}  // namespace ks::lifter
