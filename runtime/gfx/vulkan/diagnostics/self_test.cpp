/*
 * Presents a run of changing colours through the host's pacing and measures how evenly the frames
 * come. run_clear_self_test() gathers the intervals in display order, and self_test_line() turns
 * them and the caller's failure counts into one line of text.
 */
#include "gfx/vulkan/diagnostics/self_test.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>

#include "core/trace.h"

namespace ks::gfx::vk {

void self_test_colour(int frame, float (&colour)[4]) {
    // Red climbs over 120 frames and green, at half the pace, over 180, so neighbouring frames
    // differ: frame 60 has red 60/119 and green 30/89.
    colour[0] = static_cast<float>(frame % 120) / 119.0f;
    colour[1] = static_cast<float>((frame / 2) % 90) / 89.0f;
    colour[2] = 0.25f;
    colour[3] = 1.0f;
}

SelfTestResult run_clear_self_test(int frames, Host& pacer,
                                   const std::function<void(const float (&)[4])>& present) {
    using Clock = std::chrono::steady_clock;
    core::buffered_printf("nvn_vk: self-test: %d frames on the display clock\n", frames);
    core::stdout_buffer_flush();
    SelfTestResult result;
    Clock::time_point last{};
    // Warm-up frames have negative numbers and go through the same pacing and present, but leave
    // no interval.
    for (int frame = -self_test_warm_up; frame < frames; ++frame) {
        // The first interval starts here, before frame 0 waits for anything, so the warm-up does
        // not count towards it.
        if (frame == 0)
            last = Clock::now();
        pacer.wait_unsynced_present();
        float colour[4];
        self_test_colour(frame, colour);
        present(colour);
        pacer.frame_done();
        pacer.wait_for_tick();
        if (frame >= 0) {
            // Taken after the tick, so an interval covers the present and the pacing together.
            const Clock::time_point now = Clock::now();
            result.intervals_ms.push_back(
                std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
    }
    return result;
}

std::string self_test_line(const SelfTestResult& result, std::uint64_t not_presented,
                           std::uint64_t call_failures, std::uint64_t remade) {
    // Sorted as a copy, which leaves the result in the order shown.
    std::vector<double> sorted = result.intervals_ms;
    const auto n = static_cast<int>(sorted.size());
    double total = 0;
    for (double ms : sorted)
        total += ms;
    std::ranges::sort(sorted);
    const auto over = std::ranges::count_if(sorted, [](double ms) { return ms > 25.0; });
    // Without frames every figure is 0, whatever index is asked for; this also covers n - 1 being
    // -1.
    auto at = [&](int i) { return n ? sorted[static_cast<std::size_t>(i)] : 0.0; };
    // The rate comes from the summed intervals: 600 frames in 10000 ms give 60.00 fps. The p99
    // index is rounded down, for 600 frames from 593.01 to 593.
    return fmt::format(
        "nvn_vk: self-test: {} frames in {:.3f} s = {:.2f} fps; frame interval ms: min {:.2f} "
        "median {:.2f} p99 {:.2f} max {:.2f}; {} over 25 ms; {} not presented, {} Vulkan call "
        "failures, swapchain made again {} times\n",
        n, total / 1000, total > 0 ? n * 1000 / total : 0.0, at(0), at(n / 2),
        at(static_cast<int>((n - 1) * 0.99)), at(n - 1), over, not_presented, call_failures,
        remade);
}

}  // namespace ks::gfx::vk
