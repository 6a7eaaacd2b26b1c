/*
 * Keeps render-job events in one buffer under a lock and prints them as a timeline. In window mode
 * it records a range of frames and prints once when the frame after the range ends; in slow mode
 * it records continuously and prints the recent past when a game thread was blocked too long.
 */
#include "gfx/common/job_log.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "core/trace.h"

namespace ks::gfx {
namespace {

constexpr std::size_t max_events = 8192;
constexpr double default_reports = 5;
constexpr auto history_of_a_block = std::chrono::milliseconds(25);

}  // namespace

JobLog::JobLog(std::string_view setting) {
    // "100,5" records frames 100 to 104 and prints as frame 105 ends. "slow,20,3" reports the
    // first three blocks of 20 ms or more. With fewer than two fields the log stays off.
    const auto fields = split(setting, ',');
    if (fields.size() < 2)
        return;
    const auto number = [&](std::size_t index, double otherwise = 0) {
        return index < fields.size() ? std::atof(std::string(fields[index]).c_str()) : otherwise;
    };
    if (fields[0] == "slow") {
        mode_ = Mode::slow;
        slow_ms_ = std::max(number(1), 1.0);
        reports_left_ = number(2, default_reports);
        first_frame_ = number(3);
    } else {
        mode_ = Mode::window;
        first_frame_ = number(0);
        end_frame_ = first_frame_ + number(1);
    }
    events_.reserve(max_events);
}

void JobLog::record(const Event& event) {
    const std::lock_guard hold(lock_);
    // Slow mode stops recording once its reports are used up; window mode stops when the buffer is
    // full, keeping the earliest events.
    const bool wanted = mode_ == Mode::slow ? reports_left_ > 0
                                            : event.frame >= first_frame_ &&
                                                  event.frame < end_frame_ && taken_ < max_events;
    if (!wanted)
        return;
    if (taken_ < max_events)
        events_.push_back(event);
    else
        events_[taken_ % max_events] = event;
    ++taken_;
}

void JobLog::note_block(Time posted, Time resumed) {
    const double blocked_ms = in_milliseconds(resumed - posted);
    if (mode_ != Mode::slow || blocked_ms < slow_ms_ || nvn_frame_number() < first_frame_)
        return;
    const std::lock_guard hold(lock_);
    // With five reports left, the fifth block brings this to 0 and prints; the sixth makes it
    // negative and returns.
    if (--reports_left_ < 0)
        return;
    core::buffered_printf(
        "joblog: a game thread (%lu) was blocked %.2f ms in a job: the jobs of the last 25 ms\n%s",
        platform::current_thread_id(), blocked_ms,
        nvn_joblog_dump(resumed - history_of_a_block, resumed));
}

void JobLog::note_frame_end(std::int64_t frame) {
    if (mode_ != Mode::window || frame != end_frame_)
        return;
    const std::lock_guard hold(lock_);
    core::console_write(nvn_joblog_dump(Time::min(), Time::max()));
}

// Takes no lock itself: both callers hold lock_, which is not recursive.
std::string JobLog::nvn_joblog_dump(Time from, Time to) const {
    std::vector<Event> shown = events_;
    std::erase_if(shown, [&](const Event& event) { return event.time < from || event.time > to; });
    // The ring may start at any slot and threads may record out of order, so the events are sorted
    // before times are given relative to the first.
    std::ranges::sort(shown, {}, &Event::time);

    std::string text;
    for (const Event& event : shown) {
        const std::string_view job = names_of(event.job.kind).in_log;
        text += core::string_printf("joblog: frame %lld t=%8.3f ms thread %5lu %-8s %s",
                                    event.frame, in_milliseconds(event.time - shown.front().time),
                                    event.thread, event.name, job);
        if (event.job.sync)
            text += core::string_printf(" (sync %p)", event.job.sync);
        if (job == "other")
            text += core::string_printf(" (job %p)", event.function);
        text += '\n';
    }
    return text + core::string_printf("joblog: %d events\n", shown.size());
}

}  // namespace ks::gfx
