/*
 * Checks the allocator and its choice of memory types against a fake driver made of tables, so the
 * outcome does not depend on the GPU of the machine. The first tests look at the choice alone; the
 * later ones allocate through an Allocator and compare its own account of blocks, kinds and
 * budgets with what the fake recorded. Requests up to 16 MB share 64 MB blocks and larger ones get
 * a block each, so the sizes asked for decide how many driver allocations take place. The fake is
 * declared before the allocator that is handed it, so it is destroyed after it.
 */
#include "gfx/vulkan/memory/allocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/runtime/gfx/vulkan/memory/fake_memory.h"

namespace ks::gfx::vk {
namespace {

using namespace test;
using ::testing::HasSubstr;

// The parameters are not in the order of the Vulkan struct, which has the alignment second. The
// defaults admit every memory type and ask for no alignment, so a test that leaves them out sees
// the allocator's own minimum of 256.
VkMemoryRequirements bytes(std::uint64_t size, std::uint32_t type_bits = ~0u,
                           std::uint64_t alignment = 1) {
    return {size, alignment, type_bits};
}

// The expected numbers are indices into the type table of discrete(). A fallback exists only where
// the primary type lies in device memory: type 0 falls back to type 1 in the system heap, while
// type 1 is already there and has none.
TEST(MemoryTypes, PrimaryAndFallbackByFlagsAndHeaps) {
    const FakeMemory memory = discrete();
    struct Case {
        const char* name;
        std::uint32_t bits;
        VkMemoryPropertyFlags required;
        std::optional<std::uint32_t> primary, fallback;
    };
    // With bits 0b1100 only types 2 and 3 may be used. Type 3 is the one with the local flag, and
    // the fallback is type 2 rather than the usual type 1, because the type bits bind the fallback
    // as well.
    const Case cases[] = {
        {"device-local: system memory behind it", ~0u, local, 0, 1},
        {"visible: already in system memory, no fallback", ~0u, visible, 1, std::nullopt},
        {"cached", ~0u, visible | cached, 2, std::nullopt},
        {"local and visible: falls back to plain visible", ~0u, local | visible, 3, 1},
        {"type bits leave out the first types", 0b1100, local, 3, 2},
        {"nothing has the flags", 0b0001, visible, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const TypeChoice choice = choose_memory_types(memory.properties(), c.bits, c.required);
        EXPECT_EQ(choice.primary, c.primary) << c.name;
        EXPECT_EQ(choice.fallback, c.fallback) << c.name;
    }
}

// Video memory that the CPU need not see is taken past the window it can map, where there is such.
TEST(MemoryTypes, ATypeWithoutTheFlagsAvoidedIsTakenWhereThereIsOne) {
    // The mappable type comes first and shares heap 0 with the plain local type 2, so a search
    // that took the first match would end at type 0. Index 2 can only come from the flags to
    // avoid.
    const FakeMemory window_first({{local | visible, 0}, {visible, 1}, {local, 0}},
                                  {{8 * gb, true}, {32 * gb, false}});
    const FakeMemory unified({{local | visible, 0}}, {{8 * gb, true}});
    struct Case {
        const char* name;
        // A reference, because FakeMemory holds its mapped bytes through unique_ptr and cannot be
        // copied.
        const FakeMemory& memory;
        std::uint32_t bits;
        std::optional<std::uint32_t> primary;
    };
    // Avoiding flags is a preference, not a condition. Bits 0b011 rule out type 2, and type 0 is
    // then taken although it is host visible; a lone unified type is taken in the same way.
    const Case cases[] = {
        {"past the window", window_first, ~0u, 2},
        {"the window where the buffer may lie only there", window_first, 0b011, 0},
        {"memory that every type maps", unified, ~0u, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_memory_types(c.memory.properties(), c.bits, local, visible).primary,
                  c.primary)
            << c.name;
        // The control: the same tables without flags to avoid give type 0 in all three cases.
        EXPECT_EQ(choose_memory_types(c.memory.properties(), c.bits, local).primary,
                  std::optional<std::uint32_t>(0))
            << c.name << ": nothing avoided";
    }
}

// Follows the split at a quarter of the 64 MB block: 16 MB still shares, one byte more does not.
// Three blocks are live at the peak: the shared one for images, the large one and the shared one
// for buffers.
TEST(Allocator, SmallRequestsShareBlocksAndLargeOnesHaveTheirOwn) {
    FakeMemory memory = discrete();
    Allocator allocator(memory, {});
    Allocation a = allocator.allocate(bytes(1), local, MemoryKind::images);
    Allocation b = allocator.allocate(bytes(1), local, MemoryKind::images);
    EXPECT_EQ(a.block, b.block);
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(b.offset, 256u) << "alignment below 256 is raised to 256";
    EXPECT_EQ(memory.size_of(a.memory), 64 * mb);

    Allocation quarter = allocator.allocate(bytes(16 * mb), local, MemoryKind::images);
    EXPECT_EQ(quarter.block, a.block) << "16 MB still shares";
    Allocation large = allocator.allocate(bytes(16 * mb + 1), local, MemoryKind::images);
    EXPECT_NE(large.block, a.block);
    EXPECT_EQ(large.offset, 0u);
    EXPECT_EQ(memory.size_of(large.memory), 16 * mb + 1) << "exactly its size";

    Allocation other_kind = allocator.allocate(bytes(1), local, MemoryKind::buffers);
    EXPECT_NE(other_kind.block, a.block) << "each kind has blocks of its own";
    EXPECT_EQ(memory.live_blocks(), 3u);

    allocator.free(large);
    // Freeing also empties the caller's handle, so it tests false afterwards.
    EXPECT_FALSE(large);
    EXPECT_EQ(memory.live_blocks(), 2u) << "a block of its own goes with its allocation";
    // The ranges go back in a different order from their place in the block, so the single range
    // of 64 MB expected below also depends on neighbours being merged.
    for (Allocation* allocation : {&a, &b, &quarter, &other_kind})
        allocator.free(*allocation);
    EXPECT_EQ(memory.live_blocks(), 2u) << "shared blocks are kept, empty";
    EXPECT_EQ(allocator.totals().handed_out, 0u);
    const FreeRanges* ranges = allocator.free_ranges(0);
    ASSERT_TRUE(ranges);
    EXPECT_EQ(ranges->ranges(), (std::vector<FreeRange>{{0, 64 * mb}}));
}

// Pins the wording of the usage report. The freed buffer leaves its shared block behind, counted
// as empty, and the 20 MB image is listed under "own" instead of under its kind.
TEST(Allocator, TheUseByKindNamesEachKindWithBlocksAndEachHeapsBudget) {
    FakeMemory memory = discrete();
    Allocator allocator(memory, {});
    Allocation image = allocator.allocate(bytes(4 * mb), local, MemoryKind::images);
    Allocation buffer = allocator.allocate(bytes(1), local, MemoryKind::buffers);
    Allocation large = allocator.allocate(bytes(20 * mb), local, MemoryKind::images);
    Allocation copies = allocator.allocate(bytes(mb), local, MemoryKind::compute_local);
    allocator.free(buffer);
    EXPECT_EQ(allocator.use_by_kind(),
              " images: 1 blocks 64 MB (60 MB free, 0 empty) buffers: 1 blocks 64 MB (64 MB free, "
              "1 empty) copies: 1 blocks 64 MB (63 MB free, 0 empty) own: 1 blocks 20 MB (0 MB "
              "free, 0 empty) | the driver has no VK_EXT_memory_budget");
    // The budgets are set only after the first report, which therefore ends with the line about
    // the missing extension. The second report differs, so the budget is asked for at each call.
    // Usage is three shared blocks of 64 MB and one of 20 MB, 212 MB in all, counted by whole
    // blocks and not by bytes handed out.
    memory.budgets = std::vector<std::uint64_t>(memory.properties().memoryHeapCount, 1024 * mb);
    EXPECT_THAT(allocator.use_by_kind(),
                HasSubstr("| heap 0 (video, " +
                          std::to_string(memory.properties().memoryHeaps[0].size / mb) +
                          " MB): this process 212 MB of a budget of 1024 MB"));
    allocator.free(image);
    allocator.free(large);
    allocator.free(copies);
}

// A block of its own is never offered to another request, not even one that would fit its size.
TEST(Allocator, BlocksOfTheirOwnAreNeverSearched) {
    FakeMemory memory = discrete();
    Allocator allocator(memory, {});
    Allocation first = allocator.allocate(bytes(40 * mb), local, MemoryKind::images);
    Allocation second = allocator.allocate(bytes(40 * mb), local, MemoryKind::images);
    Allocation small = allocator.allocate(bytes(1 * mb), local, MemoryKind::images);
    EXPECT_NE(first.block, second.block);
    EXPECT_NE(small.block, first.block);
    EXPECT_NE(small.block, second.block);
    // Copied before the free, which empties the handle.
    const std::int32_t freed = first.block;
    allocator.free(first);
    Allocation again = allocator.allocate(bytes(40 * mb), local, MemoryKind::images);
    EXPECT_EQ(again.block, freed) << "its freed index is used again";
    // The second large block, the new large one and the shared block that was made for the 1 MB
    // request.
    EXPECT_EQ(memory.live_blocks(), 3u);
    allocator.free(again);
    allocator.free(second);
    allocator.free(small);
}

// A block is mapped as a whole and each allocation points into it, so two pointers differ by
// exactly their offsets. With sizes of 1000 the second range starts at 1024, the next multiple of
// 256.
TEST(Allocator, HostVisibleRangesComeMapped) {
    FakeMemory memory = discrete();
    Allocator allocator(memory, {});
    Allocation a = allocator.allocate(bytes(1000), visible, MemoryKind::buffers);
    Allocation b = allocator.allocate(bytes(1000), visible, MemoryKind::buffers);
    Allocation device = allocator.allocate(bytes(1000), local, MemoryKind::buffers);
    ASSERT_NE(a.mapped, nullptr);
    EXPECT_EQ(b.mapped - a.mapped, std::ptrdiff_t(b.offset - a.offset));
    // Type 0 lacks the host-visible flag, so its allocations carry a null pointer.
    EXPECT_EQ(device.mapped, nullptr);
    EXPECT_FALSE(allocator.host_cached(a));
    Allocation readback = allocator.allocate(bytes(1000), visible | cached, MemoryKind::buffers);
    EXPECT_TRUE(allocator.host_cached(readback));
    EXPECT_EQ(allocator.memory_type(readback), 2u);
}

// Memory the CPU reads after the GPU wrote it: what is not coherent is invalidated, cached or not.
TEST(Allocator, MemoryThatIsNotCoherentIsInvalidatedBeforeTheCpuReadsIt) {
    constexpr VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    constexpr VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const struct {
        VkMemoryPropertyFlags flags;
        bool invalidated;
    } cases[] = {
        {host, true},
        {host | cached, true},
        {host | coherent, false},
        {host | coherent | cached, false},
    };
    for (const auto& c : cases) {
        FakeMemory memory({{c.flags, 0}}, {{gb, false}});
        Allocator allocator(memory, {});
        // Asks for the host-visible flag alone. The shared constant for visible memory includes
        // coherence, and with it the first two tables would have no matching type.
        Allocation read_back = allocator.allocate(bytes(1000), host, MemoryKind::buffers);
        allocator.make_host_visible(read_back);
        EXPECT_EQ(memory.invalidated.size(), c.invalidated ? 1u : 0u) << c.flags;
        // Guards the index below, since the list is empty for coherent memory. What is invalidated
        // is the memory of the whole block, not a range in it.
        if (c.invalidated)
            EXPECT_EQ(memory.invalidated[0], read_back.memory) << c.flags;
    }
}

// One way for device memory to run out, or not to, with the number of blocks that still land
// there. The heap size feeds discrete(), and absent budgets stand for a driver without a budget
// query.
struct FallbackCase {
    const char* name;
    MemorySettings settings;
    std::optional<std::vector<std::uint64_t>> budgets;
    std::uint64_t local_heap;
    int blocks_in_device_memory;  // of three 64 MB blocks asked for
    const char* reason;           // of the memory-full message; null for none
};

TEST(Allocator, NewBlocksGoToSystemMemoryWhenDeviceMemoryRunsOut) {
    // One entry for each heap of discrete(). Against 100 MB the first block of 64 MB fits and the
    // second would make 128 MB. With the setting at 1 MB not even the first fits, and at 0 the
    // same figures are ignored.
    const std::vector<std::uint64_t> tight_budget = {100 * mb, 32 * gb, 256 * mb};
    const FallbackCase cases[] = {
        {"plenty of room", {}, std::nullopt, 8 * gb, 3, nullptr},
        {"the driver refuses the second block", {}, std::nullopt, 100 * mb, 1, "failed"},
        {"KS_VK_VRAM_MB=64: the second block passes the cap",
         {.video_cap_mb = 64},
         std::nullopt,
         8 * gb,
         1,
         "failed"},
        {"KS_VK_BUDGET=1 MB",
         {.budget_mb = 1},
         tight_budget,
         8 * gb,
         0,
         "would pass the driver's budget"},
        {"KS_VK_BUDGET unset: the driver's budget of 100 MB",
         {},
         tight_budget,
         8 * gb,
         1,
         "would pass the driver's budget"},
        {"KS_VK_BUDGET=0: no budget looked at", {.budget_mb = 0}, tight_budget, 8 * gb, 3, nullptr},
        {"KS_VK_BUDGET without a driver that reports usage",
         {.budget_mb = 1},
         std::nullopt,
         8 * gb,
         3,
         nullptr},
    };
    // Each block is 64 MB, above the limit for sharing, so three requests mean three driver
    // allocations in device or system memory.
    for (const FallbackCase& c : cases) {
        FakeMemory memory = discrete(c.local_heap);
        memory.budgets = c.budgets;
        Allocator allocator(memory, c.settings);
        ::testing::internal::CaptureStdout();
        std::vector<Allocation> blocks;
        for (int i = 0; i < 3; ++i)
            blocks.push_back(allocator.allocate(bytes(64 * mb), local, MemoryKind::images));
        // The capture ends before the first expectation, because googletest prints its failures to
        // standard output too.
        const std::string output = ::testing::internal::GetCapturedStdout();

        int in_device = 0;
        for (const Allocation& allocation : blocks) {
            const bool system = allocator.in_system_memory(allocation);
            // Compares the allocator's answer with the type the fake was really asked for: 1 is
            // plain system memory, 0 device memory.
            EXPECT_EQ(memory.type_of(allocation.memory), system ? 1u : 0u) << c.name;
            in_device += !system;
        }
        EXPECT_EQ(in_device, c.blocks_in_device_memory) << c.name;
        // With one block in device memory this is 2 * 64 = 128 MB.
        EXPECT_EQ(allocator.totals().system_bytes, (3 - in_device) * 64 * mb) << c.name;
        if (c.reason) {
            EXPECT_THAT(output, HasSubstr(std::string("nvn_vk: video memory full (a 64 MB block of "
                                                      "memory type 0 ") +
                                          c.reason))
                << c.name;
            EXPECT_THAT(output, HasSubstr("new blocks go to memory type 1 in system memory"))
                << c.name;
            // Holds even where two or three blocks fall back: after the first refusal the type
            // stays marked, and later blocks go straight to the fallback.
            EXPECT_EQ(allocator.totals().full_messages, 1u) << c.name << ": said once";
        } else {
            EXPECT_EQ(output, "") << c.name;
        }
        for (Allocation& allocation : blocks)
            allocator.free(allocation);
    }
}

// The 60 MB image has its own block. The one-byte request then needs a shared block of 64 MB, and
// 60 + 64 passes the heap of 100 MB, so type 0 is marked and bit 0 of the mask is set.
TEST(Allocator, FreeingABlockOfItsOwnLetsDeviceMemoryBeTriedAgain) {
    FakeMemory memory = discrete(100 * mb);
    Allocator allocator(memory, {});
    ::testing::internal::CaptureStdout();
    Allocation large = allocator.allocate(bytes(60 * mb), local, MemoryKind::images);
    Allocation refused = allocator.allocate(bytes(1), local, MemoryKind::images);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(allocator.in_system_memory(large));
    EXPECT_TRUE(allocator.in_system_memory(refused));
    EXPECT_EQ(allocator.totals().fallback_mask, 1u);

    // While the type is marked, new blocks skip the driver's device memory altogether, and the
    // system-memory block serves small requests of the device-local kind.
    const int calls = memory.calls;
    // 60 + 30 MB would fit the heap, so only the mark can send this block to system memory.
    Allocation next = allocator.allocate(bytes(30 * mb), local, MemoryKind::images);
    EXPECT_TRUE(allocator.in_system_memory(next));
    // The fake counts refused calls too, so a try in device memory before the fallback would make
    // this two calls.
    EXPECT_EQ(memory.calls, calls + 1);
    Allocation small = allocator.allocate(bytes(1), local, MemoryKind::images);
    EXPECT_EQ(small.block, refused.block);

    // This block goes back to the driver, which makes room in the heap and clears the mark. Shared
    // blocks are kept when empty, so freeing a small range would not give that room.
    allocator.free(large);
    EXPECT_EQ(allocator.totals().fallback_mask, 0u);
    Allocation local_again = allocator.allocate(bytes(60 * mb), local, MemoryKind::images);
    EXPECT_FALSE(allocator.in_system_memory(local_again));
    for (Allocation* allocation : {&refused, &next, &small, &local_again})
        allocator.free(*allocation);
}

// The host's fatal lines go to standard output; death tests read the standard error.
void output_to_stderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

// One device-local type and nothing behind it: neither a host-visible request nor a second block
// of 64 MB in a 100 MB heap can be met, and the process exits with code 6. The flags 0x6 are host
// visible (2) and host coherent (4).
TEST(AllocatorDeathTest, WhatCannotBeHadEndsTheHost) {
    FakeMemory memory({{local, 0}}, {{100 * mb, true}});
    EXPECT_EXIT(
        {
            output_to_stderr();
            Allocator allocator(memory, {});
            allocator.allocate(bytes(1), visible, MemoryKind::images);
        },
        ::testing::ExitedWithCode(6), "nvn_vk: FATAL: no memory type for flags 0x6 \\(bits 0x");
    // The statement runs in a child process, so the fake here still has an empty heap, whatever
    // the first case did.
    EXPECT_EXIT(
        {
            output_to_stderr();
            Allocator allocator(memory, {});
            allocator.allocate(bytes(64 * mb), local, MemoryKind::images);
            allocator.allocate(bytes(64 * mb), local, MemoryKind::images);
        },
        ::testing::ExitedWithCode(6),
        "vkAllocateMemory of 64 MB \\(type 0\\): VK_ERROR_OUT_OF_DEVICE_MEMORY; 64 MB allocated "
        "so far");
}

}  // namespace
}  // namespace ks::gfx::vk
