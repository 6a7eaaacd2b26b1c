// The frame-time overlay: the times between recent frames, and their picture: the frame rate and
// frame time as text over a graph of the last few seconds, for a corner of the window.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

#include "display/canvas/canvas.h"

namespace ks::display {

struct FrameTimeFigures {
    double frames_per_second = 0;
    double average_ms = 0;
    double worst_ms = 0;
};

class FrameTimes {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kept = 240;  // four seconds at 60 frames a second
    // The figures shown change at most this often, so that they can be read.
    static constexpr Clock::duration figures_period = std::chrono::milliseconds(500);

    void note_frame(Clock::time_point now);

    std::size_t count() const { return count_; }
    // The i-th most recent frame time in milliseconds, 0 the last.
    double recent(std::size_t i) const;
    // Over the frames of the last second (at least the last frame), taken at most twice a second.
    const FrameTimeFigures& figures(Clock::time_point now);

private:
    std::array<double, kept> times_{};
    std::size_t next_ = 0, count_ = 0;
    Clock::time_point last_{};
    bool started_ = false;
    FrameTimeFigures figures_;
    Clock::time_point figures_taken_{};
};

// The size of the overlay's picture for a window height.
struct FrameTimeLayout {
    int scale = 1;
    int width = 0, height = 0;
    int margin = 0;  // from the window's top-left corner
};
FrameTimeLayout frame_time_layout(int window_height);

// Draws the overlay into a canvas of the layout's size; `target_ms` is the frame time aimed at.
void draw_frame_times(Canvas& canvas, const FrameTimeLayout& layout, FrameTimes& times,
                      double target_ms, FrameTimes::Clock::time_point now);

}  // namespace ks::display
