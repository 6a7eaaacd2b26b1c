/*
 * Checks how many bytes of indices can be read from an address on: up to the end of the smallest
 * registered buffer holding it, or 0 if there is none or the distance exceeds the given limit. The
 * registry is filled first and then queried through IndexReach, which remembers answers. Later
 * changes to the registry must therefore show in the next query.
 */
#include "gfx/vulkan/replay/index_reach.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

constexpr std::uint64_t mb = 1 << 20;
constexpr std::uint64_t pool_object = 0x1000, buffer_object = 0x2000, inner_object = 0x3000;
constexpr std::uint64_t base = 0x80000000;

// A 1 MB buffer at `base` and a 64 KB one inside it, both in one pool.
void add_buffers(MemoryRegistry& memory) {
    memory.set(pool_object, {.memory = base, .size = 4 * mb});
    memory.set(buffer_object, {.memory = base, .size = mb, .pool = pool_object});
    memory.set(inner_object,
               {.memory = base + 0x80000, .size = 0x10000, .pool = pool_object, .offset = 0x80000});
}

TEST(IndexReach, ToTheEndOfTheSmallestBufferThatHoldsTheIndices) {
    MemoryRegistry memory;
    add_buffers(memory);
    struct Case {
        const char* what;
        std::uint64_t address, longest, reach;
    };
    // From 0x40000 to the end at 0x100000 is 0xC0000; a limit of 0xBFFFF, one byte less, yields 0
    // and not a shortened reach. The inner buffer ends at 0x90000, leaving 0x8000.
    const Case cases[] = {
        {"inside the buffer", base + 0x40000, 4 * mb / 4, 0xC0000},
        {"longer than the stream ring takes", base + 0x40000, 0xBFFFF, 0},
        {"inside the smaller buffer within it", base + 0x88000, mb, 0x8000},
        {"in the pool but in no buffer", base + 2 * mb, 4 * mb, 0},
        {"nowhere", 0x1234, 4 * mb, 0},
        {"no address", 0, 4 * mb, 0},
    };
    for (const Case& c : cases) {
        IndexReach reach(memory, c.longest);
        EXPECT_EQ(reach(c.address), c.reach) << c.what;
        EXPECT_EQ(reach(c.address), c.reach) << c.what << ", asked again";
    }
}

TEST(IndexReach, ARememberedAnswerGoesWithItsBuffer) {
    MemoryRegistry memory;
    add_buffers(memory);
    IndexReach reach(memory, 4 * mb);
    const std::uint64_t address = base + 0x40000;
    EXPECT_EQ(reach(address), 0xC0000u);
    memory.set(buffer_object, {.memory = base, .size = mb / 2, .pool = pool_object});
    EXPECT_EQ(reach(address), 0x40000u);
    // The pool still covers the address, but a pool alone gives no reach.
    memory.remove(buffer_object);
    EXPECT_EQ(reach(address), 0u);
}

}  // namespace
}  // namespace ks::gfx::vk
