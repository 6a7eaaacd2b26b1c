/*
 * Checks buffers, copies and the stream ring on the device by comparing what the GPU wrote with
 * bytes the test can compute again. Data goes from mapped memory through copies recorded on the
 * fixture's stream into a readable buffer, which the host reads only after barrier_to_host and
 * wait_all. The fixture compares the count of validation messages at teardown, so a hazard the
 * layer reports fails a test even when the bytes match.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "tests/runtime/gfx/vulkan/memory/on_gpu/gpu_fixture.h"

namespace ks::gfx::vk {
namespace {

using MemoryOnGpu = test::GpuTest;

// The same size and seed give the same bytes, so the tests compute them again instead of keeping a
// copy. Seed 1 begins 1, 8, 15, and two seeds below 256 differ at every byte.
std::vector<std::byte> pattern(std::size_t size, int seed) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::byte((i * 7 + std::size_t(seed)) & 0xFF);
    return bytes;
}

// Only records the copy: both buffers have to live until the GPU has run it.
void copy(CommandStream& stream, const Device& device, VkBuffer from, VkDeviceSize from_offset,
          VkBuffer to, VkDeviceSize to_offset, VkDeviceSize size) {
    const VkBufferCopy region{from_offset, to_offset, size};
    device.calls().vkCmdCopyBuffer(stream.outside_pass(), from, to, 1, &region);
}

// The harness itself: two unordered writes of one buffer are a hazard the layer must report.
TEST_F(MemoryOnGpu, TheLayerReportsAHazardProvokedOnPurpose) {
    Buffer buffer = Buffer::create(device(), allocator(), 4096, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    VkCommandBuffer cmd = stream().outside_pass();
    device().calls().vkCmdFillBuffer(cmd, buffer.handle(), 0, 4096, 1);
    device().calls().vkCmdFillBuffer(cmd, buffer.handle(), 0, 4096, 2);
    stream().wait_all();
    EXPECT_GE(log().count(), 1u);
    // Teardown expects exactly this many messages, so the provoked ones are taken over here.
    expected_messages_ = log().count();
}

TEST_F(MemoryOnGpu, BuffersOfSeveralKindsShareBlocksAndHoldTheirBytes) {
    std::vector<Buffer> buffers;
    for (int i = 0; i < 40; ++i) {
        const VkDeviceSize size = 1000 + 4093 * VkDeviceSize(i);
        buffers.push_back(
            Buffer::create(device(), allocator(), size,
                           VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT));
        ASSERT_NE(buffers.back().mapped(), nullptr);
        const auto bytes = pattern(size, i);
        std::memcpy(buffers.back().mapped(), bytes.data(), size);
    }
    // Copied one to the next on the GPU: buffer i + 1 begins with buffer i's bytes.
    Buffer readback =
        Buffer::create(device(), allocator(), 2 << 20, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    VkDeviceSize offset = 0;
    // Every third buffer is packed end to end: buffer 0 at 0, buffer 3 at 1000, buffer 6 at 14279.
    // The 14 copies take 1131389 bytes of the 2 MB, and the check below must walk the same steps
    // to find them.
    for (int i = 0; i < 40; i += 3) {
        copy(stream(), device(), buffers[i].handle(), 0, readback.handle(), offset,
             buffers[i].size());
        offset += buffers[i].size();
    }
    // Waiting alone does not make transfer writes visible to host reads, so this barrier is
    // recorded before the wait.
    stream().barrier_to_host();
    stream().wait_all();
    offset = 0;
    for (int i = 0; i < 40; i += 3) {
        const auto bytes = pattern(buffers[i].size(), i);
        EXPECT_EQ(std::memcmp(readback.mapped() + offset, bytes.data(), bytes.size()), 0) << i;
        offset += buffers[i].size();
    }
    EXPECT_EQ(allocator().totals().blocks, 1u) << "all of them in one 64 MB block";
    buffers.clear();
    readback.reset();
    EXPECT_EQ(allocator().totals().handed_out, 0u);
}

TEST_F(MemoryOnGpu, TheRingStartsAgainAfterTheGpuIsDoneWithIt) {
    constexpr VkDeviceSize size = 1 << 20;
    StreamRing ring(device(), allocator(), stream(), size);
    int restarts_seen = 0;
    ring.on_restart([&] {
        ++restarts_seen;
        EXPECT_EQ(stream().done_serial(), stream().submitted_serial())
            << "the GPU has finished with the ring";
    });
    EXPECT_EQ(ring.window(0).range, size) << "a small ring is one window";
    EXPECT_LE(ring.binding_window(), device().limits().maxStorageBufferRange);

    Buffer target = Buffer::create(device(), allocator(), size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    const VkDeviceSize piece = size / 4;
    std::vector<std::byte> expected(size);
    for (int round = 0; round < 6; ++round) {
        const auto bytes = pattern(piece, round);
        const RingSlice slice = ring.put(bytes);
        // Four pieces of 262144 bytes fill the ring exactly, so round 4 lands at offset 0 again:
        // six rounds, one restart.
        EXPECT_EQ(slice.offset, VkDeviceSize(round % 4) * piece) << round;
        const VkDeviceSize to = VkDeviceSize(round % 4) * piece;
        copy(stream(), device(), ring.buffer().handle(), slice.offset, target.handle(), to, piece);
        std::memcpy(expected.data() + to, bytes.data(), piece);
        // Puts the copies of rounds 4 and 5 after those of rounds 0 and 1, which wrote the same
        // quarters of the target.
        stream().transfer_barrier();
        stream().submit();
    }
    EXPECT_EQ(ring.wrap(), 1u);
    EXPECT_EQ(restarts_seen, 1);
    stream().barrier_to_host();
    stream().wait_all();
    EXPECT_EQ(std::memcmp(target.mapped(), expected.data(), size), 0);

    // Empty data with a size reserves room for the caller to fill through the mapped pointer.
    const RingSlice reserved = ring.put({}, 100);
    EXPECT_EQ(reserved.mapped, ring.buffer().mapped() + reserved.offset);
}

TEST_F(MemoryOnGpu, ARangeAboveAQuarterOfTheRingEndsTheHost) {
    // The software GPU runs threads of its own: the child starts afresh instead of forking them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StreamRing ring(device(), allocator(), stream(), 1 << 20);
    // Exactly a quarter, 262144 bytes, is still accepted; the child asks for one byte more.
    ring.put({}, (1 << 20) / 4);
    // The death test matches only the child's stderr, so its stdout is joined to it first.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            ring.put({}, (1 << 20) / 4 + 1);
        },
        ::testing::ExitedWithCode(6),
        "a range of 262145 bytes does not fit the stream ring \\(1 MB\\)");
}

}  // namespace
}  // namespace ks::gfx::vk
