// The battle's figures for the shutdown: which presented frames belonged to a fight and how long
// each took since the present before, beside the GPU time the frame slots measured.
//
// Render thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ks::gfx::vk {

struct FightFrame {
    bool battle = false;   // a fight frame of more than 120 draws
    float between_ms = 0;  // since the present before; 0 for the first
};

// Of the battle frames after the first 30, the GPU times and times between presents; a line when
// more than 99 were collected, else nothing. `gpu_ms` is indexed like `frames` (the frame number
// the slots noted); `gpu_timing` says whether the slots measured at all.
std::string fight_line(std::span<const FightFrame> frames, std::span<const float> gpu_ms,
                       bool gpu_timing);

class FightFrames {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t most = 40000;

    // The present of the frame that the slots measured as `index` ended at `now`.
    void presented(std::int64_t index, bool battle, Clock::time_point now);

    std::span<const FightFrame> frames() const { return frames_; }

private:
    std::vector<FightFrame> frames_;
    std::optional<Clock::time_point> last_;
};

}  // namespace ks::gfx::vk
