// What is printed as frames end: a line for the early frames, and every 300 frames where the time
// went. With KS_FRAMETIMES, each frame's time also goes to a file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/files.h"
#include "gfx/common/cpu_sampler.h"
#include "gfx/common/limited_log.h"
#include "gfx/common/render_thread.h"

namespace ks::gfx {

inline constexpr std::int64_t frames_per_report = 300;

// What the renderer did in the frame that ends.
struct FrameCounts {
    std::int64_t draws = 0;
    std::int64_t skipped_draws = 0;
    std::int64_t clears = 0;
    std::int64_t dispatches = 0;

    // What this renderer adds to the lines that are printed.
    std::string more_totals;  // such as ", 3 programs ok"
    bool prints_dispatches = false;
};

// Used on the render thread only.
class FrameReport {
public:
    using Time = platform::Clock::time_point;

    explicit FrameReport(Device& device);

    void nvn_perf(std::int64_t frame, const FrameCounts& counts, Time now);

private:
    void note_frame_time(std::int64_t frame, double milliseconds, bool dispatched);
    void print_frame_line(std::int64_t frame, const FrameCounts& counts);
    void print_period(std::int64_t frame, const FrameCounts& counts, Time now);

    Device& device_;
    std::optional<Time> last_frame_end_;
    std::array<double, frames_per_report> frame_times_{};
    std::optional<File> times_file_;
    LimitedLog frames_with_draws_{40};

    // As they were at the last report.
    std::optional<Time> reported_at_;
    Statistics reported_;
    RenderThread::Waits reported_waits_;

    CpuSampler cpu_sampler_;
};

}  // namespace ks::gfx
