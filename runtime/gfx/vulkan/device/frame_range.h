// The frames a diagnostic switch names: "first" or "first,last" (KS_VK_DRAWLOG, KS_VK_FRAMELOG
// and their kind).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ks::gfx::vk {

// The frames first to last, both included.
struct FrameRange {
    std::int64_t first = 0, last = 0;

    bool holds(std::int64_t frame) const { return frame >= first && frame <= last; }
    bool operator==(const FrameRange&) const = default;
};

// "first" or "first,last"; none for anything else, or a last before the first.
std::optional<FrameRange> parse_frame_range(std::string_view text);

}  // namespace ks::gfx::vk
