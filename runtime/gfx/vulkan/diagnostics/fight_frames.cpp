/*
 * Collects the time between presents by frame index and sums up the battle frames as one line of
 * text. presented() fills the table during play; fight_line() reads it beside the GPU times, which
 * must use the same index.
 */
#include "gfx/vulkan/diagnostics/fight_frames.h"

#include <fmt/format.h>
#include <algorithm>

namespace ks::gfx::vk {
namespace {

constexpr std::size_t skipped_fight_frames = 30, fewest_collected = 100;
constexpr float slow_between_ms = 33.4f;

}  // namespace

std::string fight_line(std::span<const FightFrame> frames, std::span<const float> gpu_ms,
                       bool gpu_timing) {
    std::vector<float> gpu, between;
    std::size_t seen = 0;
    int slow = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The counter moves only for battle frames, because the test before it ends the condition
        // for the others. Battle frames 0 to 29 are skipped, over all fights together.
        if (!frames[i].battle || seen++ < skipped_fight_frames)
            continue;
        // A frame without a measured GPU time counts as 0, which keeps both lists equally long.
        gpu.push_back(i < gpu_ms.size() ? gpu_ms[i] : 0);
        between.push_back(frames[i].between_ms);
        slow += frames[i].between_ms > slow_between_ms;
    }
    const std::size_t n = gpu.size();
    if (n < fewest_collected)
        return {};
    double gpu_sum = 0, between_sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        gpu_sum += gpu[i];
        between_sum += between[i];
    }
    // The lists are sorted separately, so from here on one position no longer means the same frame
    // in both.
    std::ranges::sort(gpu);
    std::ranges::sort(between);
    // Stays below n: 100 frames give index 99, the last, and 200 give 198.
    const std::size_t p99 = 99 * n / 100;
    return fmt::format(
        "nvn_vk_gpu_fight: {} battle frames: GPU ms per frame median {:.2f}, p99 {:.2f}, max "
        "{:.2f}, mean {:.2f}{} | time between presents: median {:.2f} ms, p99 {:.2f}, max {:.2f}, "
        "{} frames over 33.4 ms | {:.1f} frames per second over the battle\n",
        n, gpu[n / 2], gpu[p99], gpu[n - 1], gpu_sum / double(n),
        gpu_timing ? "" : " (KS_VK_GPUTIME not set: no GPU times)", between[n / 2], between[p99],
        between[n - 1], slow, between_sum > 0 ? double(n) * 1000 / between_sum : 0.0);
}

void FightFrames::presented(std::int64_t index, bool battle, Clock::time_point now) {
    const float between =
        last_ ? std::chrono::duration<float, std::milli>(now - *last_).count() : 0.0f;
    // Updated before the index is checked, so a present that is not stored still ends one interval
    // and starts the next.
    last_ = now;
    if (index < 0 || std::size_t(index) >= most)
        return;
    // Indexes skipped on the way get default entries, which are not battle frames and so are left
    // out of the line.
    if (frames_.size() <= std::size_t(index))
        frames_.resize(std::size_t(index) + 1);
    frames_[std::size_t(index)] = {battle, between};
}

}  // namespace ks::gfx::vk
