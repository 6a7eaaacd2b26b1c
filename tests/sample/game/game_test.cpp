/*
 * Plays whole games one Game::step at a time and checks the public state between steps. An empty
 * input means that nothing is pressed in that frame. Both loops that wait for an event are
 * bounded, so a game that never gets there ends in a failed check, not in a hang.
 */
#include "sample/game/rules/game.h"

#include <gtest/gtest.h>

namespace afterglow {
namespace {

constexpr int minute = 60 * 60;

TEST(SampleRules, TheDemoClearsEveryWallAndSetsNoRecord) {
    Game game(0);
    // 20 * 3600 gives at most 72000 steps to reach level 5.
    for (int frame = 0; frame < 20 * minute && game.world().level() < 5; ++frame) {
        game.step({});
        for (const Ball& ball : game.world().balls()) {
            const Rect bounds = ball.bounds();
            ASSERT_TRUE(bounds.left >= field.left && bounds.right <= field.right &&
                        bounds.top >= field.top)
                << "frame " << frame;
        }
    }
    EXPECT_EQ(game.world().level(), 5);
    EXPECT_EQ(game.best_score(), 0);
}

TEST(SampleRules, AGameCanBePausedAndLostAndThenTheDemoReturns) {
    Game game(0);
    for (int press = 0; press < 2; ++press)
        game.step({.action = true});
    game.step({.pause = true});
    // A ball in play would move, so an equal height after one more step shows that the pause
    // holds.
    const float height = game.world().balls()[0].centre.y;
    game.step({});
    EXPECT_EQ(game.world().balls()[0].centre.y, height);
    EXPECT_TRUE(game.events().empty());

    for (int frame = 0; frame < 5 * minute && game.mode() != Game::Mode::over; ++frame)
        game.step({.steering = -1, .action = true});
    ASSERT_EQ(game.mode(), Game::Mode::over);
    // Taken before the demo returns, to be compared with the best score afterwards.
    const int score = game.world().score();
    EXPECT_GT(score, 0);

    for (int frame = 0; frame < minute; ++frame)
        game.step({});
    EXPECT_EQ(game.mode(), Game::Mode::demo);
    EXPECT_EQ(game.best_score(), score);
}

}  // namespace
}  // namespace afterglow
