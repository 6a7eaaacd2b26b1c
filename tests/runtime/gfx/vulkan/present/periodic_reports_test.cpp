/*
 * Feeds made-up render counters to PeriodicReports and compares the text it returns at a frame's
 * end. The counters are running totals, built by after() for a frame number; the reports subtract
 * the totals of the window before and divide by the window's frames. The object carries those
 * earlier totals from call to call, so each test makes new ones and sets on top just what its
 * lines need. The expected figures are therefore quotients of the numbers set here, while counts
 * printed as "so far" or "now" come out undivided. One test also runs BatchTimeline on hand-made
 * times and passes its sums on.
 */
#include "gfx/vulkan/present/periodic_reports.h"

#include <gmock/gmock.h>

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Each frame: 2 ms of replay (of it 0.5 dispatching, 0.25 preparing draws, 0.1 making pipelines
// and 0.05 shader modules), 0.4 ms landing compute results (0.1 waiting at a batch's start), 100
// draws, 20 descriptor sets allocated and 10 reused, 3 submissions; every tenth frame a dispatch.
RenderTotals after(std::int64_t frames) {
    // The totals grow with the frame number, so that each window of 300 frames gives the same
    // averages: 100 draws a frame make 30000 at frame 300 and 60000 at frame 600.
    const auto each = [frames](std::uint64_t count) { return count * std::uint64_t(frames); };
    RenderTotals totals;
    totals.batch_replay = 2ms * frames;
    totals.dispatch_time = 500us * frames;
    totals.draw_preparation = 250us * frames;
    totals.pipeline_ms = 0.1 * double(frames);
    totals.shader_module_ms = 0.05 * double(frames);
    totals.copy_back = 400us * frames;
    totals.copy_back_wait_at_batch_start = 100us * frames;
    totals.present = 500us * frames;
    totals.draws = each(100);
    totals.sets_allocated = each(20);
    totals.sets_reused = each(10);
    totals.submissions = each(3);
    totals.command_buffers = each(4);
    // The same at any frame, because the perf line prints it as a count so far: 12 at frame 300,
    // not 0.04 per frame.
    totals.pipelines_not_ahead = 12;
    // Whole division adds one at every tenth frame: 30 at frame 300, printed as 0.1 per frame, and
    // 60 in the totals of frame 600.
    totals.dispatches = std::uint64_t(frames) / 10;
    totals.images = 7;
    totals.live_images = 5;
    totals.views = 9;
    totals.shader_modules = 40;
    totals.pipelines = 30;
    totals.ring_wraps = 2;
    totals.feedback_passes = 6;
    // Sizes are set in bytes and printed in larger units: 96 << 20 comes out as 96 MB, and the 3
    // << 20 bytes copied back as 3072 KB.
    totals.block_bytes = 96 << 20;
    totals.handed_out = 64 << 20;
    totals.copied_back_bytes = 3 << 20;
    totals.compute_vertex_draws = 11;
    totals.copy_backs_in_batch = 4;
    totals.copy_back_waits = 8;
    totals.copy_back_wait_time = 2500us;
    totals.compute_buffers_made = 13;
    totals.guest_written_words = 21;
    totals.conflicting_words = 1;
    return totals;
}

// One object is called at each of the 600 frames, so the silence between two windows and the start
// of the second window are checked as well.
TEST(PeriodicReports, EveryThreeHundredFramesTheAveragesOfTheWindowAndEverySixHundredTheTotals) {
    PeriodicReports reports({});
    // Counts the calls of the exit report, which is not due within these 600 frames.
    int exit_reports = 0;
    std::string at_300, at_600;
    for (std::int64_t frame = 1; frame <= 600; ++frame) {
        std::string lines = reports.frame_end(frame, false, after(frame), [&] {
            ++exit_reports;
            return std::string();
        });
        if (frame == 300)
            at_300 = lines;
        else if (frame == 600)
            at_600 = lines;
        else
            EXPECT_THAT(lines, IsEmpty()) << frame;
    }
    // The totals at frame 300 over 300 frames: 600 ms of replay give 2.00 and 30000 draws give
    // 100.0. Counters that after() leaves at zero, such as the uploads, are still printed, as 0.
    EXPECT_THAT(at_300,
                HasSubstr("nvn_vk_perf: frames 1..300 ms/frame: batch replay 2.00 (of it dispatch "
                          "0.50, draw preparation 0.25, pipelines 0.10, shader modules 0.05), wait "
                          "for the GPU 0.00, copy-back 0.40 (of it waiting at batch start 0.10), "
                          "present 0.50 | per frame: 100.0 draws (0.0 left out), 0.1 dispatches, "
                          "20.0 descriptor sets allocated, 10.0 reused, 3.0 submissions, 0.0 "
                          "uploads (0 KB) | pipelines not made ahead so far 12 | holds at a draw "
                          "so far 0, 0 ms, the longest 0.0 ms\n"));
    // Frame 300 ends a window but not a span of 600 frames, so it has the averages without the
    // totals.
    EXPECT_THAT(at_300, Not(HasSubstr("totals")));
    // The second window is measured from frame 300: (1200 - 600) ms over 300 frames is 2.00 again,
    // where the bare total over 300 would give 4.00.
    EXPECT_THAT(at_600, HasSubstr("nvn_vk_perf: frames 301..600 ms/frame: batch replay 2.00"));
    // These are sums since the start: 20 sets a frame make 12000 over 600 frames, and 4 command
    // buffers a frame make 2400.
    EXPECT_THAT(at_600, HasSubstr("nvn_vk: totals at frame 600: 7 images made (5 live, 9 views), "
                                  "0 uploads (0 MB), 40 shader modules, 30 pipelines, 12000 "
                                  "descriptor sets, 2400 command buffers, 2 ring wraps, 6 feedback "
                                  "passes, 96 MB device memory (0 MB of it in system memory)\n"));
    EXPECT_THAT(at_600, HasSubstr("nvn_vk_mem: frame 600: 96 MB in blocks, 64 MB handed out, 0 KB "
                                  "lost to full free lists |"));
    EXPECT_THAT(at_600,
                HasSubstr("nvn_vk: compute at frame 600: 60 dispatches, 3072 KB copied back to "
                          "guest memory, draws using a vertex buffer written by compute in the "
                          "same batch: 11, copy-backs forced inside a batch: 4, waits for the GPU "
                          "before a copy-back: 8 (2.5 ms in all), 13 buffers made; words the guest "
                          "wrote into a range pending copy-back: 21 (also written by compute: "
                          "1)\n"));
    EXPECT_EQ(exit_reports, 0);
    EXPECT_THAT(at_600, Not(HasSubstr("nvn_vk_gpu")));

    // With the GPU's own times, a line of them first.
    PeriodicReports timed({});
    // A new object has no window behind it, so a single call at frame 300 covers frames 1..300
    // with the totals as they stand.
    RenderTotals totals = after(300);
    totals.gpu_timing = true;
    // 900 ms over 300 frames is 3.00 ms per frame. The 600 samples are printed as the number of
    // command buffers and do not enter the quotient.
    totals.gpu_time = 900ms;
    totals.gpu_time_samples = 600;
    EXPECT_THAT(timed.frame_end(300, false, totals, {}),
                testing::StartsWith("nvn_vk_gpu: frames 1..300: GPU time 3.00 ms per frame, from "
                                    "the first to the last command of the 600 command buffers"));
}

// The ring's lines every window; the others only while what they count is on, or, for the fence
// reads, when some were answered in the window.
TEST(PeriodicReports, TheWindowsLinesOfTheRingCachesRecorderAndCountsFollowWhatIsOn) {
    // Both calls use the same counters apart from the fence answers, so a line that comes and goes
    // does so because of its switch and not for lack of counts.
    const auto window = [](bool on, std::uint64_t sync_answers) {
        PeriodicReports reports({});
        RenderTotals totals = after(300);
        // Over 300 frames these give 2 ranges, 2048 bytes printed as 2 KB, and 3 reused copies per
        // frame.
        totals.ring_ranges = 600;
        totals.ring_bytes = 300 * 2048;
        totals.ring_copies_reused = 900;
        // One value for all four switches. The fence reads depend on their count instead, which is
        // why sync_answers is a parameter of its own.
        totals.vertex_kept = totals.compute_kept = totals.second_recorder = totals.gpu_counts = on;
        // Per frame: 1500 / 300 = 5.0 served, 1.0 streamed, 0.1 freed after a write and 0.2
        // refused.
        totals.kept_served = 1500;
        totals.kept_streamed = 300;
        totals.kept_freed_written = 30;
        totals.kept_refused = 60;
        // Levels rather than sums: the line gives them as they are at the window's end, 7 buffers
        // and 7 * 65536 bytes as 448 KB.
        totals.kept_buffers = 7;
        totals.kept_bytes = 7 * 65536;
        // Per frame: 120 / 300 = 0.4 taken again, 2.0 filled, 0.3 evicted and 0.1 landings.
        totals.compute_taken_from_kept = 120;
        totals.compute_fills = 600;
        totals.compute_evicted = 90;
        totals.compute_landings = 30;
        totals.sync_answers = sync_answers;
        totals.recorded_commands = 3000;
        totals.count_passes = 150;
        return reports.frame_end(300, false, totals, {});
    };
    const std::string off = window(false, 0);
    EXPECT_THAT(off, HasSubstr("nvn_vk_ring: frames 1..300 per frame: 2 ranges asked (2 KB)"));
    EXPECT_THAT(off, HasSubstr("nvn_vk_ring: watched streams served by an earlier batch's copy: "
                               "3 per frame\n"));
    for (const char* line :
         {"nvn_vk_vrc", "nvn_vk_cbkeep", "nvn_vk_sync", "nvn_vk_rec", "nvn_vk_overlap"})
        EXPECT_THAT(off, Not(HasSubstr(line))) << line;
    const std::string on = window(true, 60);
    EXPECT_THAT(on, HasSubstr("nvn_vk_vrc: frames 1..300 per frame: 5.0 streams bound from a "
                              "kept vertex buffer, 0.0 KB of them, 1.0 streams through the ring"));
    EXPECT_THAT(on,
                HasSubstr(", 0.1 freed after a write, 0.0 freed unused, 0.2 ranges refused (not "
                          "write-watched), 0.0 buffers refused for the limit, 7 buffers kept "
                          "now, 448 KB kept now\n"));
    EXPECT_THAT(on,
                HasSubstr("nvn_vk_cbkeep: frames 1..300 per frame: 0.4 kept compute buffers "
                          "taken again by a pass, 2.0 filled from guest memory, 0.0 KB filled, 0.3 "
                          "kept buffers evicted, 0.0 takes of ranges not write-watched, 0.1 "
                          "landings, 0.0 KB landed\n"));
    EXPECT_THAT(on, HasSubstr("nvn_vk_sync: frames 1..300 per frame: 0.2 fence reads"));
    EXPECT_THAT(on, HasSubstr("nvn_vk_rec: TEST: frames 1..300 per frame: 10.0 commands"));
    EXPECT_THAT(on, HasSubstr("nvn_vk_overlap: frames 1..300 per frame: 0.5 count passes"));
}

// Only a batch after a fight frame that submitted is followed, from its replay's start to the
// present job's.
TEST(PeriodicReports, TheTimelineFollowsTheFramesAfterAFightThatSubmitted) {
    using Clock = BatchTimeline::Clock;
    // The clock's zero. The first followed batch starts right here, so a start time of zero has to
    // count as a start like any other.
    const Clock::time_point t0{};
    BatchTimeline timeline;
    timeline.submitted(t0);  // before any batch: not followed
    timeline.batch_started(true, t0);
    // Submissions and the present job are all measured from the batch's start: here 2 ms for the
    // first, 5 ms for the last and 6 ms for the present job.
    timeline.submitted(t0 + 2ms);
    timeline.submitted(t0 + 5ms);
    timeline.present_started(t0 + 6ms);
    timeline.batch_started(false, t0 + 10ms);  // after a calm frame
    timeline.submitted(t0 + 11ms);
    timeline.present_started(t0 + 12ms);
    timeline.batch_started(true, t0 + 20ms);  // a fight's batch that submitted nothing
    timeline.present_started(t0 + 30ms);
    timeline.batch_started(true, t0 + 40ms);
    timeline.submitted(t0 + 44ms);
    timeline.present_started(t0 + 50ms);
    timeline.submitted(t0 + 51ms);  // the present's own, after the marks were cleared
    const TimelineTotals& totals = timeline.totals();
    // The sums of the two followed batches: first submissions 2 + 4, last submissions 5 + 4,
    // present jobs 6 + 10. The last batch has one submission, which is both its first and its
    // last.
    EXPECT_EQ(totals.frames, 2u);
    EXPECT_EQ(totals.first_submission, 6ms);
    EXPECT_EQ(totals.last_submission, 9ms);
    EXPECT_EQ(totals.present, 16ms);

    // The line, per followed frame, only in a window that had one.
    RenderTotals now = after(300);
    // The three times are divided by the 2 followed frames, 6 / 2 = 3.00, 9 / 2 = 4.50 and 16 / 2
    // = 8.00; the splits and fence waits are divided by the window's 300 frames, 150 / 300 = 0.50.
    now.timeline = totals;
    now.split_submissions = 150;
    now.split = 180;
    now.game_fence_waits = 30;
    PeriodicReports reports({});
    EXPECT_THAT(reports.frame_end(300, false, now, {}),
                HasSubstr("nvn_vk_timeline: frames 1..300, 2 frames with fighters, ms after the "
                          "batch replay's start: first submission 3.00, last submission 4.50, "
                          "present job 8.00 | 0.50 submissions between passes per frame "
                          "(KS_VK_SPLIT 180) | 0.10 fence waits of the game that had to wait per "
                          "frame\n"));
    // The timeline's sums are the same as at frame 300, so their difference is zero and this
    // window followed no frame. The line has to go by that difference, not by the sums themselves.
    RenderTotals later = after(600);
    later.timeline = totals;
    EXPECT_THAT(reports.frame_end(600, false, later, {}), Not(HasSubstr("nvn_vk_timeline")));
}

// With KS_VK_PREPTIME the four lines of the draws' preparation, each figure per frame.
TEST(PeriodicReports, PreparationTimesPrintFourLinesWhenTimed) {
    RenderTotals totals = after(300);
    EXPECT_THAT(PeriodicReports({}).frame_end(300, false, totals, {}),
                Not(HasSubstr("nvn_vk_preptime")));
    totals.prep.timed = true;
    // The order here is not quite the printed one: the first entry is the state checks (30 / 300 =
    // 0.10) and the second the stages (600 / 300 = 2.00). The seven values all differ, so two
    // swapped steps would show.
    totals.prep.steps = {30ms, 600ms, 90ms, 3ms, 150ms, 60ms, 120ms};
    totals.prep.textures_resolved = 1200;
    totals.prep.textures_from_memo = 900;
    totals.prep.dynamic_recorded = 3000;
    totals.prep.dynamic_left_out = 6000;
    // 60 scans over 300 frames are 0.2 questions, 30000 pages are 100, and 15 ms are 0.050 ms per
    // frame.
    totals.prep.watch.scans = 60;
    totals.prep.watch.pages_scanned = 30000;
    totals.prep.watch.total_time = 15ms;
    // 450 / 300 = 1.5 sets per frame, 1.0 of them through templates; the two counts after these
    // are printed undivided, as figures so far.
    totals.prep.buffer_sets = 450;
    totals.prep.template_writes = 300;
    totals.prep.templates = 12;
    totals.prep.slot_sets = 256;
    const std::string lines = PeriodicReports({}).frame_end(300, false, totals, {});
    // Between the perf line and the ring's.
    EXPECT_LT(lines.find("nvn_vk_perf:"), lines.find("nvn_vk_preptime:"));
    // Searching from the end finds the last of the four lines, so this places the whole group
    // before the ring's first line.
    EXPECT_LT(lines.rfind("nvn_vk_preptime:"), lines.find("nvn_vk_ring:"));
    EXPECT_THAT(lines, HasSubstr("nvn_vk_preptime: frames 1..300 ms/frame over 100 draws/frame: "
                                 "stages 2.00, state checks 0.10, bindings and vertex input 0.30, "
                                 "pass 0.01, pipeline 0.50, dynamic state 0.20, vertex buffers, "
                                 "sets and push constants 0.40\n"));
    EXPECT_THAT(lines, HasSubstr("nvn_vk_preptime: per frame: 4.0 texture handles resolved "
                                 "through the pools, 3.0 answered by the memo | dynamic state "
                                 "(KS_VK_DYNSHADOW 1): 10.0 commands recorded, 20.0 left out;"));
    EXPECT_THAT(lines, HasSubstr("nvn_vk_preptime: write watch per frame: 0.2 questions over 100 "
                                 "pages, 0.050 ms"));
    EXPECT_THAT(lines, HasSubstr("nvn_vk_preptime: buffer sets per frame: 0.0 pushed, 1.5 "
                                 "written into sets of their own (1.0 through update templates);"));
    EXPECT_THAT(lines, HasSubstr("| so far: 12 update templates made, 256 sets of the frame slots' "
                                 "own\n"));
}

TEST(PeriodicReports, TheTotalsCarryTheMemoryByKindAndTheImagesByFormat) {
    PeriodicReports reports({});
    // The index is the format number and the value the images made of it. Formats with a count of
    // zero are not printed, and the others come in rising order. The reports get a pointer to this
    // array, so it has to outlive the calls.
    std::array<std::uint32_t, 256> by_format{};
    by_format[0x25] = 12;
    by_format[0x86] = 3;
    std::string lines;
    // Two windows are run because the totals come at frame 600; the text of frame 300 is
    // overwritten.
    for (std::int64_t frame = 300; frame <= 600; frame += 300)
        lines = reports.frame_end(
            frame, false, after(frame), {},
            {.memory_use =
                 [] { return std::string(" images: 1 blocks 64 MB (2 MB free, 0 empty)"); },
             .images_by_format = &by_format});
    EXPECT_THAT(lines, HasSubstr("lost to full free lists | images: 1 blocks 64 MB (2 MB free, 0 "
                                 "empty)\n"));
    EXPECT_THAT(lines, HasSubstr("nvn_vk: images made per NVN texture format (format:count): "
                                 "0x25:12 0x86:3\n"));
}

// Frame 3000 in a fight: the exit-style report waits for the first window's end outside one,
// unless KS_VK_REPORT_FIGHT says otherwise. It follows that window's lines and comes before the
// totals.
TEST(PeriodicReports, TheExitStyleReportWaitsForAWindowOutsideAFight) {
    for (const bool in_fight : {false, true}) {
        PeriodicReports reports({.exit_report_in_fight = in_fight});
        std::vector<std::int64_t> written;
        std::string lines;
        for (std::int64_t frame = 300; frame <= 3900; frame += 300) {
            // True at the windows that end at 3000 and 3300, so 3600 is the first one outside the
            // fight. The loop goes on to 3900 to show that the report is not written a second
            // time.
            const bool fight = frame >= 3000 && frame < 3600;
            RenderTotals totals = after(frame);
            // Turns on the nvn_vk_cbkeep line, so that the order check below has a window line
            // besides the perf line.
            totals.compute_kept = true;
            const std::string window = reports.frame_end(frame, fight, totals, [&] {
                written.push_back(frame);
                return std::string("EXIT REPORT\n");
            });
            // Keeps the text of the window in which the report was written. Both possible frames,
            // 3000 and 3600, are multiples of 600, so that text holds the totals too.
            if (!written.empty() && written.back() == frame)
                lines = window;
        }
        // Comparing the whole list checks the frame and that there was a single call.
        EXPECT_EQ(written, std::vector<std::int64_t>{in_fight ? 3000 : 3600}) << in_fight;
        const std::size_t report = lines.find("EXIT REPORT\n");
        ASSERT_NE(report, std::string::npos);
        EXPECT_LT(lines.find("nvn_vk_perf:"), report);
        EXPECT_LT(lines.rfind("nvn_vk_cbkeep:"), report);
        EXPECT_GT(lines.find("nvn_vk: totals at frame"), report);
    }
}

}  // namespace
}  // namespace ks::gfx::vk
