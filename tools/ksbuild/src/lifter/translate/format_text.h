// Formatting of the generated text. The formats are compiled, and the result is built in a buffer
// on the stack and allocated once; formatting into a string directly makes it grow many times.
#pragma once

#include <fmt/compile.h>

#include <string>

namespace ks::lifter {

template <class Format, class... Args>
std::string format_text(const Format& format, const Args&... args) {
    fmt::memory_buffer buffer;
    fmt::format_to(fmt::appender(buffer), format, args...);
    return fmt::to_string(buffer);
}

}  // namespace ks::lifter
