/*
 * Presents numbered frames to an ActivityGate, some marked as fight frames, and checks how long it
 * goes on reporting a fight as near. Further tests cover what counts as a fight frame and what a
 * second thread may see.
 */
#include "gfx/common/activity_gate.h"

#include <gtest/gtest.h>

#include <thread>

namespace ks::gfx {
namespace {

TEST(ActivityGate, AFightStaysNearForItsFramesAfterTheLastFightFrame) {
    ActivityGate gate;
    EXPECT_FALSE(gate.near());
    EXPECT_EQ(gate.frames_since_fight(), std::nullopt);
    const struct {
        std::int64_t frame;
        bool fight;
        bool in_fight, near;
        std::optional<std::int64_t> since;
    } rows[] = {
        {1, false, false, false, std::nullopt},
        {2, true, true, true, 0},
        {3, true, true, true, 0},
        {4, false, false, true, 1},
        {602, false, false, true, 599},
        {603, false, false, false, 600},
        {604, true, true, true, 0},
    };
    // The default span is 600 frames: after the fight on frame 3, frame 602 is 599 later and still
    // near, while 603 is 600 later and not.
    for (const auto& row : rows) {
        gate.frame_presented(row.frame, row.fight);
        EXPECT_EQ(gate.in_fight(), row.in_fight) << row.frame;
        EXPECT_EQ(gate.near(), row.near) << row.frame;
        EXPECT_EQ(gate.frames_since_fight(), row.since) << row.frame;
    }
    EXPECT_EQ(gate.fight_frames(), 3);
    EXPECT_EQ(gate.last_fight_frame(), 604);
    // Asks about frames not presented yet, counted from the last fight on 604.
    EXPECT_TRUE(gate.near_at(1203));
    EXPECT_FALSE(gate.near_at(1204));
}

TEST(ActivityGate, TheGameSaysHowLongAFightStaysNear) {
    ActivityGate gate(10);
    gate.frame_presented(5, true);
    gate.frame_presented(14, false);
    EXPECT_TRUE(gate.near());
    gate.frame_presented(15, false);
    EXPECT_FALSE(gate.near());
}

TEST(ActivityGate, FramesThatDispatchComputeWorkAreFightFrames) {
    // Draws alone, however many, do not make a fight.
    EXPECT_FALSE(fight_frame({.draws = 900}));
    EXPECT_TRUE(fight_frame({.draws = 1, .dispatches = 1}));
}

// Readers on other threads see a whole frame: once the fight mark is up, so is its frame.
TEST(ActivityGate, ReadersOnOtherThreadsSeeTheFightWithItsFrame) {
    ActivityGate gate;
    std::jthread reader([&] {
        // Spins until the mark shows, then reads without further waiting, so the gate must publish
        // the frame number before the mark.
        while (!gate.in_fight()) {
        }
        EXPECT_EQ(gate.last_fight_frame(), 7);
        EXPECT_TRUE(gate.near());
    });
    for (std::int64_t frame = 1; frame < 7; ++frame)
        gate.frame_presented(frame, false);
    gate.frame_presented(7, true);
}

}  // namespace
}  // namespace ks::gfx
