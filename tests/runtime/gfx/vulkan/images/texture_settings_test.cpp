/*
 * Checks which frames use the write watch's clusters, and that the alternating mode is off until
 * its environment variable turns it on.
 */
#include "gfx/vulkan/images/textures.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

// KS_VK_CUTC_ALT: the write watch's clusters in frames 1 to 300, not in 301 to 600, and so on.
TEST(TextureSettings, AlternatingClustersTakeTurnsOfThreeHundredFrames) {
    struct Case {
        std::int64_t frame;
        bool alternate, clusters;
    };
    // With alternation on, the turn follows from (frame - 1) / 300: frame 300 gives 0 and has
    // clusters, 301 gives 1 and has none, 601 gives 2 and has them again. Frame 0 belongs to the
    // first turn.
    const Case cases[] = {{1, false, true},   {301, false, true}, {0, true, true},
                          {1, true, true},    {300, true, true},  {301, true, false},
                          {600, true, false}, {601, true, true},  {900, true, true},
                          {901, true, false}};
    for (const Case& c : cases)
        EXPECT_EQ(clusters_in_frame(c.frame, c.alternate), c.clusters)
            << c.frame << (c.alternate ? " alternating" : "");
    // Read before the variable is set, so this sees the default.
    EXPECT_FALSE(TextureSettings::from_environment(false).alternate_clusters);
    const ks::test::ScopedEnv on("KS_VK_CUTC_ALT", "1");
    EXPECT_TRUE(TextureSettings::from_environment(false).alternate_clusters);
}

}  // namespace
}  // namespace ks::gfx::vk
