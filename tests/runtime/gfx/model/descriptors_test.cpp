/*
 * Checks how texture and sampler pools are filled, finalized and read back through packed handles.
 * One test races registration against finalizing; the other follows a single handle as its texture
 * and then its sampler pool are finalized.
 */
#include "gfx/model/descriptors.h"

#include <gmock/gmock.h>

#include <thread>

namespace ks::gfx {
namespace {

// Game threads may register into a pool while another finalizes it.
TEST(Descriptors, APoolFinalizedDuringARegistrationStaysEmpty) {
    constexpr std::uint32_t size = 8;
    Descriptors descriptors;
    nvn_texture texture;
    // The race can fall either way, so it is repeated; a registration before or after the
    // finalizing must leave the pool equally empty.
    for (int round = 0; round < 50; ++round) {
        nvn_texture_pool pool{.size = size};
        {
            // The inner block ends by joining this thread, so the checks below read the pool with
            // no writer left.
            const std::jthread registering([&] {
                for (std::uint32_t i = 0; i < 100; ++i)
                    descriptors.set(pool, i % size, ViewedTexture{&texture, {}});
            });
            descriptors.finalize(pool);
        }
        EXPECT_THAT(pool.entries, testing::IsEmpty()) << round;
        for (std::uint32_t index = 0; index < size; ++index) {
            const nvn_texture_handle handle{index | 1ull << 32};
            EXPECT_FALSE(descriptors.nvn_resolve_texture_handle(&pool, nullptr, handle).texture);
        }
    }
}

TEST(Descriptors, AHandleNamesATextureAndASamplerApart) {
    Descriptors descriptors;
    nvn_texture texture;
    nvn_texture_pool textures{.size = 1024};
    nvn_sampler_pool samplers{.size = 4};
    descriptors.set(textures, 5, ViewedTexture{&texture, {}});
    descriptors.set(samplers, 3, std::optional(nvn_sampler_desc{.lod_bias = 2}));
    descriptors.set(samplers, 4, std::optional(nvn_sampler_desc{}));
    const std::uint64_t before = descriptors.nvn_descriptor_generation();

    const auto resolved = [&](std::uint64_t handle) {
        return descriptors.nvn_resolve_texture_handle(&textures, &samplers, {handle});
    };
    // The low 20 bits are the texture's index and the bits from 20 up the sampler's: 0x0030'0005
    // is texture 5 with sampler 3.
    EXPECT_EQ(resolved(0x1'0030'0005).texture, &texture);
    EXPECT_EQ(resolved(0x1'0030'0005).sampler->lod_bias, 2);
    EXPECT_FALSE(resolved(0x1'0020'0005).sampler);
    EXPECT_FALSE(resolved(0x1'000F'FFFF).texture);
    EXPECT_FALSE(resolved(0x1'0040'0005).sampler);  // beyond the pool, however it was set

    texture.finalized = true;
    EXPECT_FALSE(resolved(0x1'0030'0005).texture);
    descriptors.finalize(samplers);
    EXPECT_FALSE(resolved(0x1'0030'0005).sampler);
    // Finalizing the pool moves the generation by one; look-ups and the texture's flag do not.
    EXPECT_EQ(descriptors.nvn_descriptor_generation(), before + 1);
}

}  // namespace
}  // namespace ks::gfx
