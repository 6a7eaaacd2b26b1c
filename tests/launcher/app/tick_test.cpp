#include "launcher/app/tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ks::launcher::app {
namespace {

// The loudest sample within [from, to) seconds.
float peak(const std::vector<float>& samples, double from, double to) {
    float loudest = 0;
    for (auto i = std::size_t(from * tick_rate); i < std::size_t(to * tick_rate); ++i)
        loudest = std::max(loudest, std::fabs(samples.at(i)));
    return loudest;
}

TEST(Tick, OneNoteOrTwoThatRiseAndDecay) {
    const std::vector<float> single = synth_tick(1320, 0), pair = synth_tick(880, 1320);
    EXPECT_EQ(single.size(), 4320u);
    EXPECT_EQ(pair.size(), 10560u);
    EXPECT_EQ(single[0], 0);
    // The 2 ms rise, then the decay: e^-45 per second.
    EXPECT_NEAR(peak(single, 0.002, 0.004), 0.14 * std::exp(-45 * 0.002), 0.01);
    EXPECT_LT(peak(single, 0.08, 0.09), 0.14 * std::exp(-45 * 0.075));
    // The second note comes in at 0.06 s.
    EXPECT_GT(peak(pair, 0.062, 0.064), 2 * peak(pair, 0.057, 0.059));
    EXPECT_LT(peak(pair, 0, 0.22), 0.28);
}

}  // namespace
}  // namespace ks::launcher::app
