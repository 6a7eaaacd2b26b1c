// KS_JOBLOG: a timeline of the render jobs, either of a window of frames ("start,count") or of the
// moments before a game thread was blocked for long ("slow,ms[,reports[,first frame]]").
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "gfx/common/job.h"
#include "platform/thread.h"

namespace ks::gfx {

class JobLog {
public:
    using Time = platform::Clock::time_point;

    // An empty setting turns the log off.
    explicit JobLog(std::string_view setting);

    void nvn_joblog_record(const char* event, JobLabel job, const void* function, Time time) {
        if (mode_ != Mode::off)
            record({time, nvn_frame_number(), platform::current_thread_id(), event, job, function});
    }

    // The calling thread has waited for a job.
    void note_block(Time posted, Time resumed);

    void note_frame_end(std::int64_t frame);

private:
    enum class Mode { off, window, slow };

    struct Event {
        Time time;
        std::int64_t frame;
        platform::ThreadId thread;
        const char* name;
        JobLabel job;
        const void* function;
    };

    void record(const Event& event);
    std::string nvn_joblog_dump(Time from, Time to) const;

    Mode mode_ = Mode::off;
    std::int64_t first_frame_ = 0;
    std::int64_t end_frame_ = 0;
    double slow_ms_ = 0;

    std::mutex lock_;
    std::int64_t reports_left_ = 0;
    std::vector<Event> events_;  // a ring in slow mode
    std::size_t taken_ = 0;
};

}  // namespace ks::gfx
