/*
 * Checks the list of free ranges inside one block: taking carves an aligned piece out of the first
 * range that fits, and giving puts a piece back and merges it with its neighbours. The first tests
 * compare the exact list after a few steps; the last two cut a block into many pieces and expect a
 * single range once all are returned. The caller remembers the size of each piece, because giving
 * back takes both offset and size.
 */
#include "gfx/vulkan/memory/free_ranges.h"

#include <gtest/gtest.h>

#include <random>

namespace ks::gfx::vk {
namespace {

using Ranges = std::vector<FreeRange>;

TEST(FreeRanges, FirstFitSplitsAroundTheAlignedStart) {
    struct Case {
        const char* name;
        Ranges before;
        std::uint64_t size, alignment;
        std::optional<std::uint64_t> offset;
        Ranges after;
    };
    // In the range of 1000 bytes at 100 the aligned start is 256. That leaves a gap of 156 bytes
    // before it and, from 512 to 1100, a rest of 588. In the range of 300 at 100 the piece would
    // end at 512, past 400, so the next range is used.
    const Case cases[] = {
        {"no gap, no rest: the range goes", {{0, 256}, {512, 256}}, 256, 256, 0, {{512, 256}}},
        {"no gap, rest", {{0, 1024}}, 100, 256, 0, {{100, 924}}},
        {"gap, no rest", {{100, 412}}, 256, 256, 256, {{100, 156}}},
        {"gap and rest: two ranges", {{100, 1000}}, 256, 256, 256, {{100, 156}, {512, 588}}},
        {"too small after alignment: the next range",
         {{100, 300}, {1024, 256}},
         256,
         256,
         1024,
         {{100, 300}}},
        {"nothing fits", {{0, 100}, {256, 100}}, 200, 256, std::nullopt, {{0, 100}, {256, 100}}},
    };
    for (const Case& c : cases) {
        // Starts with nothing free, so the list is exactly what the case gives.
        FreeRanges ranges(0);
        for (const FreeRange& range : c.before)
            ranges.give(range.offset, range.size);
        EXPECT_EQ(ranges.take(c.size, c.alignment), c.offset) << c.name;
        // For the case that fits nowhere this also shows that a failed take leaves the list as it
        // was.
        EXPECT_EQ(ranges.ranges(), c.after) << c.name;
    }
}

TEST(FreeRanges, FreedNeighboursMergeIntoOneRange) {
    // Three adjacent allocations; the middle one goes first, then either neighbour.
    for (const bool left_first : {true, false}) {
        FreeRanges ranges(4096);
        // The three offsets are 0, 256 and 512, as the declarators are evaluated in order. The
        // free tail starts at 768.
        const auto a = ranges.take(256, 256), b = ranges.take(256, 256), c = ranges.take(256, 256);
        ASSERT_TRUE(a && b && c);
        ranges.give(*b, 256);
        EXPECT_EQ(ranges.ranges(), (Ranges{{256, 256}, {768, 3328}}));
        // The last piece touches the freed middle and the tail, so giving it back joins ranges on
        // both sides at once.
        ranges.give(left_first ? *a : *c, 256);
        ranges.give(left_first ? *c : *a, 256);
        EXPECT_EQ(ranges.ranges(), (Ranges{{0, 4096}})) << left_first;
    }
}

// A block cut into more pieces than a fixed list of 512 ranges could hold gives every byte back.
TEST(FreeRanges, AFragmentedBlockLosesNoFreedByte) {
    constexpr std::uint64_t pieces = 2000, piece = 256, size = pieces * piece;
    FreeRanges ranges(size);
    std::vector<std::uint64_t> offsets;
    // The pieces are as large as the alignment, so no gaps arise and the block of 512000 bytes is
    // used up after exactly 2000 takes.
    while (const auto offset = ranges.take(piece, 256))
        offsets.push_back(*offset);
    ASSERT_EQ(offsets.size(), pieces);

    // Every other piece first: 1000 separate free ranges.
    for (std::size_t i = 0; i < offsets.size(); i += 2)
        ranges.give(offsets[i], piece);
    // A piece still in use lies between each two freed ones, so nothing can merge yet.
    EXPECT_EQ(ranges.ranges().size(), pieces / 2);
    EXPECT_EQ(ranges.free_bytes(), size / 2);

    std::mt19937 random(7);
    std::vector<std::uint64_t> rest;
    for (std::size_t i = 1; i < offsets.size(); i += 2)
        rest.push_back(offsets[i]);
    std::ranges::shuffle(rest, random);
    for (const std::uint64_t offset : rest)
        ranges.give(offset, piece);
    EXPECT_EQ(ranges.ranges(), (Ranges{{0, size}}));
}

TEST(FreeRanges, RandomTakesAndGivesNeverOverlapAndAllComeBack) {
    std::mt19937 random(11);
    constexpr std::uint64_t size = 1 << 20;
    FreeRanges ranges(size);
    std::vector<FreeRange> live;
    for (int step = 0; step < 4000; ++step) {
        // The check for an empty list comes first and also keeps the modulo below from dividing by
        // zero. About two steps in three take, so the block tends to fill and some takes find no
        // room.
        if (live.empty() || random() % 3 != 0) {
            const std::uint64_t length = 1 + random() % 5000;
            // 256, 512 or 1024.
            const std::uint64_t alignment = std::uint64_t{256} << (random() % 3);
            if (const auto offset = ranges.take(length, alignment)) {
                EXPECT_EQ(*offset % alignment, 0u);
                for (const FreeRange& other : live)
                    ASSERT_TRUE(*offset >= other.end() || *offset + length <= other.offset);
                live.push_back({*offset, length});
            }
        } else {
            const std::size_t index = random() % live.size();
            ranges.give(live[index].offset, live[index].size);
            live.erase(live.begin() + std::ptrdiff_t(index));
        }
        std::uint64_t in_use = 0;
        for (const FreeRange& range : live)
            in_use += range.size;
        // Gaps left by alignment must count as free, or the sum would fall short of the block.
        ASSERT_EQ(ranges.free_bytes() + in_use, size) << step;
        // Strictly less: two ranges that touch would be equal here, so this demands merging as
        // well as order.
        for (std::size_t i = 1; i < ranges.ranges().size(); ++i)
            ASSERT_LT(ranges.ranges()[i - 1].end(), ranges.ranges()[i].offset) << step;
    }
    for (const FreeRange& range : live)
        ranges.give(range.offset, range.size);
    EXPECT_EQ(ranges.ranges(), (Ranges{{0, size}}));
}

}  // namespace
}  // namespace ks::gfx::vk
