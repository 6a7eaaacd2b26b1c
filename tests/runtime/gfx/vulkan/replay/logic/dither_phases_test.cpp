// The dither pattern's test and its phases, against the definition: a phase shifts the order of
// the pattern's red values (ties in texel order) by 4096 p / 13 places.
#include "gfx/vulkan/replay/bindings/dither_phases.h"

#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

// Red runs from 1 to 254 and green is its complement, so the pattern passes the test; texel 7 gets
// red 1 + 918 % 254 = 157 - 0 and green 98.
Bytes pattern() {
    Bytes texels(std::size_t(dither_texels) * 4);
    for (std::size_t i = 0; i < std::size_t(dither_texels); ++i) {
        const auto r = std::uint8_t(1 + (i * 131 + i / 7) % 254);
        texels[i * 4] = r;
        texels[i * 4 + 1] = std::uint8_t(255 - r);
        texels[i * 4 + 2] = std::uint8_t(i * 3);
        texels[i * 4 + 3] = std::uint8_t(i);
    }
    return texels;
}

// Each row spoils or keeps one texel of a valid pattern, so the answer hangs on that texel alone.
// Red 0 and 255 come with their right complements, which shows that the range of red is checked as
// well, and texel 4095 shows that the check reaches the last one.
TEST(DitherPattern, OnlyTheGamesKindIsTaken) {
    const struct {
        const char* name;
        std::size_t texel;
        std::uint8_t r, g;
        bool taken;
    } rows[] = {
        {"the game's", 0, 1, 254, true},
        {"red 254", 4095, 254, 1, true},
        {"red 0", 17, 0, 255, false},
        {"red 255", 17, 255, 0, false},
        {"green not the complement", 4095, 100, 100, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes texels = pattern();
        texels[row.texel * 4] = row.r;
        texels[row.texel * 4 + 1] = row.g;
        EXPECT_EQ(is_dither_pattern(texels), row.taken);
    }
    // The first 64 texels are valid in themselves but too few.
    const Bytes whole = pattern();
    EXPECT_FALSE(is_dither_pattern(std::span(whole).first(64 * 4)));
}

TEST(DitherPattern, APhaseShiftsTheOrderOfValues) {
    const Bytes texels = pattern();
    std::vector<int> order(static_cast<std::size_t>(dither_texels));
    std::iota(order.begin(), order.end(), 0);
    // By red, then by place: the order of a stable sort.
    std::ranges::sort(order, {}, [&](int i) { return std::pair(texels[std::size_t(i) * 4], i); });
    // The inverse of order: rank[i] is the place of texel i in the sorted sequence, needed to step
    // from a texel to the one some places after it.
    std::vector<std::size_t> rank(order.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        rank[std::size_t(order[k])] = k;
    EXPECT_EQ(dither_phase(texels, 0), texels);
    for (const int p : {1, 6, 12}) {
        SCOPED_TRACE(p);
        const Bytes phase = dither_phase(texels, p);
        ASSERT_EQ(phase.size(), texels.size());
        ASSERT_TRUE(is_dither_pattern(phase));
        // Whole division rounds down: phases 1, 6 and 12 shift by 315, 1890 and 3780 places.
        const std::size_t shift = std::size_t(dither_texels * p / dither_phase_count);
        int wrong = 0;
        // Red and green come from the texel that lies shift places later in the order, wrapping
        // past the end; blue and alpha stay where they were. Mismatches are summed so that a
        // failure gives one number, not thousands of messages.
        for (std::size_t i = 0; i < order.size(); ++i) {
            const auto from = std::size_t(order[(rank[i] + shift) % order.size()]);
            wrong += phase[i * 4] != texels[from * 4] || phase[i * 4 + 1] != texels[from * 4 + 1] ||
                     phase[i * 4 + 2] != texels[i * 4 + 2] || phase[i * 4 + 3] != texels[i * 4 + 3];
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The frame number is divided by 30 and rounded down: 29 gives 0 and is on, 30 and 59 give 1 and
// are off, 60 gives 2 and is on again. Setting 1 stays on at frame 45, where alt would be off.
TEST(DitherSettings, AltIsOffWhenTheFrameOver30IsOdd) {
    const DitherSettings on{1}, off{0}, alt{2};
    EXPECT_TRUE(on.on_in(45));
    EXPECT_FALSE(off.on_in(5));
    EXPECT_TRUE(alt.on_in(29));
    EXPECT_FALSE(alt.on_in(30));
    EXPECT_FALSE(alt.on_in(59));
    EXPECT_TRUE(alt.on_in(60));
}

}  // namespace
}  // namespace ks::gfx::vk
