#include "gfx/vulkan/replay/draws/kept_vertex_buffers.h"

#include <gtest/gtest.h>

#include "platform/virtual_memory.h"
#include "platform/write_watch.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using KeptBuffers = test::VulkanTest;

// A kept buffer that later work still draws from (an object motion record) stays alive for the
// submissions it was held for, though the game rewrote its range and it was let go at once; one
// that nothing held goes with the next submission.
TEST_F(KeptBuffers, AHeldBufferOutlivesItsReleaseByTheSubmissionsAsked) {
    CommandStream stream(device(), {});
    Allocator allocator(device(), {});
    StreamRing ring(device(), allocator, stream, 1 << 20);
    const platform::Mapping memory = ks::test::must(platform::Mapping::allocate(1 << 20));
    ASSERT_TRUE(platform::watch_writes(memory.address(), memory.size()));
    WriteEpochs epochs({});
    const BufferRange range{memory.address(), 8192};
    for (const std::uint64_t held : {0, 8}) {
        SCOPED_TRACE(held);
        KeptVertexBuffers kept(device(), allocator, stream, ring, epochs, {});
        std::optional<BufferDescriptor> bound;
        for (int batch = 0; batch < 4 && !bound; ++batch) {
            kept.begin_batch();
            bound = kept.get(0, range);
        }
        ASSERT_TRUE(bound) << "unchanged for two batches, the range is kept";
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

}  // namespace
}  // namespace ks::gfx::vk
