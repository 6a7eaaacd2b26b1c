/*
 * Keeps the latest frame times in a ring and draws them as text and a bar graph. note_frame()
 * fills the ring, recent() reads it backwards from the newest, and figures() sums up its last
 * second for the text. draw_frame_times() takes the bars straight from the ring, so the graph
 * moves with each frame while the text changes more slowly. Nothing here locks, so the caller must
 * keep these calls apart.
 */
#include "display/overlay/frame_times.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace ks::display {

namespace {

// A gap this long is a pause (a loading hold, the panel), not a frame the graph should show.
constexpr double longest_frame_ms = 1000;

constexpr Colour backdrop{8, 10, 14, 180};
constexpr Colour frame_line{255, 255, 255, 60};
constexpr Colour text_colour{235, 238, 242, 255};
constexpr Colour quiet_text{170, 178, 190, 255};
constexpr Colour target_line{255, 255, 255, 90};
constexpr Colour on_time{90, 210, 120, 230};
constexpr Colour late{235, 190, 70, 230};
constexpr Colour very_late{235, 80, 70, 240};

}  // namespace

void FrameTimes::note_frame(Clock::time_point now) {
    // The first call has no earlier frame to measure from, so it only sets the start.
    if (started_) {
        const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
        if (ms >= 0 && ms <= longest_frame_ms) {
            times_[next_] = ms;
            next_ = (next_ + 1) % kept;
            count_ = std::min(count_ + 1, kept);
        }
    }
    started_ = true;
    // Moves on even when the gap was left out, so that the first frame after a pause is measured
    // from the pause's end.
    last_ = now;
}

double FrameTimes::recent(std::size_t i) const {
    if (i >= count_)
        return 0;
    // next_ is the slot to be written next, so the newest time lies just before it. Adding kept
    // first keeps the unsigned sum from going below zero: with next_ at 2, i = 0 reads slot 1 and
    // i = 3 reads slot 238.
    return times_[(next_ + kept - 1 - i) % kept];
}

const FrameTimeFigures& FrameTimes::figures(Clock::time_point now) {
    // A zero time point means that no figures have been taken yet.
    if (figures_taken_ != Clock::time_point{} && now - figures_taken_ < figures_period)
        return figures_;
    figures_taken_ = now;
    double total = 0, worst = 0;
    std::size_t frames = 0;
    // The frame that crosses 1000 ms is still counted. Frames of 16 ms stop at 63, with a total of
    // 1008 ms, which gives 62.5 frames a second. Above 240 frames a second the ring holds less
    // than a second, and all of it is used.
    while (frames < count_ && (frames == 0 || total < 1000)) {
        const double ms = recent(frames);
        total += ms;
        worst = std::max(worst, ms);
        ++frames;
    }
    // A total of zero, from frames with the same time stamp, would divide by zero.
    figures_ = frames == 0 || total <= 0
                   ? FrameTimeFigures{}
                   : FrameTimeFigures{.frames_per_second = 1000.0 * double(frames) / total,
                                      .average_ms = total / double(frames),
                                      .worst_ms = worst};
    return figures_;
}

FrameTimeLayout frame_time_layout(int window_height) {
    // Whole steps only: a height of 1080 gives 1, 2160 gives 3 and a picture of 792 by 288.
    // Heights below 720 still give 1.
    const int scale = std::clamp(window_height / 720, 1, 4);
    return {.scale = scale, .width = 264 * scale, .height = 96 * scale, .margin = 12 * scale};
}

void draw_frame_times(Canvas& canvas, const FrameTimeLayout& layout, FrameTimes& times,
                      double target_ms, FrameTimes::Clock::time_point now) {
    const int s = layout.scale;
    canvas.clear();
    canvas.fill({0, 0, layout.width, layout.height}, backdrop);
    canvas.outline({0, 0, layout.width, layout.height}, s, frame_line);

    const FrameTimeFigures& figures = times.figures(now);
    const int pad = 8 * s;
    const int rate_width = canvas.text(
        pad, 5 * s, fmt::format("{:.0f} fps", figures.frames_per_second), 20 * s, text_colour);
    canvas.text(pad + rate_width + 10 * s, 11 * s,
                fmt::format("{:.1f} ms  (worst {:.1f})", figures.average_ms, figures.worst_ms),
                13 * s, quiet_text);

    // The graph: one bar a frame, the newest at the right, twice the target frame time high.
    const Rect graph{pad, 34 * s, layout.width - 2 * pad, layout.height - 34 * s - pad};
    // At least 1 ms, so that a target of 0 doesn't divide by zero below.
    const double top_ms = std::max(target_ms * 2, 1.0);
    const int bar = std::max(1, s);
    // The graph is 248 bars wide at every scale, so all 240 kept times fit.
    const std::size_t bars = std::size_t(graph.width / bar);
    for (std::size_t i = 0; i < bars && i < times.count(); ++i) {
        const double ms = times.recent(i);
        // At least one pixel, so that a very short frame still shows, and no higher than the graph
        // for a long one.
        const int height =
            std::clamp(int(std::lround(ms / top_ms * graph.height)), 1, graph.height);
        // A tenth over the target still passes as on time: for a target of 20 ms, up to 22 ms is
        // on time and up to 40 ms late.
        const Colour colour = ms <= target_ms * 1.1 ? on_time
                              : ms <= target_ms * 2 ? late
                                                    : very_late;
        canvas.fill({graph.x + graph.width - int(i + 1) * bar, graph.y + graph.height - height, bar,
                     height},
                    colour);
    }
    // The guide at the target frame time, its label on a patch of the backdrop to stay legible.
    const int guide = graph.y + graph.height / 2;
    canvas.fill({graph.x, guide, graph.width, std::max(1, s / 2)}, target_line);
    const std::string label = fmt::format("{:.1f} ms", target_ms);
    const int label_size = 10 * s;
    const int label_width = canvas.text_width(label, label_size);
    canvas.fill({graph.x, guide - label_size - 2 * s, label_width + 4 * s, label_size + s},
                {backdrop.r, backdrop.g, backdrop.b, 230});
    canvas.text(graph.x + 2 * s, guide - label_size - 2 * s, label, label_size, quiet_text);
}

}  // namespace ks::display
