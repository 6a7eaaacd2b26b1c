/*
 * Reads a frame range from text: "3,9" gives 3 to 9, "7" gives 7 to 7, and a part that fails to
 * parse gives nothing.
 */
#include "gfx/vulkan/coherence/draw_log.h"

#include <charconv>

namespace ks::gfx::vk {

std::optional<DrawLogFrames> DrawLogFrames::parse(std::string_view text) {
    const auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
        std::int64_t value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The end check refuses trailing characters such as "12x"; empty text fails too.
        if (error != std::errc{} || end != digits.data() + digits.size())
            return std::nullopt;
        return value;
    };
    const std::size_t comma = text.find(',');
    const auto first = number(text.substr(0, comma));
    const auto last = comma == std::string_view::npos ? first : number(text.substr(comma + 1));
    if (!first || !last)
        return std::nullopt;
    return DrawLogFrames{*first, *last};
}

}  // namespace ks::gfx::vk
