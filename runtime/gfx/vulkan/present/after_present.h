// After the last picture of a frame went out: the battle frames (fight frames of many draws, as the
// activity gate tells fights), the first battle's line, and the slow-present line
// (KS_VK_PRESENTLOG) that splits a long present job into its steps.
//
// Render thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "gfx/common/activity_gate.h"
#include "gfx/common/frame_report.h"

namespace ks::gfx::vk {

// When the steps of one present job ended, in order.
struct PresentTimes {
    using Time = std::chrono::steady_clock::time_point;
    enum Step {
        start,
        holds_end,          // the loading-screen barrier
        before_kept,        // after the captures
        after_kept,         // the held pictures of the frame before sent
        after_acquire,      // of the last picture
        before_submission,  // its commands recorded
        after_submission,
        after_decision,   // shown or held
        after_frame_end,  // the front end's books closed
        end,              // the textures made ahead and the reports done too
        count,
    };
    std::array<Time, count> at{};
    bool submitted = false;  // a picture was submitted in this job
};

struct AfterPresentSettings {
    double slow_present_ms = 4;  // KS_VK_PRESENTLOG; below 1: no lines

    static AfterPresentSettings from_environment();
};

// Draws that skip mode (shader_wait = skip) left out of a frame rather than wait for their
// pipelines; empty when there were none.
std::string left_out_line(std::int64_t frame, bool fight, std::uint64_t draws);

class AfterPresent {
public:
    static constexpr std::int64_t battle_draws = 120, loading_draws = 60;
    static constexpr std::int64_t loading_from_frame = 601;
    static constexpr int most_slow_lines = 400;

    // `activity` has been moved on for the frame before each `frame_end`.
    AfterPresent(AfterPresentSettings settings, const ActivityGate& activity)
        : settings_(settings), activity_(activity) {}

    // The frame's end, with its counts and the job's times so far, `now` being the end of the
    // front end's books. Answers the lines to print.
    std::string frame_end(std::int64_t frame, const FrameCounts& counts, const PresentTimes& times,
                          PresentTimes::Time now);
    // Once the job is over, every step noted: the slow-present line of the frame of the last
    // `frame_end`, or nothing.
    std::string slow_present(const PresentTimes& times);

    std::uint64_t battle_frames() const { return battle_frames_; }
    // Whether the frame of the last `frame_end` was a battle frame: a fight frame of more than
    // `battle_draws` draws.
    bool last_was_battle() const { return last_battle_; }

private:
    const AfterPresentSettings settings_;
    const ActivityGate& activity_;
    std::uint64_t battle_frames_ = 0;
    bool last_battle_ = false;
    std::int64_t frame_ = 0;
    bool fight_ = false;
    std::optional<PresentTimes::Time> first_present_, loading_since_;
    bool first_battle_said_ = false;
    int slow_lines_ = 0;
};

}  // namespace ks::gfx::vk
