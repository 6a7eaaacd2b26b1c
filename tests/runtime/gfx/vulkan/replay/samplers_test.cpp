/*
 * Tests how game sampler descriptions become Vulkan samplers. The first two tests go through
 * Samplers, which makes a sampler on the first get of a description and returns the same handle
 * afterwards; they follow what a change of settings does to the samplers already made and what is
 * printed when anisotropy is raised. The third calls sampler_info directly, which only fills a
 * VkSamplerCreateInfo, so its tables can be checked field by field without making any sampler.
 */
#include "gfx/vulkan/replay/bindings/samplers.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

class SamplersTest : public test::VulkanTest {};

// Distinct descriptions by their LOD bias.
nvn_sampler_desc description(int index) {
    // Dividing by a power of two is exact in float, so no two indices round to the same bias: 1499
    // gives 1499/1024, about 1.46.
    return {.min_filter = 5, .lod_bias = float(index) / 1024};
}

// The settings panel's filtering: samplers made before are kept (recorded commands may use them)
// and made again with the new settings; once too many are kept, the settings reach new
// descriptions only.
TEST_F(SamplersTest, NewSettingsMakeTheSamplersAgainUntilTooManyAreKept) {
    Samplers samplers(device(), {});
    const VkSampler before = samplers.get(description(0));
    EXPECT_EQ(samplers.get(description(0)), before);

    // The result is the number of samplers moved to the kept ones: 1, because both gets above
    // named the same description. size() counts only those made since, hence 0.
    ASSERT_EQ(samplers.change_settings({.anisotropic_filtering = 8}), 1u);
    EXPECT_EQ(samplers.size(), 0u);
    const VkSampler after = samplers.get(description(0));
    EXPECT_NE(after, before);
    EXPECT_EQ(samplers.settings().anisotropic_filtering, 8);
    EXPECT_TRUE(
        sampler_info(description(0), device(), samplers.settings(), false).anisotropyEnable);

    // 1500 made, twice kept: 3001 kept. A third time would keep more than 4096.
    constexpr int made = 1500;
    // Anisotropy goes from 8 to 4 and then to 2, so each round is a real change. In round 0
    // description 0 is already made with 8, so 1499 new samplers and that one give the 1500
    // expected.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < made; ++i)
            samplers.get(description(i));
        ASSERT_EQ(samplers.change_settings({.anisotropic_filtering = 4 - 2 * round}),
                  std::size_t(made));
    }
    EXPECT_EQ(samplers.kept(), std::size_t(1 + 2 * made));
    for (int i = 0; i < made; ++i)
        samplers.get(description(i));
    // Taken while the samplers of the last accepted change are current, to compare with the handle
    // after the refused one.
    const VkSampler kept = samplers.get(description(0));
    // 3001 kept and 1500 current would make 4501, above 4096, so nothing is moved and nullopt
    // comes back. The new settings are stored all the same.
    EXPECT_EQ(samplers.change_settings({.lod_bias = 1}), std::nullopt);
    EXPECT_EQ(samplers.get(description(0)), kept) << "a made one stays";
    EXPECT_EQ(samplers.settings().lod_bias, 1);
    EXPECT_EQ(samplers.size(), std::size_t(made));
}

// Each trilinear sampler that the option raises is counted; the first and every hundredth say so.
TEST_F(SamplersTest, RaisedAnisotropyIsToldForTheFirstAndEveryHundredth) {
    Samplers samplers(device(), {.anisotropic_filtering = 8});
    testing::internal::CaptureStdout();
    // With 250 raised samplers the lines come at 1, 101 and 201; the next would be due at 301. The
    // indices must give distinct descriptions, since a repeated one is found and not made.
    for (int i = 0; i < 250; ++i)
        samplers.get(description(i));
    samplers.get({.min_filter = 1});  // bilinear: not raised
    const std::string output = testing::internal::GetCapturedStdout();
    // The whole captured text is compared, so any further line printed to stdout by these gets
    // fails the test.
    EXPECT_EQ(output,
              "nvn_vk: anisotropic_filtering=8: 1 samplers raised so far (this one from 1)\n"
              "nvn_vk: anisotropic_filtering=8: 101 samplers raised so far (this one from 1)\n"
              "nvn_vk: anisotropic_filtering=8: 201 samplers raised so far (this one from 1)\n");
}

