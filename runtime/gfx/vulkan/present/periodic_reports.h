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
#include <optional>
#include <string>

#include "gfx/common/textures/write_epochs.h"
#include "gfx/vulkan/frames/frame_listener.h"

namespace ks::gfx::vk {

// In the frames after a fight frame: how long after the start of the batch replay the frame's
// first and last submissions went out and the present job began.
struct TimelineTotals {
    std::uint64_t frames = 0;
    std::chrono::nanoseconds first_submission{}, last_submission{}, present{};
};

// Follows the batches and submissions of such frames; listens to the command stream.
class BatchTimeline final : public FrameListener {
public:
    using Clock = std::chrono::steady_clock;

    // Each batch starts the frame's marks again; one after a frame without a fight is not followed.
    void batch_started(bool after_fight, Clock::time_point now);
    void submitted(Clock::time_point now);
    // Whether the work being recorded belongs to a followed frame: its batch, or the present that
    // ends it.
    bool following() const { return start_.has_value() || present_followed_; }
    void before_submit(int, VkCommandBuffer) override { submitted(Clock::now()); }
    // A followed frame that submitted is added to the sums; the marks are cleared.
    void present_started(Clock::time_point now);

    const TimelineTotals& totals() const { return totals_; }

private:
    std::optional<Clock::time_point> start_, first_, last_;
    bool present_followed_ = false;
    TimelineTotals totals_;
};

// The steps of a draw's preparation, as the draws time them with KS_VK_PREPTIME.
struct PrepTotals {
    bool timed = false;
    // The state checks, stages, bindings, pass, pipeline, dynamic state and binds, in that order.
    std::array<std::chrono::nanoseconds, 7> steps{};
    std::uint64_t textures_resolved = 0, textures_from_memo = 0;
    bool shadow = true;  // KS_VK_DYNSHADOW
    std::uint64_t dynamic_recorded = 0, dynamic_left_out = 0;
    std::uint64_t binds = 0, binds_left_out = 0, push_constants = 0, push_constants_left_out = 0;
    WriteWatchTiming watch;  // the write watch's questions to the system
    // The buffer sets: those written through update templates, the sets that the frame slots
    // own and hand out again at each recording, and the templates made.
    std::uint64_t sets_pushed = 0, buffer_sets = 0, texture_sets = 0, texture_sets_reused = 0;
    std::uint64_t template_writes = 0, slot_sets_reused = 0, templates = 0, slot_sets = 0;
};

// The renderer's counters as they stand; the reports take the differences between two.
struct RenderTotals {
    std::chrono::nanoseconds batch_replay{}, gpu_wait{}, present{};
    // Of the batch replay: the dispatches, the draws' preparation, and the pipelines and shader
    // modules made (or waited for) at a draw.
    std::chrono::nanoseconds dispatch_time{}, draw_preparation{};
    double pipeline_ms = 0, shader_module_ms = 0;
    // Compute results landed in guest memory, their waits included, and the waits of the landings
    // at a batch's start.
    std::chrono::nanoseconds copy_back{}, copy_back_wait_at_batch_start{};
    std::uint64_t sets_allocated = 0, sets_reused = 0;
    std::uint64_t pipelines_not_ahead = 0;  // made at a draw or dispatch, so far
    bool gpu_timing = false;  // KS_VK_GPUTIME: the GPU's own time of the command buffers
    std::chrono::nanoseconds gpu_time{};
    std::uint64_t gpu_time_samples = 0;
    std::uint64_t draws = 0, draws_left_out = 0, dispatches = 0, submissions = 0;
    std::uint64_t images = 0, uploads = 0, uploaded_bytes = 0;
    std::uint64_t live_images = 0, views = 0;  // as they are now
    std::uint64_t shader_modules = 0, pipelines = 0, ring_wraps = 0;
    std::uint64_t command_buffers = 0;  // begun
    // Textures sampled while they are render targets of the pass, kept in the general layout.
    std::uint64_t feedback_passes = 0;
    // What compute wrote and how it came back to guest memory.
    std::uint64_t copied_back_bytes = 0, compute_vertex_draws = 0, copy_backs_in_batch = 0;
    std::uint64_t copy_back_waits = 0, compute_buffers_made = 0;
    std::chrono::nanoseconds copy_back_wait_time{};
    std::uint64_t guest_written_words = 0, conflicting_words = 0;
    std::uint64_t holds = 0;  // draws that waited for a stage or pipeline
    double hold_ms = 0, longest_hold_ms = 0;
    // The stream ring, and watched streams bound from a copy an earlier batch made.
    std::uint64_t ring_ranges = 0, ring_bytes = 0, ring_copies_reused = 0;
    // Vertex buffers kept on the GPU against the ring's copies (KS_VK_VRC).
    bool vertex_kept = false;
    std::uint64_t kept_served = 0, kept_served_bytes = 0, kept_streamed = 0,
                  kept_streamed_bytes = 0, kept_short = 0, kept_short_bytes = 0,
                  kept_unwatched_streams = 0, kept_unwatched_bytes = 0, kept_checked = 0,
                  kept_regions_asked = 0, kept_checked_by_page = 0, kept_found_written = 0,
                  kept_made = 0, kept_made_bytes = 0, kept_freed_written = 0, kept_freed_unused = 0,
                  kept_refused = 0, kept_refused_for_size = 0;
    std::uint64_t kept_buffers = 0, kept_bytes = 0;  // as they are now
    // Compute buffers kept after their batch (KS_VK_CBKEEP) and their landings in guest memory.
    bool compute_kept = false;
    std::uint64_t compute_taken_from_kept = 0, compute_fills = 0, compute_fill_bytes = 0,
                  compute_evicted = 0, compute_unwatched_takes = 0, compute_landings = 0,
                  compute_landed_bytes = 0;
    // Fence reads that a game thread answered without a render-thread job.
    std::uint64_t sync_answers = 0, busy_sync_answers = 0;
    // The second recording thread (KS_VK_REC).
    bool second_recorder = false;
    std::uint64_t recorded_commands = 0, recorder_drains = 0, recorder_drains_waited = 0;
    // Indirect draws whose counts the GPU reads (KS_VK_GPUCOUNT).
    bool gpu_counts = false;
    std::uint64_t count_passes = 0, count_records = 0, count_refused = 0;
    // The batches after fight frames, the submissions between passes of a long command buffer
    // (with the split in force, KS_VK_SPLIT or chosen per frame), and the game's fence waits that
    // had to wait for the GPU.
    TimelineTotals timeline;
    std::uint64_t split_submissions = 0;
    std::int64_t split = 0;
    std::uint64_t game_fence_waits = 0;
    PrepTotals prep;
    // As they are now.
    std::uint64_t block_bytes = 0, handed_out = 0, system_bytes = 0, lost_bytes = 0;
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

    // After the present of `frame`, with the totals now; `exit_report` is asked for that report's
    // text when it is due, which follows the window's lines. Answers the lines to print.
    std::string frame_end(std::int64_t frame, bool fight, const RenderTotals& now,
                          const std::function<std::string()>& exit_report,
                          const TotalsSources& sources = {});

private:
    const PeriodicReportSettings settings_;
    RenderTotals at_window_start_;
    std::int64_t window_start_ = 1;
    bool exit_report_wanted_ = false;
};

}  // namespace ks::gfx::vk
