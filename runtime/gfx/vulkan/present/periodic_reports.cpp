/*
 * Turns running counters into log text once per window, and gathers how long after a batch's start
 * its submissions and present came. A snapshot of the counters from the previous window's end is
 * subtracted from the current ones and the difference is divided by the frames between, so callers
 * hand over running sums and never reset them. Some figures skip the subtraction because they
 * describe the run so far or the present state. The timeline follows one order: batch start,
 * submissions, present; its sums reach the text through the same counters. The text is returned to
 * the caller, not printed here.
 */
#include "gfx/vulkan/present/periodic_reports.h"

#include <vector>

#include "base/env.h"
#include "core/printf.h"

namespace ks::gfx::vk {
namespace {

// Keeps the fraction: 1,500,000 ns gives 1.5, where a cast to whole milliseconds would give 1 and
// turn short steps into 0.
double ms(std::chrono::nanoseconds span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// Whole units of 1,048,576 bytes, rounded down: 1.5 MB prints as 1 and anything smaller than one
// unit as 0. The cast matches the %lld of the format strings.
long long mb(std::uint64_t bytes) { return static_cast<long long>(bytes >> 20); }

// Mean over `count` events, which may be fewer than the window's frames; a count of zero gives 0
// instead of a division by zero.
double ms_each(std::chrono::nanoseconds span, std::uint64_t count) {
    return count ? ms(span) / static_cast<double>(count) : 0;
}

// The four lines of the draws' preparation, over the window's frames.
std::string preptime_lines(long long first, long long last, double frames, const PrepTotals& now,
                           const PrepTotals& then, double draws) {
    // Both counters are unsigned, so the later one must not be the smaller: a counter that fell
    // would wrap to a huge figure. Going from 300 to 900 over 300 frames gives 2.0.
    const auto per_frame = [frames](std::uint64_t later, std::uint64_t earlier) {
        return static_cast<double>(later - earlier) / frames;
    };
    // `index` follows the order of PrepTotals::steps, not the order of the words printed: the text
    // names the stages first, so step(1) comes before step(0). A step added to the array needs its
    // place checked here too.
    const auto step = [&](std::size_t index) {
        return ms(now.steps[index] - then.steps[index]) / frames;
    };
    std::string lines = core::string_printf(
        "nvn_vk_preptime: frames %lld..%lld ms/frame over %.0f draws/frame: stages %.2f, state "
        "checks %.2f, bindings and vertex input %.2f, pass %.2f, pipeline %.2f, dynamic state "
        "%.2f, vertex buffers, sets and push constants %.2f\n",
        first, last, draws, step(1), step(0), step(2), step(3), step(4), step(5), step(6));
    // The KS_VK_DYNSHADOW figure is the setting at the window's end, printed as 1 or 0; the other
    // figures are averages over the window.
    lines += core::string_printf(
        "nvn_vk_preptime: per frame: %.1f texture handles resolved through the pools, %.1f "
        "answered "
        "by the memo | "
        "dynamic state (KS_VK_DYNSHADOW %d): %.1f commands recorded, %.1f left out; set binds "
        "%.1f, %.1f left out; push constants %.1f, %.1f left out\n",
        per_frame(now.textures_resolved, then.textures_resolved),
        per_frame(now.textures_from_memo, then.textures_from_memo), now.shadow ? 1 : 0,
        per_frame(now.dynamic_recorded, then.dynamic_recorded),
        per_frame(now.dynamic_left_out, then.dynamic_left_out), per_frame(now.binds, then.binds),
        per_frame(now.binds_left_out, then.binds_left_out),
        per_frame(now.push_constants, then.push_constants),
        per_frame(now.push_constants_left_out, then.push_constants_left_out));
    lines += core::string_printf(
        "nvn_vk_preptime: write watch per frame: %.1f questions over %.0f pages, %.3f ms (%.3f ms "
        "of it asking the system); %.1f texture cluster questions, %.1f of a texture's own "
        "range\n",
        per_frame(now.watch.scans, then.watch.scans),
        per_frame(now.watch.pages_scanned, then.watch.pages_scanned),
        ms(now.watch.total_time - then.watch.total_time) / frames,
        ms(now.watch.system_time - then.watch.system_time) / frames,
        per_frame(now.watch.cluster_scans, then.watch.cluster_scans),
        per_frame(now.watch.own_range_scans, then.watch.own_range_scans));
    // Left of the bar stand differences per frame; right of it the two counts are taken from `now`
    // alone, so they cover the run so far.
    lines += core::string_printf(
        "nvn_vk_preptime: buffer sets per frame: %.1f pushed, %.1f written into sets of their "
        "own (%.1f through update templates); texture sets %.1f written, %.1f reused; %.1f sets "
        "of the frame slots' own handed out again | so far: %lld update templates made, %lld "
        "sets of the frame slots' own\n",
        per_frame(now.sets_pushed, then.sets_pushed), per_frame(now.buffer_sets, then.buffer_sets),
        per_frame(now.template_writes, then.template_writes),
        per_frame(now.texture_sets, then.texture_sets),
        per_frame(now.texture_sets_reused, then.texture_sets_reused),
        per_frame(now.slot_sets_reused, then.slot_sets_reused),
        static_cast<long long>(now.templates), static_cast<long long>(now.slot_sets));
    return lines;
}

// Printed when a frame of the window after a fight frame submitted work.
std::string timeline_line(long long first, long long last, const RenderTotals& now,
                          const RenderTotals& then, double frames) {
    // Two divisors are used below. The three times are averaged over the frames that were followed
    // and submitted, while the split submissions and fence waits are spread over the whole window.
    // With 30 marked frames in a window of 300, 60 ms of summed first submissions print as 2.00,
    // but 60 split submissions print as 0.20.
    const std::uint64_t marked = now.timeline.frames - then.timeline.frames;
    if (marked == 0)
        return {};
    return core::string_printf(
        "nvn_vk_timeline: frames %lld..%lld, %lld frames with fighters, ms after the batch "
        "replay's start: first submission %.2f, last submission %.2f, present job %.2f | %.2f "
        "submissions between passes per frame (KS_VK_SPLIT %lld) | %.2f fence waits of the game "
        "that had to wait per frame\n",
        first, last, static_cast<long long>(marked),
        ms_each(now.timeline.first_submission - then.timeline.first_submission, marked),
        ms_each(now.timeline.last_submission - then.timeline.last_submission, marked),
        ms_each(now.timeline.present - then.timeline.present, marked),
        static_cast<double>(now.split_submissions - then.split_submissions) / frames,
        static_cast<long long>(now.split),
        static_cast<double>(now.game_fence_waits - then.game_fence_waits) / frames);
}

}  // namespace

// Drops the marks of a batch that saw no present, so a second start before the present measures
// from the later one. Clearing present_followed_ ends the following of the previous frame's
// present; following() is then true only if this batch comes after a fight.
void BatchTimeline::batch_started(bool after_fight, Clock::time_point now) {
    start_ = after_fight ? std::optional(now) : std::nullopt;
    present_followed_ = false;
    first_.reset();
    last_.reset();
}

// The first mark stays and the last one moves with each call, so last_ holds a value whenever
// first_ does. With a start at 10 ms and submissions at 12, 15 and 19 ms, the marks give 2 ms and
// 9 ms. Without a start the call does nothing.
void BatchTimeline::submitted(Clock::time_point now) {
    if (!start_)
        return;
    if (!first_)
        first_ = now;
    last_ = now;
}

// A followed frame with no submission adds nothing, which keeps the divisor `frames` equal to the
// number of summed spans.
void BatchTimeline::present_started(Clock::time_point now) {
    if (start_ && first_) {
        ++totals_.frames;
        totals_.first_submission += *first_ - *start_;
        totals_.last_submission += *last_ - *start_;
        totals_.present += now - *start_;
    }
    // Has to read start_ before the reset below. From here following() stays true through the
    // present until the next batch starts, while the empty start_ makes submitted() ignore what
    // the present itself submits, so last_submission covers the batch only.
    present_followed_ = start_.has_value();
    start_.reset();
    first_.reset();
    last_.reset();
}

// A missing value counts as 0, which leaves the report waiting for the end of a fight; any integer
// other than 0 turns the setting on.
PeriodicReportSettings PeriodicReportSettings::from_environment() {
    return {.exit_report_in_fight = env::integer("KS_VK_REPORT_FIGHT").value_or(0) != 0};
}

std::string PeriodicReports::frame_end(std::int64_t frame, bool fight, const RenderTotals& now,
                                       const std::function<std::string()>& exit_report,
                                       const TotalsSources& sources) {
    // Everything below runs at multiples of `window` only, so the longer periods have to be
    // multiples of it as well: 600 and 3000 are hit exactly, whereas a period of 700 would first
    // match at frame 2100.
    if (frame < 1 || frame % window != 0)
        return {};
    std::string lines;
    const RenderTotals& then = at_window_start_;
    // Counts both ends: frames 1 to 300 give 300. The length is worked out rather than taken from
    // `window`, so if the call for frame 300 never came, the one at 600 would divide by 600 and
    // the averages would still hold. Frame numbers must rise from one report to the next to keep
    // this above zero.
    const double frames = static_cast<double>(frame - window_start_ + 1);
    const auto per_frame = [frames](std::uint64_t later, std::uint64_t earlier) {
        return static_cast<double>(later - earlier) / frames;
    };
    // The time is divided by the window's frames, not by the number of command buffers, which is
    // printed beside it only to show how much was measured.
    if (now.gpu_timing)
        lines += core::string_printf(
            "nvn_vk_gpu: frames %lld..%lld: GPU time %.2f ms per frame, from the first to the last "
            "command of the %lld command buffers that finished in the window\n",
            static_cast<long long>(window_start_), static_cast<long long>(frame),
            ms(now.gpu_time - then.gpu_time) / frames,
            static_cast<long long>(now.gpu_time_samples - then.gpu_time_samples));
    const auto ms_per_frame = [frames](std::chrono::nanoseconds later,
                                       std::chrono::nanoseconds earlier) {
        return ms(later - earlier) / frames;
    };
    // The pipeline and shader module times are already milliseconds in a double, so they are
    // divided directly instead of going through ms(). The figures marked "so far", with the hold
    // times after them, are not differences: the longest hold is that of the whole run and cannot
    // be had by subtraction.
    lines += core::string_printf(
        "nvn_vk_perf: frames %lld..%lld ms/frame: batch replay %.2f (of it dispatch %.2f, draw "
        "preparation %.2f, pipelines %.2f, shader modules %.2f), wait for the GPU %.2f, "
        "copy-back %.2f (of it waiting at batch start %.2f), present %.2f | per frame: %.1f "
        "draws (%.1f left out), %.1f dispatches, %.1f descriptor sets allocated, %.1f reused, "
        "%.1f submissions, %.1f uploads (%.0f KB) | pipelines not made ahead so far %lld | holds "
        "at a draw so far %lld, %.0f ms, the longest %.1f ms\n",
        static_cast<long long>(window_start_), static_cast<long long>(frame),
        ms_per_frame(now.batch_replay, then.batch_replay),
        ms_per_frame(now.dispatch_time, then.dispatch_time),
        ms_per_frame(now.draw_preparation, then.draw_preparation),
        (now.pipeline_ms - then.pipeline_ms) / frames,
        (now.shader_module_ms - then.shader_module_ms) / frames,
        ms_per_frame(now.gpu_wait, then.gpu_wait), ms_per_frame(now.copy_back, then.copy_back),
        ms_per_frame(now.copy_back_wait_at_batch_start, then.copy_back_wait_at_batch_start),
        ms_per_frame(now.present, then.present), per_frame(now.draws, then.draws),
        per_frame(now.draws_left_out, then.draws_left_out),
        per_frame(now.dispatches, then.dispatches),
        per_frame(now.sets_allocated, then.sets_allocated),
        per_frame(now.sets_reused, then.sets_reused), per_frame(now.submissions, then.submissions),
        per_frame(now.uploads, then.uploads),
        per_frame(now.uploaded_bytes, then.uploaded_bytes) / 1024,
        static_cast<long long>(now.pipelines_not_ahead), static_cast<long long>(now.holds),
        now.hold_ms, now.longest_hold_ms);
    // The draws go in already averaged per frame, since the function prints them as they come.
    if (now.prep.timed)
        lines += preptime_lines(window_start_, frame, frames, now.prep, then.prep,
                                per_frame(now.draws, then.draws));
    lines += core::string_printf(
        "nvn_vk_ring: frames %lld..%lld per frame: %.0f ranges asked (%.0f KB), %lld ring wraps "
        "so far\n",
        static_cast<long long>(window_start_), static_cast<long long>(frame),
        per_frame(now.ring_ranges, then.ring_ranges),
        per_frame(now.ring_bytes, then.ring_bytes) / 1024, static_cast<long long>(now.ring_wraps));
    lines += core::string_printf(
        "nvn_vk_ring: watched streams served by an earlier batch's copy: %.0f per frame\n",
        per_frame(now.ring_copies_reused, then.ring_copies_reused));
    // The lines of what is on: per frame, each figure with its words.
    struct Figure {
        const char* words;
        std::uint64_t now, then;
        // Divides the figure before printing; 1024 turns bytes into KB. For example, 614,400 bytes
        // over 300 frames are 2048 per frame and print as 2.0.
        double unit = 1;
        bool as_is = false;  // a state, not a count: its value now, not per frame
    };
    struct WindowLine {
        bool on;
        const char* name;
        std::vector<Figure> figures;
    };
    // An entry's figures print in the order given, and phrases such as "KB of them" refer to the
    // figure before, so pairs have to stay together. The sync entry has no switch of its own: it
    // appears when its count moved during the window. Figures marked as_is pass 0 for `then`,
    // which is not read for them.
    const WindowLine window_lines[] = {
        {now.vertex_kept,
         "nvn_vk_vrc",
         {{"streams bound from a kept vertex buffer", now.kept_served, then.kept_served},
          {"KB of them", now.kept_served_bytes, then.kept_served_bytes, 1024},
          {"streams through the ring", now.kept_streamed, then.kept_streamed},
          {"KB of them", now.kept_streamed_bytes, then.kept_streamed_bytes, 1024},
          {"of them below the smallest size kept", now.kept_short, then.kept_short},
          {"KB of those", now.kept_short_bytes, then.kept_short_bytes, 1024},
          {"of them not write-watched", now.kept_unwatched_streams, then.kept_unwatched_streams},
          {"KB of those", now.kept_unwatched_bytes, then.kept_unwatched_bytes, 1024},
          {"ranges checked against the write watch", now.kept_checked, then.kept_checked},
          {"4 MB regions asked", now.kept_regions_asked, then.kept_regions_asked},
          {"ranges asked page by page", now.kept_checked_by_page, then.kept_checked_by_page},
          {"found written", now.kept_found_written, then.kept_found_written},
          {"kept buffers made", now.kept_made, then.kept_made},
          {"KB of them", now.kept_made_bytes, then.kept_made_bytes, 1024},
          {"freed after a write", now.kept_freed_written, then.kept_freed_written},
          {"freed unused", now.kept_freed_unused, then.kept_freed_unused},
          {"ranges refused (not write-watched)", now.kept_refused, then.kept_refused},
          {"buffers refused for the limit", now.kept_refused_for_size, then.kept_refused_for_size},
          {"buffers kept now", now.kept_buffers, 0, 1, true},
          {"KB kept now", now.kept_bytes, 0, 1024, true}}},
        {now.compute_kept,
         "nvn_vk_cbkeep",
         {{"kept compute buffers taken again by a pass", now.compute_taken_from_kept,
           then.compute_taken_from_kept},
          {"filled from guest memory", now.compute_fills, then.compute_fills},
          {"KB filled", now.compute_fill_bytes, then.compute_fill_bytes, 1024},
          {"kept buffers evicted", now.compute_evicted, then.compute_evicted},
          {"takes of ranges not write-watched", now.compute_unwatched_takes,
           then.compute_unwatched_takes},
          {"landings", now.compute_landings, then.compute_landings},
          {"KB landed", now.compute_landed_bytes, then.compute_landed_bytes, 1024}}},
        {now.sync_answers != then.sync_answers,
         "nvn_vk_sync",
         {{"fence reads answered without the render thread", now.sync_answers, then.sync_answers},
          {"of them while it was busy", now.busy_sync_answers, then.busy_sync_answers}}},
        {now.second_recorder,
         "nvn_vk_rec: TEST",
         {{"commands through the recording thread's queue", now.recorded_commands,
           then.recorded_commands},
          {"drains", now.recorder_drains, then.recorder_drains},
          {"drains that waited for it", now.recorder_drains_waited, then.recorder_drains_waited}}},
        {now.gpu_counts,
         "nvn_vk_overlap",
         {{"count passes on the GPU", now.count_passes, then.count_passes},
          {"indirect records read by them", now.count_records, then.count_records},
          {"indirect draws drawn another way", now.count_refused, then.count_refused}}},
    };
    // The timeline is placed by the address of the second entry and added before the test of `on`,
    // so it comes out even when that entry is switched off. A new entry put ahead of the second
    // one would move the timeline with it.
    for (const WindowLine& line : window_lines) {
        // The timeline of the frames after fights follows the kept vertex buffers.
        if (&line == &window_lines[1])
            lines += timeline_line(window_start_, frame, now, then, frames);
        if (!line.on)
            continue;
        lines += core::string_printf("%s: frames %lld..%lld per frame:", line.name,
                                     static_cast<long long>(window_start_),
                                     static_cast<long long>(frame));
        const char* separator = " ";
        for (const Figure& figure : line.figures) {
            if (figure.as_is)
                lines += core::string_printf("%s%.0f %s", separator,
                                             double(figure.now) / figure.unit, figure.words);
            else
                lines += core::string_printf("%s%.1f %s", separator,
                                             per_frame(figure.now, figure.then) / figure.unit,
                                             figure.words);
            separator = ", ";
        }
        lines += '\n';
    }

    // The exit-style report waits for a window's end outside a fight.
    if (frame % exit_report_every == 0)
        exit_report_wanted_ = true;
    // The request outlives the frame that raised it: due at 3000 during a fight, it is tried again
    // at 3300, 3600 and so on until a window ends outside one. It is a flag, not a count, so two
    // requests that fall due in one long fight give a single report.
    if (exit_report_wanted_ && (settings_.exit_report_in_fight || !fight)) {
        exit_report_wanted_ = false;
        if (exit_report)
            lines += exit_report();
    }

    // These figures are the counters as they stand, with no subtraction, so two such lines have to
    // be compared by hand to see the growth between them.
    if (frame % totals_every == 0) {
        const auto count = [](std::uint64_t value) { return static_cast<long long>(value); };
        lines += core::string_printf(
            "nvn_vk: totals at frame %lld: %lld images made (%lld live, %lld views), %lld uploads "
            "(%lld MB), %lld shader modules, %lld pipelines, %lld descriptor sets, %lld command "
            "buffers, %lld ring wraps, %lld feedback passes, %lld MB device memory (%lld MB of it "
            "in system memory)\n",
            static_cast<long long>(frame), count(now.images), count(now.live_images),
            count(now.views), count(now.uploads), mb(now.uploaded_bytes), count(now.shader_modules),
            count(now.pipelines), count(now.sets_allocated), count(now.command_buffers),
            count(now.ring_wraps), count(now.feedback_passes), mb(now.block_bytes),
            mb(now.system_bytes));
        // The string returned by memory_use is a temporary that lives to the end of this whole
        // statement, so its c_str() is valid during the formatting; storing that pointer for a
        // later statement would leave it dangling. Without a source the line ends after the bar.
        lines += core::string_printf(
            "nvn_vk_mem: frame %lld: %lld MB in blocks, %lld MB handed out, %lld KB lost to full "
            "free lists |%s\n",
            static_cast<long long>(frame), mb(now.block_bytes), mb(now.handed_out),
            static_cast<long long>(now.lost_bytes >> 10),
            sources.memory_use ? sources.memory_use().c_str() : "");
        // Tests the running total, so after the first dispatch of the run this line appears at
        // every totals report, even if no dispatch ran lately.
        if (now.dispatches != 0)
            lines += core::string_printf(
                "nvn_vk: compute at frame %lld: %lld dispatches, %lld KB copied back to guest "
                "memory, draws using a vertex buffer written by compute in the same batch: %lld, "
                "copy-backs forced inside a batch: %lld, waits for the GPU before a copy-back: "
                "%lld (%.1f ms in all), %lld buffers made; words the guest wrote into a range "
                "pending copy-back: %lld (also written by compute: %lld)\n",
                static_cast<long long>(frame), count(now.dispatches),
                count(now.copied_back_bytes >> 10), count(now.compute_vertex_draws),
                count(now.copy_backs_in_batch), count(now.copy_back_waits),
                ms(now.copy_back_wait_time), count(now.compute_buffers_made),
                count(now.guest_written_words), count(now.conflicting_words));
        // Formats with no images are skipped, and the index is printed in hexadecimal: a count of
        // 4 at index 37 adds " 0x25:4".
        if (sources.images_by_format) {
            std::string counts;
            for (std::size_t format = 0; format < sources.images_by_format->size(); ++format)
                if (const std::uint32_t count = (*sources.images_by_format)[format])
                    counts += core::string_printf(" 0x%zx:%u", format, count);
            lines += "nvn_vk: images made per NVN texture format (format:count):" + counts + "\n";
        }
    }
    // Must come after the last use of `then`, which is a reference to this member: assigned
    // earlier, every later difference would be zero. The next window starts one frame on, so no
    // frame is counted twice.
    at_window_start_ = now;
    window_start_ = frame + 1;
    return lines;
}

}  // namespace ks::gfx::vk
