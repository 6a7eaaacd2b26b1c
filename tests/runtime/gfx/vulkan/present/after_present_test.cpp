/*
 * Checks what is worked out and logged once a frame has been presented: battle frames, the first
 * battle's line, the split of a slow present job and the line for draws left out. Times are made
 * up from a fixed start, so the figures in the expected lines are exact. Each frame goes to the
 * activity gate first and then to the frame end, which hands back text, empty when there is
 * nothing to say.
 */
#include "gfx/vulkan/present/after_present.h"

#include <gmock/gmock.h>

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;
using Time = PresentTimes::Time;

// A job whose nine steps took 1, 2, ... 9 ms in turn, from `start`.
PresentTimes steps(Time start, bool submitted = true) {
    PresentTimes times{.submitted = submitted};
    // The points in time are running sums: 0, 1, 3, 6 and so on up to 45 ms, so neighbouring
    // points lie 1, 2, ... 9 ms apart.
    for (int step = 0; step < PresentTimes::count; ++step)
        times.at[step] = start + std::chrono::milliseconds(step * (step + 1) / 2);
    return times;
}

// The present path moves the gate on and then ends the frame.
std::string end_frame(AfterPresent& after, ActivityGate& gate, std::int64_t frame,
                      const FrameCounts& counts, const PresentTimes& times, Time now) {
    // The gate goes first so that it already knows this frame, and whether it is a fight, when the
    // frame end runs.
    gate.frame_presented(frame, fight_frame(counts));
    return after.frame_end(frame, counts, times, now);
}

TEST(AfterPresent, ManyDrawsInAFightFrameMakeABattle) {
    ActivityGate gate;
    AfterPresent after({.slow_present_ms = 0}, gate);
    const Time start{};
    const struct {
        std::int64_t draws, dispatches;
        std::uint64_t battles;
        // A battle frame needs both many draws and a dispatch: 100 draws are too few, 500 without
        // a dispatch do not count, 121 with three do. The battle count stands still over the two
        // frames between.
        bool battle;
    } frames[] = {{150, 1, 1, true}, {100, 2, 1, false}, {500, 0, 1, false}, {121, 3, 2, true}};
    std::int64_t frame = 1;
    for (const auto& f : frames) {
        end_frame(after, gate, frame, {.draws = f.draws, .dispatches = f.dispatches}, steps(start),
                  start + 50ms);
        EXPECT_EQ(after.battle_frames(), f.battles) << frame;
        EXPECT_EQ(after.last_was_battle(), f.battle) << frame;
        ++frame;
    }
}

TEST(AfterPresent, TheFirstBattleIsSaidOnceWithTheLoadingScreenBeforeIt) {
    ActivityGate gate;
    AfterPresent after({.slow_present_ms = 0}, gate);
    const Time start{};
    std::string lines;
    for (std::int64_t frame = 1; frame <= 700; ++frame) {
        const bool loading = frame > 640;  // 60 frames of a loading screen at 60 a second
        // Frame 1 is the first present, so frame 701 comes 700 * 16.667 ms = 11.7 s after it. The
        // 400 draws of the early frames make no battle because they have no dispatches.
        const Time at = start + frame * 16667us;
        lines += end_frame(after, gate, frame, {.draws = loading ? 10 : 400}, steps(at), at);
    }
    const Time at = start + 701 * 16667us;
    lines += end_frame(after, gate, 701, {.draws = 900, .dispatches = 4}, steps(at), at);
    lines += end_frame(after, gate, 702, {.draws = 900, .dispatches = 4}, steps(at), at);
    EXPECT_EQ(lines,
              "nvn_vk: first battle frame is frame 701, 11.7 s after the first present; the "
              "loading screen before it lasted 1.0 s\n");
}

TEST(AfterPresent, ASlowJobIsSplitIntoItsStepsAtMostFourHundredTimes) {
    const ActivityGate gate;
    AfterPresent after({.slow_present_ms = 4}, gate);
    const Time start{};
    // The frame end gives the line its frame number. 36 ms is where the eighth step ends; the
    // ninth runs on to 45 ms, and the job is judged after that.
    after.frame_end(9, {}, steps(start), start + 36ms);
    const std::string line = after.slow_present(steps(start));
    EXPECT_EQ(line,
              "nvn_vk_presentlong: frame 9 (no fight): present job 45.00 ms = barrier and "
              "first-run hold 1.00 + pictures 2.00 + the kept present of the frame before "
              "(queue-present) 3.00 + acquire 4.00 + blit recorded 5.00 + its submission 6.00 + "
              "defer or queue-present 7.00 + front end frame end (frame marks, hitch table, log "
              "flush, list collect) 8.00 + our reports and look-ahead 9.00\n");
    // 3 ms in all, under the limit of 4.
    PresentTimes quick{.submitted = true};
    quick.at[PresentTimes::end] = start + 3ms;
    EXPECT_EQ(after.slow_present(quick), "");
    EXPECT_EQ(after.slow_present(steps(start, false)), "");  // no picture
    // Starts at 1 for the line already printed above. The two calls that gave no line used up none
    // of the allowance.
    int printed = 1;
    for (int i = 0; i < 500; ++i)
        printed += !after.slow_present(steps(start)).empty();
    EXPECT_EQ(printed, AfterPresent::most_slow_lines);
    // A limit of 0 turns the line off; it does not make every job slow.
    EXPECT_EQ(AfterPresent({.slow_present_ms = 0}, gate).slow_present(steps(start)), "");
}

TEST(AfterPresent, DrawsLeftOutBySkipModeAreSaidOncePerFrame) {
    EXPECT_EQ(left_out_line(120, true, 7),
              "nvn_vk_skipf: frame 120 (fight): 7 draws left out (shader_wait = skip)\n");
    EXPECT_EQ(left_out_line(121, false, 1),
              "nvn_vk_skipf: frame 121 (no fight): 1 draws left out (shader_wait = skip)\n");
    EXPECT_EQ(left_out_line(122, false, 0), "");
}

}  // namespace
}  // namespace ks::gfx::vk
