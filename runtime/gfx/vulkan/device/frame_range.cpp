/*
 * Parses a frame range strictly: the text is split at its first comma, and each part must be a
 * whole decimal number.
 */
#include "gfx/vulkan/device/frame_range.h"

#include <charconv>

namespace ks::gfx::vk {
namespace {

std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars skips no spaces and takes no plus sign, but does take a minus. Checking the end
    // refuses "12x", and the error code refuses a number too large for 64 bits.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<FrameRange> parse_frame_range(std::string_view text) {
    const std::size_t comma = text.find(',');
    const std::optional<std::int64_t> first = number(text.substr(0, comma));
    if (!first)
        return std::nullopt;
    if (comma == std::string_view::npos)
        return FrameRange{*first, *first};
    // "3," leaves an empty second part and "3,5,7" leaves "5,7"; both are refused.
    const std::optional<std::int64_t> last = number(text.substr(comma + 1));
    if (!last || *last < *first)
        return std::nullopt;
    return FrameRange{*first, *last};
}

}  // namespace ks::gfx::vk
