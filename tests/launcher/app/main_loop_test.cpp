/*
 * Holds the main loop to its waits: 50 ms at rest, 30 ms while a job runs, and just until the next
 * frame after input or during an animation.
 */
#include <gmock/gmock.h>

#include "launcher/app/app.h"

namespace ks::launcher::app {
namespace {

TEST(MainLoop, WaitsForTheNextFrameOnlyWhileSomethingMoves) {
    const struct {
        bool input, animating, job;
        Sint32 wait;
    } cases[] = {
        {false, false, false, 50}, {false, false, true, 30}, {false, true, false, 8},
        {true, false, false, 8},   {true, false, true, 8},
    };
    // The next draw is 7.5 ms off; the expected 8 does not cut the fraction.
    for (const auto& row : cases)
        EXPECT_EQ(wait_before_turn({.now = 1,
                                    .next_draw = 1.0075,
                                    .input_since_draw = row.input,
                                    .animating = row.animating,
                                    .job_runs = row.job}),
                  row.wait)
            << row.input << row.animating << row.job;
}

}  // namespace
}  // namespace ks::launcher::app
