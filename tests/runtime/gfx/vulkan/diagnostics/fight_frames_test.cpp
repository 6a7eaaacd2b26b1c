/*
 * Checks the line that sums up the frames of a fight and the recorder that supplies them.
 * FightFrames files each present under its frame number with the time since the previous present;
 * fight_line takes such records with a parallel list of GPU times and returns the text, or nothing
 * if too few fight frames remain.
 */
#include "gfx/vulkan/diagnostics/fight_frames.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;

// Calm frames and the first 30 of the fight are left out; the 100 after them are: GPU times 1 to
// 100 ms, and 20 ms between presents but 40 ms for the last ten.
struct Battle {
    // Entry i here and entry i of `gpu_ms` are the same frame, so both must grow together, as
    // `add` sees to.
    std::vector<FightFrame> frames;
    std::vector<float> gpu_ms;

    explicit Battle(int counted) {
        const auto add = [&](bool fight, float between, float gpu) {
            frames.push_back({fight, between});
            gpu_ms.push_back(gpu);
        };
        for (int i = 0; i < 5; ++i)
            add(false, 900, 900);
        // Calm frames in between show that the thirty are counted in fight frames, not in
        // positions; a 500 or 900 let in would become the maximum.
        for (int i = 0; i < 30; ++i) {
            add(true, 500, 700);
            add(false, 900, 900);
        }
        for (int i = 0; i < counted; ++i)
            add(true, i < 90 ? 20.0f : 40.0f, float(i + 1));
    }
};

TEST(FightFrames, TheBattleLineCountsTheFightFramesAfterTheFirstThirty) {
    // The times between presents add up to 90 * 20 + 10 * 40 = 2200 ms, and 100 frames in 2.2 s
    // give the 45.5 per second.
    const Battle battle(100);
    EXPECT_EQ(fight_line(battle.frames, battle.gpu_ms, true),
              "nvn_vk_gpu_fight: 100 battle frames: GPU ms per frame median 51.00, p99 100.00, "
              "max 100.00, mean 50.50 | time between presents: median 20.00 ms, p99 40.00, max "
              "40.00, 10 frames over 33.4 ms | 45.5 frames per second over the battle\n");
    EXPECT_NE(fight_line(battle.frames, {}, false)
                  .find("median 0.00, p99 0.00, max 0.00, mean 0.00 (KS_VK_GPUTIME not set: no "
                        "GPU times) | time between presents: median 20.00 ms"),
              std::string::npos);
    // 30 + 99 fight frames leave one too few after the first thirty.
    const Battle short_one(99);
    EXPECT_EQ(fight_line(short_one.frames, short_one.gpu_ms, true), "") << "129 fight frames";
    EXPECT_EQ(fight_line({}, {}, true), "");
}

TEST(FightFrames, EachFrameTakesTheTimeSinceThePresentBeforeWhateverItWas) {
    FightFrames fights;
    const FightFrames::Clock::time_point start{};
    fights.presented(0, false, start);
    fights.presented(1, true, start + 16ms);
    // Takes 50 - 16 = 34 ms, counted from frame 1; frame 2 keeps an empty record that fills its
    // place.
    fights.presented(3, true, start + 50ms);  // frame 2 was never presented
    // The first number past the end, and then a negative one: neither may add a record.
    fights.presented(std::int64_t(FightFrames::most), true, start + 60ms);
    fights.presented(-1, true, start + 70ms);
    const std::span<const FightFrame> frames = fights.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_FALSE(frames[0].battle);
    EXPECT_EQ(frames[0].between_ms, 0);
    EXPECT_TRUE(frames[1].battle);
    EXPECT_FLOAT_EQ(frames[1].between_ms, 16);
    EXPECT_FALSE(frames[2].battle);
    EXPECT_FLOAT_EQ(frames[3].between_ms, 34);
}

}  // namespace
}  // namespace ks::gfx::vk
