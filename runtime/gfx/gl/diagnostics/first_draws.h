// Drivers finish compiling at the first draw with a pair of programs. This measures those draws for
// the hitch profiler, and with KS_FIRSTDRAW_WARM takes the cost in a discarded point before them.
#pragma once

#include <set>

#include "gfx/gl/driver/debug_output.h"
#include "gfx/gl/replay/draw.h"
#include "gfx/gl/replay/state.h"

namespace ks::gfx::gl {

class FirstDraws {
public:
    FirstDraws(const Settings& settings, const nvn_gl_replay_state& state, const DebugOutput& debug)
        : settings_(settings), state_(state), debug_(debug) {}

    void nvn_gl_first_draw_warm();
    // After a draw call that began at `start`.
    void nvn_gl_hitch_draw(const Draw& draw, platform::Clock::time_point start);

private:
    using Pair = std::pair<GLuint, GLuint>;

    struct SlowDraws {
        std::int64_t count = 0;
        double milliseconds = 0;
    };

    Pair current_pair() const {
        return {state_.programs.vertex_object(), state_.programs.fragment_object()};
    }
    std::string state_line(const Draw& draw) const;
    std::string driver_lines(platform::Clock::time_point start, double milliseconds) const;

    const Settings& settings_;
    const nvn_gl_replay_state& state_;
    const DebugOutput& debug_;
    std::set<Pair> warmed_, timed_;
    SlowDraws slow_first_, slow_later_;
};

}  // namespace ks::gfx::gl
