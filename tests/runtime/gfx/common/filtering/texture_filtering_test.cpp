#include "gfx/common/texture_filtering.h"

#include <gtest/gtest.h>

namespace ks::gfx {
namespace {

TEST(TextureFiltering, MovesMipmappedSamplersAndRaisesTrilinearOnes) {
    const TextureFiltering filtering{.lod_bias = 0.5f, .anisotropic_filtering = 8};
    const struct {
        std::uint8_t min_filter, compare_mode;
        float max_anisotropy;
        FilteredSampler expected;
    } cases[] = {
        {1, 0, 1, {0.25f, 1}},    // no mipmaps: the game's bias and anisotropy
        {3, 0, 1, {0.75f, 1}},    // the nearest level: the bias only
        {4, 0, 1, {0.75f, 8}},    // two levels blended: raised
        {5, 0, 16, {0.75f, 16}},  // the game asks for more already
        {5, 1, 1, {0.75f, 1}},    // a depth comparison keeps its filtering
        {9, 0, 1, {0.25f, 1}},    // unknown filters count as linear
    };
    for (const auto& [min_filter, compare_mode, max_anisotropy, expected] : cases) {
        nvn_sampler_desc description;
        description.min_filter = min_filter;
        description.compare_mode = compare_mode;
        description.max_anisotropy = max_anisotropy;
        description.lod_bias = 0.25f;
        const FilteredSampler got = filtered(description, filtering);
        EXPECT_EQ(got.lod_bias, expected.lod_bias) << int(min_filter);
        EXPECT_EQ(got.max_anisotropy, expected.max_anisotropy) << int(min_filter);
    }
    EXPECT_EQ(filtered({}, {}).max_anisotropy, 1) << "off leaves every sampler alone";
}

}  // namespace
}  // namespace ks::gfx
