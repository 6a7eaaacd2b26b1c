// The C library's wide strings, whose characters have 32 bits, and its 64-bit number reader.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "services/app/handlers.h"

namespace ks::app {
namespace {

std::size_t wide_length(const char32_t* text) { return std::u32string_view(text).size(); }

char32_t* wide_copy(char32_t* to, const char32_t* from) {
    // One more than the length, so that the terminating zero is copied as well.
    std::copy_n(from, wide_length(from) + 1, to);
    return to;
}

int wide_compare(const char32_t* a, const char32_t* b) {
    // The comparison may give any negative or positive number; the clamp narrows it to -1, 0 or 1.
    return std::clamp(std::u32string_view(a).compare(b), -1, 1);
}

std::int64_t read_integer(const char* text, char** end, int base) {
    // The long long reader serves strtol too, because long has only 32 bits on some hosts, such as
    // Windows.
    return std::strtoll(text, end, base);
}

constexpr host_handler_entry handlers[] = {
    {"wcslen", handler<wide_length>},   {"wcscpy", handler<wide_copy>},
    {"wcscmp", handler<wide_compare>},  {"strtol", handler<read_integer>},
    {"strtoll", handler<read_integer>},
};

}  // namespace

core::HandlerTable c_text_handlers() { return handlers; }

}  // namespace ks::app
