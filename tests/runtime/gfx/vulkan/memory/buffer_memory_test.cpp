/*
 * Checks two separate decisions: which memory flags a buffer asks for, given its usage and the
 * heaps of the device, and where a ring cursor places the next range. The first is a function of
 * tables and needs no allocator. The second goes through a cursor that hands out aligned offsets
 * until the end and starts again only when restart() is called.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "tests/runtime/gfx/vulkan/memory/fake_memory.h"

namespace ks::gfx::vk {
namespace {

using namespace test;
using ::testing::HasSubstr;

// A vertex buffer goes to mappable device memory only if that heap has at least 2 GB, so the 16 GB
// window qualifies and the 256 MB one does not. A read-back buffer is one that is a copy target
// but not also a copy source; it wants cached memory and settles for plain visible memory where no
// type is cached.
TEST(BufferMemory, ChosenByWhatTheBufferIsFor) {
    const FakeMemory small_window = discrete(8 * gb, 256 * mb);
    const FakeMemory large_window = discrete(8 * gb, 16 * gb);
    const FakeMemory uncached = FakeMemory({{local, 0}, {visible, 1}}, {{gb, true}, {gb, false}});
    constexpr VkBufferUsageFlags vertex = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    constexpr VkBufferUsageFlags readback = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    struct Case {
        const char* name;
        const FakeMemory& memory;
        VkBufferUsageFlags usage;
        bool vertex_local;
        VkMemoryPropertyFlags required;
        const char* line;
    };
    const Case cases[] = {
        {"vertex buffer, a 16 GB visible heap", large_window, vertex, true, local | visible,
         "a 4 MB buffer (usage 0x80) in memory type 3 (device local + host visible, heap 16384 "
         "MB)"},
        {"vertex buffer, only a 256 MB window", small_window, vertex, true, visible,
         "no device-local host-visible memory type with a heap of 2 GB: a 4 MB buffer stays in "
         "system memory"},
        {"vertex buffer, KS_VK_BUFMEM=0", large_window, vertex, false, visible, nullptr},
        {"read-back buffer", small_window, readback, true, visible | cached, nullptr},
        {"read-back buffer, nothing cached", uncached, readback, true, visible, nullptr},
        {"a copy source is not a read-back buffer", small_window,
         readback | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, visible, nullptr},
    };
    for (const Case& c : cases) {
        const BufferMemory choice = choose_buffer_memory(c.memory.properties(), {4 * mb, 256, ~0u},
                                                         c.usage, c.vertex_local);
        EXPECT_EQ(choice.required, c.required) << c.name;
        if (c.line)
            EXPECT_THAT(choice.line.value_or(""), HasSubstr(c.line)) << c.name;
        else
            EXPECT_FALSE(choice.line) << c.name;
    }
}

// The 3000 bytes at 512 end at 3512, which rounds up to 3584. One more byte there moves the next
// start to 3840.
TEST(RingCursor, AlignsEachRangeAndStopsAtTheEnd) {
    RingCursor cursor(4096);
    EXPECT_EQ(cursor.reserve(1), 0u);
    EXPECT_EQ(cursor.reserve(1), 256u);
    EXPECT_EQ(cursor.reserve(3000), 512u);
    EXPECT_EQ(cursor.reserve(1), 3584u);
    EXPECT_EQ(cursor.reserve(600), std::nullopt) << "3840 + 600 passes 4096";
}

TEST(RingCursor, ARangeThatPassesTheEndStartsAgainAtZero) {
    struct Case {
        std::uint64_t first, second;
        bool fits;
    };
    // After 3841 bytes the next aligned start is 4096, so 256 bytes no longer fit. After 3584 they
    // end at 3840. A range of zero bytes fits even at the very end.
    const Case cases[] = {{3841, 256, false}, {3584, 256, true}, {4096, 0, true}};
    for (const Case& c : cases) {
        RingCursor cursor(4096);
        ASSERT_EQ(cursor.reserve(c.first), 0u);
        EXPECT_EQ(cursor.reserve(c.second).has_value(), c.fits) << c.first << " " << c.second;
        // A failed reserve does not wrap by itself; the caller restarts the cursor, which raises
        // the wrap count to 1.
        cursor.restart();
        EXPECT_EQ(cursor.wrap(), 1u);
        EXPECT_EQ(cursor.reserve(c.second), 0u);
    }
}

}  // namespace
}  // namespace ks::gfx::vk
