// The GPU time of each kind of pass (KS_VK_PASSTIME, with KS_VK_GPUTIME): a timestamp between
// passes, labelled by what the pass is, and when the slot has finished, the time from each stamp to
// the next added to its kind. A kind is seven words: a render pass's width, height, colour count,
// first colour format, depth flag, window-texture flag and 0; compute work's six zeros and 1; the
// present's window size, 0, 0, 0, 1 and 2.
//
// Only slots whose first stamp was taken while `timed` said so count (the batches the timeline
// follows, those after a fight frame), so that the times per frame are those of the frames with
// fighters.
//
// Render thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/vulkan/frames/command_stream.h"

namespace ks::gfx::vk {

using PassKind = std::array<std::uint32_t, 7>;

inline constexpr PassKind compute_work{0, 0, 0, 0, 0, 0, 1};
inline constexpr PassKind present_blit(std::uint32_t width, std::uint32_t height) {
    return {width, height, 0, 0, 0, 1, 2};
}

struct PassKindTotals {
    PassKind kind{};
    std::chrono::nanoseconds gpu_time{};
    std::uint64_t segments = 0;
    std::uint64_t draws = 0;
};

class PassTimes final : public FrameListener {
public:
    static constexpr std::uint32_t stamps_per_slot = 96;
    static constexpr std::size_t most_kinds = 64;

    // Off (and free) unless the stream measures GPU time and `on`.
    PassTimes(const Device& device, CommandStream& stream, bool on);
    ~PassTimes() override;

    PassTimes(const PassTimes&) = delete;
    PassTimes& operator=(const PassTimes&) = delete;

    bool on() const { return pool_ != VK_NULL_HANDLE; }

    // `draws` answers the renderer's running count of draws; `timed` whether a stamp taken now
    // counts. Without them no draws are counted and every stamp counts.
    void set_sources(std::function<std::uint64_t()> draws, std::function<bool()> timed);

    // A stamp before a pass of this kind, in the command buffer being recorded (none without one).
    // The draws since the last stamp go to the last stamp's kind. Compute work that follows
    // compute work shares its segment.
    void mark(const PassKind& kind);

    void slot_opened(int slot, VkCommandBuffer cmd) override;
    void before_submit(int slot, VkCommandBuffer cmd) override;
    void slot_completed(int slot) override;

    const std::vector<PassKindTotals>& kinds() const { return kinds_; }

    // The exit report's lines, for the frames that were counted.
    std::string report(std::int64_t frames) const;

private:
    struct Slot {
        std::uint32_t stamps = 0;
        std::array<std::uint8_t, stamps_per_slot> kinds{};
        std::uint32_t last_seventh = ~0u;
        std::uint64_t draws_at_last = 0;
        bool valid = true;
    };

    std::size_t kind_index(const PassKind& kind);

    const Device& device_;
    CommandStream& stream_;
    VkQueryPool pool_ = VK_NULL_HANDLE;
    std::array<Slot, CommandStream::slot_count> slots_;
    std::vector<PassKindTotals> kinds_;
    std::function<std::uint64_t()> draws_;
    std::function<bool()> timed_;
};

}  // namespace ks::gfx::vk
