#include "gfx/vulkan/replay/bindings/samplers.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

class SamplersTest : public test::VulkanTest {};

// Distinct descriptions by their LOD bias.
nvn_sampler_desc description(int index) {
    return {.min_filter = 5, .lod_bias = float(index) / 1024};
}

// The settings panel's filtering: samplers made before are kept (recorded commands may use them)
// and made again with the new settings; once too many are kept, the settings reach new
// descriptions only.
TEST_F(SamplersTest, NewSettingsMakeTheSamplersAgainUntilTooManyAreKept) {
    Samplers samplers(device(), {});
    const VkSampler before = samplers.get(description(0));
    EXPECT_EQ(samplers.get(description(0)), before);

    ASSERT_EQ(samplers.change_settings({.anisotropic_filtering = 8}), 1u);
    EXPECT_EQ(samplers.size(), 0u);
    const VkSampler after = samplers.get(description(0));
    EXPECT_NE(after, before);
    EXPECT_EQ(samplers.settings().anisotropic_filtering, 8);
    EXPECT_TRUE(
        sampler_info(description(0), device(), samplers.settings(), false).anisotropyEnable);

    // 1500 made, twice kept: 3001 kept. A third time would keep more than 4096.
    constexpr int made = 1500;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < made; ++i)
            samplers.get(description(i));
        ASSERT_EQ(samplers.change_settings({.anisotropic_filtering = 4 - 2 * round}),
                  std::size_t(made));
    }
    EXPECT_EQ(samplers.kept(), std::size_t(1 + 2 * made));
    for (int i = 0; i < made; ++i)
        samplers.get(description(i));
    const VkSampler kept = samplers.get(description(0));
    EXPECT_EQ(samplers.change_settings({.lod_bias = 1}), std::nullopt);
    EXPECT_EQ(samplers.get(description(0)), kept) << "a made one stays";
    EXPECT_EQ(samplers.settings().lod_bias, 1);
    EXPECT_EQ(samplers.size(), std::size_t(made));
}

// Each trilinear sampler that the option raises is counted; the first and every hundredth say so.
TEST_F(SamplersTest, RaisedAnisotropyIsToldForTheFirstAndEveryHundredth) {
    Samplers samplers(device(), {.anisotropic_filtering = 8});
    testing::internal::CaptureStdout();
    for (int i = 0; i < 250; ++i)
        samplers.get(description(i));
    samplers.get({.min_filter = 1});  // bilinear: not raised
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output,
              "nvn_vk: anisotropic_filtering=8: 1 samplers raised so far (this one from 1)\n"
              "nvn_vk: anisotropic_filtering=8: 101 samplers raised so far (this one from 1)\n"
              "nvn_vk: anisotropic_filtering=8: 201 samplers raised so far (this one from 1)\n");
}

}  // namespace
}  // namespace ks::gfx::vk
