// The renderer's running reports after the present: every 300 frames the per-frame averages of
// the window just ended (where the time went, how much work the frames made), every 600 frames the
// totals and the memory in use, and every 3000 frames the exit-style report, which waits for a
// 300-frame boundary outside a fight unless KS_VK_REPORT_FIGHT is on.
//
// Render thread only.
#pragma once

#include <array>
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
    // The stream ring, and watched streams bound from a copy an earlier batch made.
    std::uint64_t ring_ranges = 0, ring_bytes = 0, ring_copies_reused = 0;
    // Vertex buffers kept on the GPU against the ring's copies (KS_VK_VRC).
    bool vertex_kept = false;
    std::uint64_t kept_served = 0, kept_served_bytes = 0, kept_streamed = 0, kept_made = 0,
                  kept_made_bytes = 0;
    // Compute buffers kept after their batch (KS_VK_CBKEEP) and their landings in guest memory.
    bool compute_kept = false;
    std::uint64_t compute_taken_from_kept = 0, compute_landings = 0, compute_landed_bytes = 0;
    // Fence reads that a game thread answered without a render-thread job.
    std::uint64_t sync_answers = 0, busy_sync_answers = 0;
    // The second recording thread (KS_VK_REC).
    bool second_recorder = false;
    std::uint64_t recorded_commands = 0, recorder_drains = 0, recorder_drains_waited = 0;
    // Indirect draws whose counts the GPU reads (KS_VK_GPUCOUNT).
    bool gpu_counts = false;
    std::uint64_t count_passes = 0, count_records = 0, count_refused = 0;
    // As they are now.
    std::uint64_t memory_blocks = 0, block_bytes = 0, handed_out = 0, system_bytes = 0,
                  lost_bytes = 0;
};

// What only the 600-frame lines read, asked for when they are due.
struct TotalsSources {
    // The memory blocks by kind and the heaps against their budget, as the allocator words them.
    std::function<std::string()> memory_use;
    const std::array<std::uint32_t, 256>* images_by_format = nullptr;  // by the game's format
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
                          const std::function<void()>& exit_report,
                          const TotalsSources& sources = {});

private:
    const PeriodicReportSettings settings_;
    RenderTotals at_window_start_;
    std::int64_t window_start_ = 1;
    bool exit_report_wanted_ = false;
};

}  // namespace ks::gfx::vk
