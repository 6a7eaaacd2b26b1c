/*
 * Turns running totals into printed lines as frames end. Each frame's time goes into a ring of 300
 * entries; every 300th frame the totals are compared with a copy from the last report, and the
 * differences are printed as averages per frame. That copy is then replaced, so each report covers
 * its own period. The helpers at the top only format; the state is in FrameReport.
 */
#include "gfx/common/frame_report.h"

#include <algorithm>
#include <numeric>

#include "base/env.h"
#include "gfx/common/device.h"

namespace ks::gfx {
namespace {

using core::string_printf;

constexpr std::int64_t opening_frames = 3;
constexpr std::int64_t frames_per_line = 600;
constexpr std::int64_t megabyte = 1 << 20;

// Indexed by the value of TimeCategory, so the order must follow that enum. A missing name would
// still compile and leave a null pointer at the end.
constexpr std::array<const char*, Tally<TimeCategory>::size> category_names = {
    "submit",     "prep",   "drawcall",         "arena",         "texhash",
    "texupload",  "handle", "dispatch",         "cflush",        "copy",
    "present",    "swap",   "otherjob",         "wait-submit",   "wait-present",
    "wait-other", "pace",   "shader-translate", "shader-compile"};

// In the order of the waits' by_sync_result, whose index picks the name.
constexpr std::array sync_result_names = {"SyncWait signalled when the job ran",
                                          "SyncWait that waited for the GPU", "SyncWait timed out",
                                          "SyncWait never fenced"};

double per_frame(std::int64_t total) { return double(total) / frames_per_report; }
// 600,000,000 ns over a period of 300 frames give 2 ms per frame.
double ms_per_frame(std::int64_t nanoseconds) { return per_frame(nanoseconds) / 1e6; }
double megabytes_per_frame(std::int64_t bytes) { return per_frame(bytes) / megabyte; }
// Frames per second from a frame time, such as 60 from 16.67 ms. A time of 0 gives 0 and avoids a
// division by zero.
double rate(double milliseconds) { return milliseconds > 0 ? 1000 / milliseconds : 0; }

// Takes the times by value because sorting would otherwise destroy the ring's order, in which a
// slot belongs to a frame number.
std::string frame_time_line(std::int64_t frame, std::array<double, frames_per_report> times) {
    std::ranges::sort(times);
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / times.size();
    // With 300 times this is index 296, so three frames are slower or as slow. The same value
    // gives the "1% low" rate. The median printed below is index 150, the upper of the two middle
    // times.
    const double p99 = times[times.size() * 99 / 100 - 1];
    return string_printf(
        "nvn_perf: frames %lld..%lld frame time ms: avg %.2f min %.2f median %.2f p99 %.2f max "
        "%.2f | fps avg %.1f, 1%% low %.1f\n",
        frame - frames_per_report, frame, mean, times.front(), times[times.size() / 2], p99,
        times.back(), rate(mean), rate(p99));
}

// Expects the differences for one period, not the running totals, since each value is divided by
// the 300 frames.
std::string category_line(const Statistics& period) {
    std::string line = "nvn_perf: ms/frame (calls/frame):";
    for (std::size_t i = 0; i < category_names.size(); ++i) {
        line += string_printf(" %s %.2f (%.1f)", category_names[i],
                              ms_per_frame(period.nanoseconds[TimeCategory(i)]),
                              per_frame(period.calls[TimeCategory(i)]));
    }
    return line + string_printf(" | MB/frame: streamed %.2f, read back %.2f, hashed %.2f\n",
                                megabytes_per_frame(period.counts[Counter::streamed_bytes]),
                                megabytes_per_frame(period.counts[Counter::read_back_bytes]),
                                megabytes_per_frame(period.counts[Counter::hashed_bytes]));
}

std::string wait_entry(const char* name, const JobWait& wait) {
    using enum WaitField;
    // A kind of job that nobody waited for adds nothing to the line.
    if (wait[calls] == 0)
        return {};
    // The first time is the sum of the three after it: queued, ran and woke.
    return string_printf(
        " | %s %.2f calls %.2f ms = %.2f + %.2f + %.2f; posted during a replay %.2f, submissions "
        "queued ahead %.2f, presents ahead %.2f",
        name, per_frame(wait[calls]), ms_per_frame(wait[queued] + wait[ran] + wait[woke]),
        ms_per_frame(wait[queued]), ms_per_frame(wait[ran]), ms_per_frame(wait[woke]),
        per_frame(wait[during_replay]), per_frame(wait[submissions_ahead]),
        per_frame(wait[presents_ahead]));
}

// Both arguments are running totals; each entry is printed from their difference. Waits for syncs
// come first, by how they ended, then the waits by kind of job.
std::string job_waits(std::int64_t frame, const RenderThread::Waits& now,
                      const RenderThread::Waits& before) {
    std::string text = string_printf(
        "nvn_jobwait: frames %lld..%lld per frame, the game's threads blocked in render-thread "
        "jobs (ms = queued behind the jobs posted before + ran + woke):",
        frame - frames_per_report, frame);
    for (std::size_t i = 0; i < now.by_sync_result.size(); ++i)
        text += wait_entry(sync_result_names[i], now.by_sync_result[i] - before.by_sync_result[i]);
    for (std::size_t i = 0; i < now.by_kind.size(); ++i)
        text += wait_entry(names_of(JobKind(i)).in_report, now.by_kind[i] - before.by_kind[i]);
    return text;
}

std::string sync_outcomes(bool fast_sync, const Tally<SyncOutcome>& syncs) {
    using enum SyncOutcome;
    // Most entries of this tally are numbers of calls, but polled_nanoseconds is a time, so it
    // goes through ms_per_frame instead.
    const auto share = [&](SyncOutcome outcome) { return per_frame(syncs[outcome]); };
    return string_printf(
        " || answered on the game's thread (KS_FASTSYNC=%d): SyncWait window %.2f, SyncWait "
        "finished %.2f, QueueWaitSync never fenced %.2f, finished %.2f; SyncWait on a fence run "
        "but not finished, waited for there %.2f (%.2f ms), polls with timeout 0 answered there "
        "%.2f | jobs all the same: SyncWait on a fence not run yet %.2f, run but not finished %.2f "
        "(by then the jobs posted before it had run, or the render thread was idle), with a "
        "timeout under 1 s %.2f, other %.2f, QueueWaitSync %.2f\n",
        fast_sync, share(window_unfenced), share(already_done), share(queue_unfenced),
        share(queue_done), share(polled_until_done), ms_per_frame(syncs[polled_nanoseconds]),
        share(polled_once), share(job_fence_not_run), share(job_long_timeout),
        share(job_short_timeout), share(job_other), share(job_queue_wait));
}

}  // namespace

FrameReport::FrameReport(Device& device) : device_(device), cpu_sampler_(device) {
    if (const auto path = env::non_empty("KS_FRAMETIMES")) {
        // If the file cannot be created, times_file_ stays empty and the frame times are simply
        // not written.
        if (auto file = File::create(*path))
            times_file_ = *std::move(file);
    }
}

void FrameReport::nvn_perf(std::int64_t frame, const FrameCounts& counts, Time now) {
    // The first call has no earlier end to measure from and only stores the time. The frame's time
    // is noted before anything is printed, so a report includes the frame that triggers it.
    if (const auto previous = std::exchange(last_frame_end_, now))
        note_frame_time(frame, in_milliseconds(now - *previous), counts.dispatches != 0);
    // Frames 1 to 3 and multiples of 600 get a line in any case. The limited log is asked last, so
    // frames without draws, and those already chosen, do not use it up.
    if (frame <= opening_frames || frame % frames_per_line == 0 ||
        (counts.draws != 0 && frames_with_draws_.take()))
        print_frame_line(frame, counts);
    if (frame % frames_per_report == 0)
        print_period(frame, counts, now);
}

void FrameReport::note_frame_time(std::int64_t frame, double milliseconds, bool dispatched) {
    // Frame 301 overwrites the slot of frame 1. When frame 600 ends, slot 0 has just been filled
    // and the ring holds frames 301 to 600.
    frame_times_[frame % frames_per_report] = milliseconds;
    device_.host.hitch_frame_end(frame, milliseconds, dispatched);
    if (!times_file_)
        return;
    // Wall-clock seconds since the Unix epoch, while the frame's duration comes from
    // platform::Clock.
    const std::chrono::duration<double> wall = std::chrono::system_clock::now().time_since_epoch();
    const std::string line = string_printf("%lld %.3f %d %.3f\n", frame, milliseconds,
                                           device_.host.present_interval(), wall.count());
    // The first failed write drops the file, and later frames return at the test above.
    if (!times_file_->write(bytes_of(line)))
        times_file_.reset();
}

void FrameReport::print_frame_line(std::int64_t frame, const FrameCounts& counts) {
    const Tally<Counter>& totals = statistics().counts;
    core::buffered_printf(
        "nvn_%s: frame %lld: %lld draws (%lld skipped), %lld clears | totals: %lld lists, %lld "
        "textures, %lld uploads (%lld MB)%s\n",
        device_.renderer().name(), frame, counts.draws, counts.skipped_draws, counts.clears,
        totals[Counter::lists], totals[Counter::textures], totals[Counter::uploads],
        totals[Counter::uploaded_bytes] / megabyte, counts.more_totals);
}

void FrameReport::print_period(std::int64_t frame, const FrameCounts& counts, Time now) {
    // One copy serves both for the differences and as the next starting point, so whatever is
    // counted while the report is being made falls into the next period.
    const Statistics totals = statistics();
    const Statistics period = {totals.counts - reported_.counts,
                               totals.nanoseconds - reported_.nanoseconds,
                               totals.calls - reported_.calls, totals.syncs - reported_.syncs};
    const RenderThread::Waits waits = device_.render_thread.waits();

    std::string text = frame_time_line(frame, frame_times_) + category_line(period);
    text += job_waits(frame, waits, reported_waits_);
    text += sync_outcomes(device_.fast_sync(), period.syncs);
    text += device_.renderer().period_report(frames_per_report);
    // The first report has no earlier one to measure from, so it leaves this line out.
    if (reported_at_ && *reported_at_ < now) {
        // Whole numbers only: 450 dispatches in 300 frames print as 1.
        const std::int64_t dispatches = period.counts[Counter::dispatches] / frames_per_report;
        // The rate comes from the time between reports: 5000 ms over 300 frames is 16.67 ms each,
        // or 60.0 fps.
        text += string_printf(
            "nvn_%s: frames %lld..%lld: %.1f fps, %lld draws%s per frame\n",
            device_.renderer().name(), frame - frames_per_report, frame,
            rate(in_milliseconds(now - *reported_at_) / frames_per_report),
            period.counts[Counter::draws] / frames_per_report,
            counts.prints_dispatches ? string_printf(" and %lld dispatches", dispatches) : "");
    }
    core::console_write(text);

    // Replaced only after the text is built, since the lines above compare with the old values.
    reported_at_ = now;
    reported_ = totals;
    reported_waits_ = waits;
    cpu_sampler_.request_report();
}

}  // namespace ks::gfx
