// The compute buffers' side of the draw log: "DLG" lines of landings and waits, "DLI" lines of
// the CPU's reads, printed only within the frames of KS_VK_DRAWLOG ("first,last", or one frame).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/trace.h"

namespace ks::gfx::vk {

struct DrawLogFrames {
    std::int64_t first = 0, last = -1;  // none when last < first

    // Nothing for a text that is not one or two frame numbers.
    static std::optional<DrawLogFrames> parse(std::string_view text);
    bool holds(std::int64_t frame) const { return frame >= first && frame <= last; }
};

class DrawLog {
public:
    explicit DrawLog(std::optional<DrawLogFrames> frames) : frames_(frames) {}

    // Where the frame being built comes from; without one nothing is printed.
    void frame_source(std::function<std::int64_t()> frame) { frame_ = std::move(frame); }

    // The frame number when the line is to be printed.
    std::optional<std::int64_t> frame() const {
        if (!frames_ || !frame_)
            return std::nullopt;
        const std::int64_t now = frame_();
        return frames_->holds(now) ? std::optional(now) : std::nullopt;
    }

    template <class... Args>
    void print(core::PrintfFormat<long long, Args...> format, const Args&... arguments) const {
        if (const auto now = frame())
            core::buffered_printf(format, static_cast<long long>(*now), arguments...);
    }

private:
    std::optional<DrawLogFrames> frames_;
    std::function<std::int64_t()> frame_;
};

}  // namespace ks::gfx::vk