// The game's descriptions as Vulkan samplers: filters, levels, wrap modes, depth compare and the
// border colours every device has.
TEST_F(SamplersTest, DescriptionsBecomeTheSamplersTheGameAsksFor) {
    constexpr VkFilter nearest = VK_FILTER_NEAREST, linear = VK_FILTER_LINEAR;
    constexpr VkSamplerMipmapMode level_nearest = VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                  level_linear = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    // Vulkan forbids a bias beyond this limit, and it differs between devices, so the expected
    // value is read from the device and not written as a number.
    const float most_bias = device().limits().maxSamplerLodBias;
    // Border colours are held as raw 32-bit words and ColorKind says how to read them, so float
    // channels are given by their bit patterns.
    const auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    struct Case {
        const char* name;
        nvn_sampler_desc description;
        bool integer;
        SamplerSettings settings;
        VkFilter min, mag;
        VkSamplerMipmapMode mipmaps;
        float min_lod, max_lod, bias;
    };
    // Without levels, minLod 0 and maxLod 0.25 with the nearest mipmap mode always round to level
    // 0, while a lod above 0 can still choose the min filter. A negative min_lod becomes 0, and
    // maxLod is never below minLod, as Vulkan requires: 3 and 1 give 3 and 3. The option's bias is
    // added only where levels are used: 1.5 stays 1.5 in the first row, while 1 + 1000 is cut to
    // the device's limit. Integer texels lose linear filtering but keep their level range.
    const Case cases[] = {
        {"nearest without levels keeps its bias",
         {.min_filter = 0, .mag_filter = 0, .min_lod = 2, .max_lod = 8, .lod_bias = 1.5f},
         false,
         {.lod_bias = 2},
         nearest,
         nearest,
         level_nearest,
         0,
         0.25f,
         1.5f},
        {"bilinear without levels",
         {.min_filter = 1},
         false,
         {},
         linear,
         linear,
         level_nearest,
         0,
         0.25f,
         0},
        {"a min filter above 5 is bilinear",
         {.min_filter = 9, .mag_filter = 0},
         false,
         {},
         linear,
         nearest,
         level_nearest,
         0,
         0.25f,
         0},
        {"the nearest level from 0",
         {.min_filter = 2, .min_lod = -1, .max_lod = 8},
         false,
         {},
         nearest,
         linear,
         level_nearest,
         0,
         8,
         0},
        {"trilinear: the largest level raised to the smallest",
         {.min_filter = 5, .min_lod = 3, .max_lod = 1, .lod_bias = -1},
         false,
         {},
         linear,
         linear,
         level_linear,
         3,
         3,
         -1},
        {"the option's bias, within the device's",
         {.min_filter = 4, .lod_bias = 1},
         false,
         {.lod_bias = 1000},
         nearest,
         linear,
         level_linear,
         0,
         1000,
         most_bias},
        {"integer texels are filtered by none",
         {.min_filter = 5},
         true,
         {},
         nearest,
         nearest,
         level_nearest,
         0,
         1000,
         0},
    };
    for (const Case& c : cases) {
        const VkSamplerCreateInfo info =
            sampler_info(c.description, device(), c.settings, c.integer);
        EXPECT_EQ(info.minFilter, c.min) << c.name;
        EXPECT_EQ(info.magFilter, c.mag) << c.name;
        EXPECT_EQ(info.mipmapMode, c.mipmaps) << c.name;
        EXPECT_EQ(info.minLod, c.min_lod) << c.name;
        EXPECT_EQ(info.maxLod, c.max_lod) << c.name;
        EXPECT_EQ(info.mipLodBias, c.bias) << c.name;
    }

    // The mirror clamp mode may be used only where this optional Vulkan 1.2 feature is on;
    // elsewhere wrap mode 2 is expected to fall back to mirrored repeat.
    const bool mirror_clamp = device().features().v12.samplerMirrorClampToEdge;
    // The three wrap values go to U, V and W in that order. Modes 0 and 7 both end as clamp to
    // edge, so the second call is needed to cover the rest.
    const VkSamplerCreateInfo wraps = sampler_info(
        {.wrap = {0, 1, 5}, .compare_mode = 1, .compare_function = 4}, device(), {}, false);
    EXPECT_EQ(wraps.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    EXPECT_EQ(wraps.addressModeV, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    EXPECT_EQ(wraps.addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
    EXPECT_TRUE(wraps.compareEnable);
    EXPECT_EQ(wraps.compareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
    const VkSamplerCreateInfo more = sampler_info({.wrap = {6, 2, 7}}, device(), {}, false);
    EXPECT_EQ(more.addressModeU, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
    EXPECT_EQ(more.addressModeV, mirror_clamp ? VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE
                                              : VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
    EXPECT_EQ(more.addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    EXPECT_FALSE(more.compareEnable);

    struct Border {
        ColorBits colour;
        ColorKind kind;
        VkBorderColor expected;
    };
    // Core Vulkan offers only transparent black, opaque black and opaque white, each as float or
    // integer, so other colours are brought to one of them. The rows fix the edges: a float alpha
    // of 0.4 is transparent and 0.5 is already opaque, and a single channel at 1 is enough for
    // white. An integer alpha of 5 counts as opaque.
    const Border borders[] = {
        {{bits(0.4f), bits(0.2f), bits(0.1f), bits(0.7f)},
         ColorKind::floating,
         VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK},
        {{0, 0, 0, bits(0.4f)}, ColorKind::floating, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK},
        {{bits(1), 0, 0, bits(0.5f)}, ColorKind::floating, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE},
        {{0, 0, 0, 5}, ColorKind::unsigned_integer, VK_BORDER_COLOR_INT_OPAQUE_BLACK},
        {{0, 0, 1, 5}, ColorKind::unsigned_integer, VK_BORDER_COLOR_INT_OPAQUE_WHITE},
    };
    for (std::size_t i = 0; i < std::size(borders); ++i)
        EXPECT_EQ(sampler_info({.border_color = borders[i].colour, .border_kind = borders[i].kind},
                               device(), {}, false)
                      .borderColor,
                  borders[i].expected)
            << "border " << i;
}

}  // namespace
}  // namespace ks::gfx::vk
