/*
 * Checks when the heap accepts a new size or hands out blocks, and how the settings turn a screen
 * shape into available memory. Blocks come one after another from the base, and once one is out
 * the size is fixed.
 */
#include "memory/heap.h"

#include <gtest/gtest.h>

namespace ks::memory {
namespace {

TEST(Heap, ChangesItsSizeOnlyUntilABlockIsOut) {
    Heap heap;
    EXPECT_FALSE(heap.allocate_block(heap_unit));
    EXPECT_EQ(heap.set_size(heap_unit * 3 / 2), Heap::Resize::refused);
    // Negated as unsigned, this is a huge multiple of the unit, so only its magnitude can rule it
    // out.
    EXPECT_EQ(heap.set_size(-heap_unit), Heap::Resize::refused);
    EXPECT_EQ(heap.set_size(heap_unit), Heap::Resize::done);
    EXPECT_EQ(heap.set_size(3 * heap_unit), Heap::Resize::done);

    const core::GuestAddress base = heap.state().bounds.base;
    EXPECT_EQ(heap.allocate_block(heap_unit), base);
    // One of three units is out, so a request for three no longer fits, though two do.
    for (const std::uint64_t size : {std::uint64_t{0}, heap_unit / 2, 3 * heap_unit, -heap_unit})
        EXPECT_FALSE(heap.allocate_block(size)) << size;
    EXPECT_EQ(heap.allocate_block(2 * heap_unit), base + heap_unit);
    EXPECT_EQ(heap.set_size(3 * heap_unit), Heap::Resize::unchanged);
    EXPECT_EQ(heap.set_size(4 * heap_unit), Heap::Resize::refused);
}

TEST(HeapSettings, WideScreensGetMoreMemory) {
    const std::pair<HeapSettings, std::uint64_t> cases[] = {
        {{}, 0xCD500000},
        {{.aspect_ratio = 2.0, .wide_width = 2560}, 0xCF700000},
        {{.aspect_ratio = 8.5, .wide_width = 1440}, 0xCF700000},
        {{.wide_width = 1280}, 0xCD500000},
        {{.wide_width = 8000}, 0xCD500000},
    };
    for (const auto& [settings, expected] : cases)
        EXPECT_EQ(settings.available_memory(), expected) << settings.wide_width;
    // What the game is told of its screen's shape goes the same way.
    EXPECT_EQ(HeapSettings{.aspect_ratio = 2560.0 / 1080}.wide_ratio(), 2560.0 / 1080);
    // The width is set against a height of 720: 1440 / 720 = 2.0, while 1280 / 720 is exactly 16:9
    // and gives no wide ratio.
    EXPECT_EQ(HeapSettings{.wide_width = 1440}.wide_ratio(), 2.0);
    EXPECT_EQ(HeapSettings{.wide_width = 1280}.wide_ratio(), std::nullopt);

    // A forced 7 MB comes down to 6, and a request for 0 stays 0.
    EXPECT_EQ(HeapSettings{.forced_megabytes = 7}.heap_size_for(1), 6u << 20);
    EXPECT_EQ(HeapSettings{.forced_megabytes = 7}.heap_size_for(0), 0u);
}

}  // namespace
}  // namespace ks::memory
