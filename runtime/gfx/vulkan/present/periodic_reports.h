// The renderer's running reports after the present: every 300 frames the per-frame averages of
// the window just ended (where the time went, how much work the frames made), every 600 frames the
// totals and the memory in use, and every 3000 frames the exit-style report, which waits for a
// 300-frame boundary outside a fight unless KS_VK_REPORT_FIGHT is on.
//
// Render thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace ks::gfx::vk {

// The renderer's counters as they stand; the reports take the differences between two.
struct RenderTotals {
    std::chrono::nanoseconds batch_replay{}, gpu_wait{}, present{};
    bool gpu_timing = false;  // KS_VK_GPUTIME: the GPU's own time of the command buffers
    std::chrono::nanoseconds gpu_time{};
    std::uint64_t gpu_time_samples = 0;
    std::uint64_t draws = 0, draws_left_out = 0, dispatches = 0, submissions = 0;
    std::uint64_t images = 0, uploads = 0, uploaded_bytes = 0;
    std::uint64_t shader_modules = 0, pipelines = 0, ring_wraps = 0;
    std::uint64_t holds = 0;  // draws that waited for a stage or pipeline
    double hold_ms = 0, longest_hold_ms = 0;
    // As they are now.
    std::uint64_t memory_blocks = 0, block_bytes = 0, handed_out = 0, system_bytes = 0,
                  lost_bytes = 0;
};

struct PeriodicReportSettings {
    bool exit_report_in_fight = false;  // KS_VK_REPORT_FIGHT

    static PeriodicReportSettings from_environment();
};

class PeriodicReports {
public:
    static constexpr std::int64_t window = 300, totals_every = 600, exit_report_every = 3000;

    explicit PeriodicReports(PeriodicReportSettings settings) : settings_(settings) {}

    // After the present of `frame`, with the totals now; `exit_report` is run when that report is
    // due. Answers the lines to print.
    std::string frame_end(std::int64_t frame, bool fight, const RenderTotals& now,
                          const std::function<void()>& exit_report);

private:
    const PeriodicReportSettings settings_;
    RenderTotals at_window_start_;
    std::int64_t window_start_ = 1;
    bool exit_report_wanted_ = false;
};

}  // namespace ks::gfx::vk
