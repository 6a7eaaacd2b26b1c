#include "gfx/vulkan/replay/draws/kept_vertex_buffers.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "platform/virtual_memory.h"
#include "platform/write_watch.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using KeptBuffers = test::VulkanTest;

// What kept buffers stand on: the command stream, the device memory and ring they take, and guest
// memory of the given size under the write watch.
struct Rig {
    Rig(const Device& device, std::size_t guest_bytes)
        : stream(device, {}),
          allocator(device, {}),
          ring(device, allocator, stream, 1 << 20),
          memory(ks::test::must(platform::Mapping::allocate(guest_bytes))),
          epochs({}) {}

    CommandStream stream;
    Allocator allocator;
    StreamRing ring;
    const platform::Mapping memory;
    WriteEpochs epochs;
};

// A kept buffer that later work still draws from (an object motion record) stays alive for the
// submissions it was held for, though the game rewrote its range and it was let go at once; one
// that nothing held goes with the next submission.
TEST_F(KeptBuffers, AHeldBufferOutlivesItsReleaseByTheSubmissionsAsked) {
    Rig rig(device(), 1 << 20);
    auto& [stream, allocator, ring, memory, epochs] = rig;
    ASSERT_TRUE(platform::watch_writes(memory.address(), memory.size()));
    const BufferRange range{memory.address(), 8192};
    for (const std::uint64_t held : {0, 8}) {
        SCOPED_TRACE(held);
        KeptVertexBuffers kept(device(), allocator, stream, ring, epochs, {});
        std::optional<BufferDescriptor> bound;
        for (int frame = 0; frame < 4 && !bound; ++frame) {
            kept.begin_batch();
            bound = kept.get(0, range);
            kept.frame_ended();
        }
        ASSERT_TRUE(bound) << "unchanged for two frames, the range is kept";
        const std::uint64_t with_it = allocator.totals().handed_out;
        if (held)
            kept.hold(range, held);
        kept.written(range.address, range.size);
        std::uint64_t submissions = 0;
        while (allocator.totals().handed_out == with_it && submissions < 20) {
            stream.recording();
            stream.submit();
            stream.wait_all();
            ++submissions;
        }
        EXPECT_EQ(submissions, held + 1);
    }
}

// Guest memory that the renderer wrote where it cannot say which range (texels read back into
// it) makes every kept range go to the write watch again at its next use, in the same batch: a
// range written since is streamed, and the others stay bound from their buffers. The system is
// asked about each 4 MB region once per batch, or about each range where it cannot answer for a
// whole region (one that reaches past the watched memory).
TEST_F(KeptBuffers, AWriteOfAnyRangeSendsEveryRangeToTheWriteWatchAgain) {
    constexpr std::uint64_t region = 4 << 20;
    for (const bool whole_regions : {false, true}) {
        SCOPED_TRACE(whole_regions ? "a whole region watched" : "1 MB watched");
        Rig rig(device(), whole_regions ? 3 * region : 1 << 20);
        auto& [stream, allocator, ring, memory, epochs] = rig;
        ASSERT_TRUE(platform::watch_writes(memory.address(), memory.size()));
        const std::uint64_t start =
            whole_regions ? (memory.address() + region - 1) & ~(region - 1) : memory.address();
        auto kept_buffers = std::make_unique<KeptVertexBuffers>(device(), allocator, stream, ring,
                                                                epochs, KeptBufferSettings{});
        KeptVertexBuffers& kept = *kept_buffers;
        const BufferRange written{start, 8192}, left{start + 65536, 8192};
        for (int frame = 0; frame < 3; ++frame) {
            kept.begin_batch();
            kept.get(0, written);
            kept.get(1, left);
            kept.frame_ended();
        }
        ASSERT_TRUE(kept.get(0, written));
        ASSERT_TRUE(kept.get(1, left));
        std::memset(reinterpret_cast<void*>(written.address), 0x5A, 16);
        EXPECT_TRUE(kept.get(0, written)) << "checked once a batch";
        kept.written(0, 0);
        EXPECT_FALSE(kept.get(0, written));
        EXPECT_TRUE(kept.get(1, left));
        const KeptBufferCounters& counts = kept.counters();
        EXPECT_EQ(counts.found_written, 1u);
        EXPECT_EQ(counts.freed_written, 1u);
        EXPECT_EQ(counts.kept, 1u);
        // Four generations: three batches and the write.
        EXPECT_EQ(counts.checked, 8u);
        EXPECT_EQ(counts.regions_asked, whole_regions ? 4u : 1u);
        EXPECT_EQ(counts.checked_by_page, whole_regions ? 0u : 8u);
        kept_buffers.reset();  // its buffers go with the next submission, while the allocator lives
        stream.recording();
        stream.submit();
        stream.wait_all();
    }
}

// A range is kept once it is seen unchanged two frames apart, however many batches a frame has;
// a buffer that no draw used for more than 600 frames goes at the sweep of every 60th frame, not
// before, and one used meanwhile stays.
TEST_F(KeptBuffers, RangesAreKeptAndAgeByFramesNotBatches) {
    Rig rig(device(), 1 << 20);
    auto& [stream, allocator, ring, memory, epochs] = rig;
    ASSERT_TRUE(platform::watch_writes(memory.address(), memory.size()));
    auto kept_buffers = std::make_unique<KeptVertexBuffers>(device(), allocator, stream, ring,
                                                            epochs, KeptBufferSettings{});
    KeptVertexBuffers& kept = *kept_buffers;
    const BufferRange idle{memory.address(), 8192}, used{memory.address() + 65536, 8192};
    for (int batch = 0; batch < 50; ++batch) {
        kept.begin_batch();
        EXPECT_FALSE(kept.get(0, idle)) << "batch " << batch << " of the first frame";
        kept.get(1, used);
    }
    std::uint64_t frame = 2;  // as the kept buffers count them, from 1
    for (; frame < 4; ++frame) {
        kept.frame_ended();
        kept.begin_batch();
        kept.get(0, idle);
        kept.get(1, used);
    }
    ASSERT_EQ(kept.counters().kept, 2u);
    const std::uint64_t last_use = frame - 1;
    for (; kept.counters().freed_unused == 0 && frame < 1000; ++frame) {
        kept.frame_ended();
        for (int batch = 0; batch < 3; ++batch) {
            kept.begin_batch();
            if (frame % 100 == 0)
                kept.get(1, used);
        }
    }
    EXPECT_EQ(frame - 1, (last_use + 600) / 60 * 60 + 60) << "the first sweep after 600 frames";
    EXPECT_EQ(kept.counters().kept, 1u);
    EXPECT_TRUE(kept.get(1, used));
    kept_buffers.reset();
    stream.recording();
    stream.submit();
    stream.wait_all();
}

}  // namespace
}  // namespace ks::gfx::vk
