/*
 * Tells from the count of shown pictures whether frames still reach the window, and records more
 * the longer they stay away. Past 150 ms `look` samples the game and render threads; past the
 * threshold it has `StallReporter` write a report of every thread; when a picture comes, it may
 * append one line about the stall and starts over. Gap state is changed by `look` and its helpers
 * without a lock, while `lock_` guards the stop flag and the counters and is never held during a
 * report.
 */
#include "gfx/vulkan/diagnostics/watchdog.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>
#include <utility>

#include "base/env.h"
#include "base/process.h"
#include "core/game_library.h"
#include "core/printf.h"
#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/diagnostics/report_files.h"
#include "platform/process_usage.h"
#include "platform/stack_walk.h"
#include "platform/symbols.h"

namespace ks::gfx::vk {
namespace {

using Seconds = std::chrono::duration<double>;
// Divides short reports from long ones; each kind has its own count.
constexpr double long_gap_s = 4;
// In seconds, while the next constant is in milliseconds. A gap of 200 ms has its stacks captured
// but gets no line, as it stays under 250 ms.
constexpr double capture_after_s = 0.15;
constexpr double stall_line_ms = 250;

// The file is opened and closed for each text, so a report is handed to the system before this
// returns. An empty path turns the file off, and a failed open is silent.
void append_to(const std::filesystem::path& path, const std::string& text) {
    if (path.empty())
        return;
    std::ofstream(path, std::ios::app) << text;
}

// One line a frame, or all frames on one line after " | " each.
// The threads a report lists at most.
constexpr std::size_t most_threads = 400;

// A lifted function of the game library by its guest address, as well as where in the library.
std::string describe(std::uintptr_t address) {
    std::string text = platform::describe_code_address(address);
    // Looks the address up among the library's lifted functions; a function of 0 means that it
    // lies in none, and the platform's text stands alone.
    const core::HostPlace place = core::fn_table_place(address);
    if (place.function == 0)
        return text;
    // The platform's own bracketed part is cut so that the guest function takes its place: "a [b]"
    // becomes "a [guest f_... (host +0x...)]".
    if (const std::size_t symbol = text.find(" ["); symbol != std::string::npos)
        text.resize(symbol);
    return text + core::string_printf(" [guest f_%llx (host +0x%x)]",
                                      static_cast<unsigned long long>(place.function),
                                      static_cast<unsigned>(place.offset));
}

std::string stack_of(platform::ThreadId thread, std::size_t most, bool one_line) {
    // Asked first because sampling works by a signal, and a thread that blocks it would not
    // answer.
    if (platform::blocks_sampling(thread))
        return one_line ? " | (not sampled: the thread blocks the signal that asks)"
                        : "      (not sampled: the thread blocks the signal that asks)\n";
    std::array<platform::StackFrame, 28> frames{};
    // `first` must not be given more than the array holds, so a larger `most` is cut to 28 frames.
    const platform::StackFrames walked =
        platform::sample_thread(thread, std::span(frames).first(std::min(most, frames.size())));
    std::string text;
    for (std::size_t i = 0; i < walked.size(); ++i) {
        const std::string symbol = describe(walked[i].address);
        text +=
            one_line ? fmt::format(" | {}", symbol) : fmt::format("      {:2}  {}\n", i, symbol);
    }
    return text;
}

}  // namespace

ProcessCounters process_counters() {
    const std::optional<platform::ProcessUsage> usage = platform::process_usage();
    // Without figures from the platform both counters are 0, which reads like a process that used
    // nothing.
    if (!usage)
        return {};
    return {.page_faults = usage->page_faults, .cpu_ms = usage->processor_ms};
}

std::string worker_line(const WorkerState& w) {
    return core::string_printf(
        "  workers: %d threads; foreground jobs %lld queued / %lld done, background %lld / %lld, "
        "preparation %lld / %lld (%lld running); preparation state %d (0 not started, 1 running, "
        "2 finished, 3 no containers, 5 store being built)%s, %d of %d containers read; "
        "loading-barrier holds %lld (time-outs %lld)\n",
        w.threads, static_cast<long long>(w.foreground_queued),
        static_cast<long long>(w.foreground_done), static_cast<long long>(w.background_queued),
        static_cast<long long>(w.background_done), static_cast<long long>(w.preparation_queued),
        static_cast<long long>(w.preparation_done), static_cast<long long>(w.preparation_running),
        w.preparation_state, w.marked_start ? ", marked start" : "",
        static_cast<int>(w.containers_read), static_cast<int>(w.containers),
        static_cast<long long>(w.barrier_holds), static_cast<long long>(w.barrier_time_outs));
}

std::string worker_stall_part(const WorkerState& w) {
    return core::string_printf(
        "workers: foreground %lld queued / %lld done, background %lld / %lld, preparation %lld / "
        "%lld (state %d) | barrier holds so far %lld, holds at a draw so far %lld",
        static_cast<long long>(w.foreground_queued), static_cast<long long>(w.foreground_done),
        static_cast<long long>(w.background_queued), static_cast<long long>(w.background_done),
        static_cast<long long>(w.preparation_queued), static_cast<long long>(w.preparation_done),
        w.preparation_state, static_cast<long long>(w.barrier_holds),
        static_cast<long long>(w.draw_holds));
}

// Wording for the full report; `stall_line_place` has its own for the one-line record. A stage
// without a case falls through to the text for being outside a present.
const char* present_place(PresentStage stage) {
    switch (stage) {
    case PresentStage::frame_start:
        return "the loading barrier (waits for the workers, at most 20 s)";
    case PresentStage::acquire: return "vkAcquireNextImageKHR";
    case PresentStage::compose: return "blit and submit";
    case PresentStage::present: return "vkQueuePresentKHR";
    case PresentStage::outside: break;
    }
    return "not in a present";
}

const char* stall_line_place(PresentStage stage) {
    switch (stage) {
    case PresentStage::frame_start: return "in the loading barrier (waits for the workers)";
    case PresentStage::acquire: return "in vkAcquireNextImageKHR";
    case PresentStage::compose: return "in blit and submit";
    case PresentStage::present: return "in vkQueuePresentKHR";
    case PresentStage::outside: break;
    }
    return "not in a present (drawing, or waiting for the game)";
}

StallReportSettings StallReportSettings::beside_program() {
    return {.freeze_file = named_after_program("_freeze.txt"),
            .stalls_file = named_after_program("_stalls.txt")};
}

StallReporter::StallReporter(StallReportSettings settings, StallSources sources)
    : settings_(std::move(settings)), sources_(std::move(sources)) {}

// The first match wins: the renderer's thread and the process's first thread come before guest
// names, then the shader workers and the preparation thread. Sources left empty are skipped, so a
// thread that nobody claims is still labelled.
std::string StallReporter::thread_label(platform::ThreadId thread) const {
    const PresentProgress* progress = sources_.progress;
    if (progress && thread == progress->present_thread)
        return "render (host)";
    if (thread == platform::first_thread_id())
        return "the process's first thread (boot main: waits for the game)";
    if (sources_.guest_name)
        if (std::optional<std::string> guest = sources_.guest_name(thread))
            return std::move(*guest);
    if (sources_.shader_worker)
        if (const std::optional<unsigned> worker = sources_.shader_worker(thread))
            return core::string_printf("shader worker %u (host)", *worker);
    if (sources_.preparation_thread && thread == sources_.preparation_thread())
        return "preparation (host)";
    return "host thread";
}

// The owner is read without the lock, so that a lock held forever is named.
std::string StallReporter::lock_lines() const {
    std::string text;
    for (const WatchedLock& watched : sources_.locks) {
        const platform::OwnedMutex* mutex = watched.mutex ? watched.mutex() : nullptr;
        if (!mutex)
            continue;
        // The holder may let go between these reads, so owner, depth and count can come from
        // slightly different moments.
        if (const platform::ThreadId owner = mutex->owner(); owner != 0)
            text += core::string_printf(
                "  lock %s: OWNED by thread %lu (%s), recursion %ld, lock count %ld\n",
                watched.name, static_cast<unsigned long>(owner), thread_label(owner).c_str(),
                static_cast<long>(mutex->depth()), static_cast<long>(mutex->times_taken()));
        else
            text += core::string_printf("  lock %s: free\n", watched.name);
    }
    return text;
}

// Gathers the report as one text, which goes to the console, to the freeze file and back to the
// caller. It blocks for the CPU window and for the gaps between the game thread's samples, so the
// caller should hold no lock that others need.
std::string StallReporter::write(double seconds_without_a_frame, std::int64_t present_attempts) {
    const std::scoped_lock one(one_at_a_time_);
    // Stands in when no progress source is given, so that the lines below need no null checks.
    const PresentProgress none;
    const PresentProgress& progress = sources_.progress ? *sources_.progress : none;
    const platform::ThreadId own = platform::current_thread_id();
    std::string text;
    text += core::string_printf(
        "\nnvn_vk_watchdog: ======== NO FRAME PRESENTED FOR %.1f s ======== %s, process %lu, game "
        "frame %lld\n",
        seconds_without_a_frame, local_time_text().c_str(),
        static_cast<unsigned long>(own_process_id()),
        static_cast<long long>(progress.game_frame.load()));
    const FailureCounts failures = failure_counts();
    // The attempts tell two kinds of stall apart: above 0, the game still presents and the window
    // gets nothing; at 0, no present came since the last shown frame.
    text += core::string_printf(
        "  presents: %lld frames reached the window so far; present attempts since the last one "
        "that did: %lld (%s); frames not presented %lld, failed Vulkan calls %lld, swapchain "
        "made again %lld times; window %s\n",
        static_cast<long long>(sources_.frames_shown ? sources_.frames_shown() : 0),
        static_cast<long long>(present_attempts),
        present_attempts > 0
            ? "the game still presents but nothing reaches the window: see the failures"
            : "none: the game's present never came, or the render thread is held",
        static_cast<long long>(sources_.not_presented ? sources_.not_presented() : 0),
        static_cast<long long>(failures.call_failures),
        static_cast<long long>(sources_.remade ? sources_.remade() : 0),
        sources_.minimised && sources_.minimised() ? "MINIMISED" : "not minimised");
    text += core::string_printf(
        "  render thread %lu, place in its present: %s; %s; fight near: %s\n",
        static_cast<unsigned long>(progress.present_thread.load()), present_place(progress.stage),
        progress.fight ? "the last frame was a FIGHT frame"
                       : "the last frame was not a fight frame",
        progress.fight || progress.fight_near ? "yes" : "no");
    // Each source is optional, and the worker source may also answer that there is nothing to
    // tell; the line is then left out.
    if (const std::optional<WorkerState> workers =
            sources_.workers ? sources_.workers() : std::nullopt)
        text += worker_line(*workers);
    text += lock_lines();
    if (sources_.more_lines)
        text +=
            sources_.more_lines([this](platform::ThreadId thread) { return thread_label(thread); });

    // Each thread's processor time over a short window, then its stack.
    std::vector<platform::ThreadId> threads = platform::process_threads();
    // This thread is at work on the report, so its own stack and time would say nothing about the
    // stall.
    std::erase(threads, own);
    if (threads.size() > most_threads)
        threads.resize(most_threads);
    // All first readings are taken before one shared sleep, so the report waits one window in all
    // and not one for each thread.
    std::map<platform::ThreadId, std::chrono::nanoseconds> before;
    for (const platform::ThreadId thread : threads)
        before[thread] =
            platform::thread_processor_time(thread).value_or(std::chrono::nanoseconds{});
    std::this_thread::sleep_for(settings_.cpu_window);
    const double window_ms =
        std::chrono::duration<double, std::milli>(settings_.cpu_window).count();
    text += core::string_printf(
        "  threads: %d (the watchdog's own not listed); \"cpu\" = CPU time used in %.0f ms: 0.0 "
        "means blocked or idle\n",
        static_cast<int>(threads.size()), window_ms);
    for (const platform::ThreadId thread : threads) {
        const auto after = platform::thread_processor_time(thread);
        // The list was taken before the sleep. The header above still counts threads that ended
        // since, so fewer entries than its number may follow.
        if (!after)
            continue;  // ended meanwhile
        const int priority = platform::system_thread_priority(thread);
        text += core::string_printf(
            "  thread %lu  %s  priority %d  cpu %.1f ms of %.0f\n",
            static_cast<unsigned long>(thread), thread_label(thread).c_str(), priority,
            std::chrono::duration<double, std::milli>(*after - before[thread]).count(), window_ms);
        text += stack_of(thread, 28, false);
    }
    // One stack cannot tell a thread that loops from one that is held. Several in a row can:
    // changing frames mean that it runs. Only 8 frames are taken so that each sample fits on a
    // line.
    if (const platform::ThreadId game = progress.game_thread; game != 0 && game != own) {
        text += core::string_printf("  the game's thread %lu, %d more samples %lld ms apart:\n",
                                    static_cast<unsigned long>(game), settings_.game_samples,
                                    static_cast<long long>(settings_.sample_gap.count()));
        for (int sample = 0; sample < settings_.game_samples; ++sample) {
            text += core::string_printf("      sample %2d:", sample);
            text += stack_of(game, 8, true);
            text += '\n';
            std::this_thread::sleep_for(settings_.sample_gap);
        }
    }
    const std::string file = settings_.freeze_file.string();
    text += core::string_printf("nvn_vk_watchdog: ======== end of the report%s%s ========\n\n",
                                file.empty() ? "" : "; also appended to ", file.c_str());
    core::console_write(text);
    core::stdout_buffer_flush();
    append_to(settings_.freeze_file, text);
    return text;
}

std::string WatchdogSettings::start_line() const {
    if (!on())
        return "nvn_vk_watchdog: off (KS_VK_WATCHDOG=0)\n";
    return core::string_printf(
        "nvn_vk_watchdog: on: a report of every thread (locks, waits, call stacks) is written to "
        "the log and to <exe>_freeze.txt when no frame reaches the window for %.0f s "
        "(KS_VK_WATCHDOG=<seconds>, 0 = off)\n",
        seconds);
}

WatchdogSettings WatchdogSettings::from_environment(bool preparing_shaders) {
    WatchdogSettings settings;
    settings.seconds = env::real("KS_VK_WATCHDOG").value_or(1);
    // Written as a negation so that a NaN also turns the watchdog off, as 0 and negative values
    // do. Any other value below 1 is raised: 0.3 becomes 1.
    if (preparing_shaders || !(settings.seconds > 0))
        settings.seconds = 0;
    else
        settings.seconds = std::max(settings.seconds, 1.0);
    settings.stall_lines = env::integer("KS_VK_STALLLOG").value_or(1) != 0;
    return settings;
}

Watchdog::Watchdog(WatchdogSettings settings, StallReporter& reporter, TimerClock& clock)
    : settings_(settings), reporter_(reporter), clock_(clock), threshold_(settings.seconds) {
    // Without the thread nothing calls `look`, so the stall lines are off too, whatever
    // `stall_lines` says.
    if (!settings_.on())
        return;
    Result<platform::Thread> started = platform::Thread::start(
        {.name = "vk watchdog", .priority = platform::Priority::above_normal}, [this] { run(); });
    if (!started)
        fatal("the stall watchdog cannot start: " + started.error());
    thread_ = std::move(*started);
}

Watchdog::~Watchdog() { stop_within(std::chrono::nanoseconds::max()); }

// Asks the thread to stop and waits for it, without a bound when `limit` is the maximum, as the
// destructor needs. A thread inside a report sees the flag only when the report is done, so a
// short limit can run out first.
bool Watchdog::stop_within(std::chrono::nanoseconds limit) {
    // The thread was never started, so there is nothing to wait for.
    if (thread_.id() == 0)
        return true;
    {
        // Set under the lock so that the change cannot fall between the thread's check of the flag
        // and its wait, where the wake-up would be lost.
        const std::scoped_lock hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (limit == std::chrono::nanoseconds::max()) {
        thread_.join();
        return true;
    }
    return thread_.join_for(limit);
}

WatchdogCounters Watchdog::counters() const {
    const std::scoped_lock hold(lock_);
    return counters_;
}

void Watchdog::run() {
    std::unique_lock hold(lock_);
    while (!stopping_) {
        const TimerClock::Time next = time_after(clock_.now(), settings_.look_every);
        // A wait may end before its time, so the deadline and the flag are checked again after
        // each one.
        while (!stopping_ && clock_.now() < next)
            clock_.wait_until(wake_, hold, next);
        if (stopping_)
            return;
        // `look` takes `lock_` itself for the counters, and a `std::mutex` locked twice by one
        // thread would hang. It also lets `counters` and `stop_within` go on during a long report.
        hold.unlock();
        look(clock_.now());
        hold.lock();
    }
}

// Either takes a new picture as the end of a gap or handles the gap that is still open. Times are
// those of the looks, so a gap is known only to within about one look interval.
void Watchdog::look(TimerClock::Time now) {
    const StallSources& sources = reporter_.sources();
    const std::uint64_t shown = sources.pictures_shown ? sources.pictures_shown() : 0;
    const std::uint64_t attempts = sources.present_attempts ? sources.present_attempts() : 0;
    const bool minimised = sources.minimised && sources.minimised();
    if (shown == 0)
        return;  // no frame has reached the window yet
    // A first sight of a frame, a changed count and the mark left by a minimised window all start
    // a new gap.
    if (!seen_a_frame_ || shown != last_shown_ || std::exchange(take_as_new_, false)) {
        // Before the first frame `last_frame_` holds no real time, so both uses below check
        // `seen_a_frame_` first.
        const double gap_ms = std::chrono::duration<double, std::milli>(now - last_frame_).count();
        if (seen_a_frame_ && reported_at_ > 0)
            core::buffered_printf(
                "nvn_vk_watchdog: frames reach the window again (the stall lasted between %.1f "
                "and %.1f s)\n",
                reported_at_, reported_at_ + gap_ms / 1000);
        // Must come before the resets below, because the line still needs the old stacks and the
        // process counters of the last frame. Without a capture during the gap there is nothing to
        // print, so a stall that no look caught gets no line.
        if (seen_a_frame_ && settings_.stall_lines && captured_ && gap_ms > stall_line_ms)
            write_stall_line(gap_ms);
        seen_a_frame_ = true;
        last_shown_ = shown;
        last_frame_ = now;
        attempts_at_frame_ = attempts;
        // The stall line subtracts these from the figures at the gap's end, which gives the page
        // faults and CPU time of the gap alone.
        process_at_frame_ = process_counters();
        captured_ = false;
        reported_at_ = 0;
        threshold_ = settings_.seconds;
        return;
    }
    const double gap = Seconds(now - last_frame_).count();
    // Done once in a gap, at the first look beyond 150 ms, as the stacks that show the cause are
    // gone once the frame arrives.
    if (settings_.stall_lines && !captured_ && gap > capture_after_s) {
        if (minimised) {
            take_as_new_ = true;  // a minimised window is no stall: the gap starts again
            return;
        }
        capture_stacks();
    }
    {
        const std::scoped_lock hold(lock_);
        // Once the long reports are used up nothing more is reported, not even short gaps. Used-up
        // short reports still let a gap go on to 4 s or more and be reported as long.
        if (counters_.long_reports >= reports_of_a_kind || gap < threshold_ ||
            (gap < long_gap_s && counters_.short_reports >= reports_of_a_kind))
            return;
    }
    const std::int64_t since = static_cast<std::int64_t>(attempts - attempts_at_frame_);
    // Attempts without pictures are expected of a minimised window, so the report is put off: at a
    // gap of 5 s with `seconds` at 1, it is next considered at 6 s. Without attempts the game
    // itself has stopped, and that is reported even when minimised.
    if (minimised && since > 0) {
        threshold_ = gap + settings_.seconds;
        return;
    }
    {
        const std::scoped_lock hold(lock_);
        ++(gap < long_gap_s ? counters_.short_reports : counters_.long_reports);
    }
    // Called with the lock released, since the report sleeps and walks every thread.
    reporter_.write(gap, since);
    reported_at_ = gap;
    // Reports of one stall grow rarer. One at 1 s sets the next to 5 s, one at 5 s to 20 s, and
    // one at 20 s to 80 s. The next shown picture puts the threshold back to `seconds`.
    threshold_ = gap < long_gap_s ? 5 : 4 * gap;
}

void Watchdog::capture_stacks() {
    const StallSources& sources = reporter_.sources();
    const PresentProgress* progress = sources.progress;
    // Read before the threads are sampled, so that it is as near as possible to the moment the gap
    // was noticed.
    place_at_capture_ = progress ? progress->stage.load() : PresentStage::outside;
    stacks_.clear();
    const auto capture = [this](platform::ThreadId thread, const char* who) {
        // An id of 0 is a thread that has not made itself known.
        if (thread == 0)
            return;
        stacks_ +=
            core::string_printf("    %s thread %lu:", who, static_cast<unsigned long>(thread));
        std::array<platform::StackFrame, 10> frames{};
        for (const platform::StackFrame& frame : platform::sample_thread(thread, frames)) {
            std::string symbol = describe(frame.address);
            // Keeps room for one more frame of usual length: nothing is added once the text passes
            // 8580 characters, though each thread still gets its heading.
            if (stacks_.size() + 420 > 9000)
                break;
            stacks_ += " | " + symbol;
        }
        stacks_ += '\n';
    };
    if (progress) {
        capture(progress->game_thread, "game (queues the presents)");
        capture(progress->present_thread, "render");
    }
    captured_ = true;
}

void Watchdog::write_stall_line(double gap_ms) {
    {
        // The stall and its length are counted before any limit is checked, so the counters cover
        // stalls that get no line. The lock is dropped again before the file is touched.
        const std::scoped_lock hold(lock_);
        ++counters_.stalls;
        counters_.longest_stall_ms = std::max(counters_.longest_stall_ms, gap_ms);
        if (counters_.stall_lines >= most_stall_lines)
            return;
    }
    const std::filesystem::path& path = reporter_.settings().stalls_file;
    std::error_code error;
    // The error code keeps these calls from throwing. When the size cannot be read, `file_size`
    // gives the largest value, so the file counts as full and is left alone.
    if (path.empty() || (std::filesystem::exists(path, error) &&
                         std::filesystem::file_size(path, error) > longest_stalls_file))
        return;
    const StallSources& sources = reporter_.sources();
    const PresentProgress* progress = sources.progress;
    // The place comes from the capture: by now the frame has been shown and the render thread has
    // moved on.
    const char* place = stall_line_place(place_at_capture_);
    const std::optional<WorkerState> workers = sources.workers ? sources.workers() : std::nullopt;
    const std::string counts = workers ? " | " + worker_stall_part(*workers) : "";
    const ProcessCounters process = process_counters();
    append_to(path,
              core::string_printf(
                  "%s pid %lu: %.0f ms without a frame, before game frame %lld (%s) | render "
                  "thread at 150 ms: %s%s | %lu page faults and %.0f ms of CPU (all threads) in "
                  "the gap\n%s",
                  local_time_text().c_str(), static_cast<unsigned long>(own_process_id()), gap_ms,
                  static_cast<long long>(progress ? progress->game_frame.load() : 0),
                  progress && (progress->fight || progress->fight_near) ? "a fight is near"
                                                                        : "no fight near",
                  place, counts.c_str(),
                  static_cast<unsigned long>(process.page_faults - process_at_frame_.page_faults),
                  process.cpu_ms - process_at_frame_.cpu_ms, stacks_.c_str()));
    const std::scoped_lock hold(lock_);
    // Counted only after the append, so stalls turned away by the path or the file's size do not
    // use up the lines allowed.
    ++counters_.stall_lines;
}

}  // namespace ks::gfx::vk
