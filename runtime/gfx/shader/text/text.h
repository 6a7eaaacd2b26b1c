// GLSL text that grows by formatted pieces.
#pragma once

#include <fmt/core.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace ks::gfx::shader {

class Text {
public:
    // The format is checked at compile time. Braces meant for the GLSL must be doubled here and in
    // line, as {{ and }}.
    template <class... Args>
    void add(fmt::format_string<Args...> format, Args&&... args) {
        fmt::vformat_to(std::back_inserter(text_), format, fmt::make_format_args(args...));
    }

    template <class... Args>
    void line(fmt::format_string<Args...> format, Args&&... args) {
        add(format, std::forward<Args>(args)...);
        text_ += '\n';
    }

    // Does no formatting, so finished GLSL with single braces passes unchanged.
    void verbatim(std::string_view text) { text_ += text; }

    const std::string& str() const& { return text_; }
    // For a Text that is given up: moves the string out instead of lending it.
    std::string str() && { return std::move(text_); }

private:
    std::string text_;
};

// `text` if `condition` holds, else nothing.
constexpr std::string_view when(bool condition, std::string_view text) {
    return condition ? text : "";
}

inline std::string literal(std::uint32_t value) { return fmt::format("0x{:08x}u", value); }

// The position must be below 32, the width of the mask.
constexpr bool has_bit(std::uint32_t mask, unsigned position) {
    return (mask >> position & 1) != 0;
}

// The positions of the bits that are set, lowest first.
inline std::vector<unsigned> set_bits(std::uint32_t mask) {
    std::vector<unsigned> positions;
    // Clearing the lowest set bit each time, 0b1010 yields 1, then 0b1000 yields 3.
    for (; mask != 0; mask &= mask - 1)
        positions.push_back(std::countr_zero(mask));
    return positions;
}

}  // namespace ks::gfx::shader
