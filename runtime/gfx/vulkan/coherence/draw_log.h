// The compute buffers' side of the draw log: "DLG" lines of landings and waits, "DLI" lines of
// the CPU's reads, printed only within the frames of KS_VK_DRAWLOG ("first,last", or one frame).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/trace.h"
#include "gfx/vulkan/device/frame_range.h"

namespace ks::gfx::vk {

class BufferLog {
public:
    explicit BufferLog(std::optional<FrameRange> frames) : frames_(frames) {}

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
    std::optional<FrameRange> frames_;
    std::function<std::int64_t()> frame_;
};

}  // namespace ks::gfx::vk
