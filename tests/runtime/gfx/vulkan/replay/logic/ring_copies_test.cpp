/*
 * Checks a table of copies made into a ring buffer. A copy goes in with its source address, its
 * size, a number for the ring's current run and its offset in the ring. A lookup with the same
 * address, size and run gives the offset back until a write over the source, a full reset or an
 * overflow of the table drops the entry.
 */
#include "gfx/vulkan/replay/bindings/ring_copies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ks::gfx::vk {
namespace {

struct Range {
    std::uint64_t address, size;
};

// Three copies, then a write of the renderer's own: which of them are still bound where they lie.
TEST(RingCopies, ARendererWriteForgetsTheCopiesItOverlapsOnly) {
    const Range held[] = {{0x1000, 0x100}, {0x1100, 0x40}, {0x8000, 0x10}};
    struct Case {
        const char* name;
        bool by_range;
        Range written;
        std::vector<bool> kept;
    };
    // Ranges are half open: a write of 0x10 at 0x7ff0 stops at 0x8000 and spares the copy there,
    // while 0x20 at 0x10f0 reaches 0x1110 and hits the first two copies.
    const Case cases[] = {
        {"outside every copy", true, {0x9000, 16}, {true, true, true}},
        {"between two copies", true, {0x2000, 0x100}, {true, true, true}},
        {"the first byte of one", true, {0x1100, 1}, {true, false, true}},
        {"the last byte of one", true, {0x10ff, 1}, {false, true, true}},
        {"across two", true, {0x10f0, 0x20}, {false, false, true}},
        {"ending where one starts", true, {0x7ff0, 0x10}, {true, true, true}},
        {"a length of 0: all of memory", true, {0x9000, 0}, {false, false, false}},
        {"an address of 0: all of memory", true, {0, 16}, {false, false, false}},
        {"KS_VK_RING_RANGE=0", false, {0x9000, 16}, {false, false, false}},
    };
    for (const Case& c : cases) {
        RingCopies copies(c.by_range);
        std::uint64_t offset = 0;
        // The copies get offsets 256, 512 and 768, which is why the check below expects 256 * (i +
        // 1).
        for (const Range& range : held)
            ASSERT_TRUE(copies.add(range.address, range.size, 7, offset += 256));
        copies.forget(c.written.address, c.written.size);
        for (std::size_t i = 0; i < std::size(held); ++i) {
            const auto found = copies.find(held[i].address, held[i].size, 7);
            EXPECT_EQ(found.has_value(), c.kept[i]) << c.name << ", copy " << i;
            if (found)
                EXPECT_EQ(*found, 256 * (i + 1)) << c.name << ", copy " << i;
        }
    }
}

TEST(RingCopies, ACopyHoldsForItsRangeAndRingRestartOnly) {
    RingCopies copies;
    ASSERT_TRUE(copies.add(0x1000, 64, 3, 512));
    EXPECT_EQ(copies.find(0x1000, 64, 3), 512u);
    EXPECT_EQ(copies.find(0x1000, 32, 3), std::nullopt) << "another size";
    EXPECT_EQ(copies.find(0x1000, 64, 4), std::nullopt) << "the ring started over";
    copies.forget_all();
    EXPECT_EQ(copies.find(0x1000, 64, 3), std::nullopt);
    // After a search that forgot some, the span still bounds what is left.
    ASSERT_TRUE(copies.add(0x1000, 64, 3, 0));
    ASSERT_TRUE(copies.add(0x5000, 64, 3, 64));
    copies.forget(0x1000, 1);
    // 0x5020 lies inside 0x5000 to 0x5040, so this copy must go although the forget before it has
    // just removed its neighbour.
    copies.forget(0x5020, 1);
    EXPECT_EQ(copies.size(), 0u);
}

TEST(RingCopies, AFullTableStartsAgainWithTheNewCopy) {
    RingCopies copies;
    for (std::uint64_t i = 0; i < RingCopies::most; ++i)
        ASSERT_TRUE(copies.add(0x1000 + 16 * i, 16, 0, i));
    // False reports that the older copies were dropped; the new one is stored all the same.
    EXPECT_FALSE(copies.add(0x100000, 16, 0, 4096)) << "a new table";
    EXPECT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.find(0x100000, 16, 0), 4096u);
    EXPECT_EQ(copies.find(0x1000, 16, 0), std::nullopt);
    // The span starts again too: a write below the new copy forgets nothing.
    copies.forget(0x1000, 16);
    EXPECT_EQ(copies.find(0x100000, 16, 0), 4096u);
    EXPECT_TRUE(copies.add(0x200000, 16, 0, 4112));
}

}  // namespace
}  // namespace ks::gfx::vk
