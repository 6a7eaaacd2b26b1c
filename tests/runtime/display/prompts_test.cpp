/*
 * Checks how button prompts follow the confirm swap and the rebinding, first as a plain result of
 * prompts_remapping and then through the state kept between calls. prompts_attach hands over the
 * table and the flag, prompts_update writes the remapping into them, and prompts_style_hash tells
 * whether the look has changed. Attaching therefore comes before the updates.
 */
#include "display/prompts.h"

#include <gtest/gtest.h>

#include <numeric>

namespace ks::display {
namespace {

constexpr std::uint8_t a = 0, b = 1, x = 2;

// Each button does its own job: entry n holds n.
std::array<std::uint8_t, 16> own_jobs() {
    std::array<std::uint8_t, 16> jobs;
    std::iota(jobs.begin(), jobs.end(), 0);
    return jobs;
}

TEST(Prompts, TheRemappingFollowsTheSwapAndTheRebinding) {
    EXPECT_FALSE(prompts_remapping({}).on);
    EXPECT_EQ(prompts_remapping({}).acts_as, own_jobs());

    const Remapping swapped = prompts_remapping({.swap_confirm = true});
    EXPECT_TRUE(swapped.on);
    EXPECT_EQ(swapped.acts_as[a], b);
    EXPECT_EQ(swapped.acts_as[b], a);
    EXPECT_EQ(swapped.acts_as[x], x);

    // X does A's job and A does X's: pressing X acts as A.
    std::array<std::uint8_t, 16> jobs = own_jobs();
    // The index is the button pressed and the entry the job it does, so jobs[2] is now 0 and
    // jobs[0] is 2. The confirm swap applies after that: X goes from 2 to 0 and then to 1.
    std::swap(jobs[a], jobs[x]);
    const Remapping rebound = prompts_remapping({.rebinding = jobs});
    EXPECT_EQ(rebound.acts_as[x], a);
    EXPECT_EQ(rebound.acts_as[a], x);
    EXPECT_TRUE(rebound.on);
    // With the swap on top, X (doing A's job) now confirms as B does.
    EXPECT_EQ(prompts_remapping({.swap_confirm = true, .rebinding = jobs}).acts_as[x], b);

    // A rebinding that changes nothing counts as no remapping.
    EXPECT_FALSE(prompts_remapping({.rebinding = own_jobs()}).on);
}

TEST(Prompts, TheUpdateWritesTheGamesTableAndTheHashFollowsEverySetting) {
    std::array<std::uint8_t, 16> table{};
    // The flag starts at neither 0 nor 1, so the checks show that the updates write it.
    std::int32_t on = 7, control_type = 0;
    prompts_attach(table, on, &control_type);
    EXPECT_EQ(table, own_jobs());

    prompts_update({.swap_confirm = true});
    EXPECT_EQ(on, 1);
    EXPECT_EQ(table[a], b);
    const std::uint64_t swapped = prompts_style_hash();
    EXPECT_NE(swapped, 0u);

    prompts_update({});
    EXPECT_EQ(on, 0);
    EXPECT_EQ(table, own_jobs());
    const std::uint64_t plain = prompts_style_hash();
    EXPECT_NE(plain, swapped);

    // The last one remaps nothing, yet the hash must still differ from having no rebinding.
    const PromptSettings variants[] = {
        {.style = 2},
        {.key_bindings = 12345},
        {.rebinding = own_jobs()},
    };
    for (const PromptSettings& settings : variants) {
        prompts_update(settings);
        EXPECT_NE(prompts_style_hash(), plain) << settings.style << " " << settings.key_bindings;
        EXPECT_NE(prompts_style_hash(), 0u);
    }

    prompts_update({});
    // The hash depends on the present settings, not on those before.
    EXPECT_EQ(prompts_style_hash(), plain);
    control_type = 2;
    prompts_update({});
    EXPECT_NE(prompts_style_hash(), plain) << "the game's control scheme changes what is shown";
    control_type = 99;  // not a scheme: counts as the first
    prompts_update({});
    EXPECT_EQ(prompts_style_hash(), plain);

    prompts_attach(table, on, nullptr);
}

TEST(Prompts, NoTextureIsTakenForAnAtlas) {
    const std::vector<std::uint8_t> pixels(256 * 256 * 4, 0x80);
    EXPECT_EQ(prompts_identify_texture(0x25, 256, 256, 1, 1, pixels.size(), pixels.data()), 0);
    std::vector<std::uint8_t> level = pixels;
    // Index 0 is what the call above returned for no atlas, and it must leave the pixels
    // untouched.
    prompts_patch_atlas(0, level, 256, 256, 0x25);
    EXPECT_EQ(level, pixels);
}

}  // namespace
}  // namespace ks::display
