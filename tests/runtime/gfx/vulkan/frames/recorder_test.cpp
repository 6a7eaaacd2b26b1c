#include "gfx/vulkan/frames/recorder.h"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

#include "gfx/vulkan/frames/commands.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

struct Seen {
    OpKind kind;
    std::uint32_t size;
    std::uint64_t first_word;
};

TEST(Recorder, ExecutesEveryOpInOrderAcrossTheRingsEnd) {
    std::vector<Seen> seen;  // the recorder's thread writes, this one reads after a drain
    Recorder recorder([&](const OpHeader& op, const std::byte* payload) {
        seen.push_back({op.kind, op.size, *reinterpret_cast<const std::uint64_t*>(payload)});
    });
    // Ops of 1 MB less a little: the ninth does not fit before the ring's end.
    constexpr std::size_t payload = (1u << 20) - 40;
    for (std::uint64_t i = 0; i < 20; ++i) {
        auto* words = reinterpret_cast<std::uint64_t*>(
            recorder.allocate(OpKind::push_constants, VK_NULL_HANDLE, payload));
        words[0] = i;
        recorder.hand_over();
    }
    recorder.drain();
    ASSERT_EQ(seen.size(), 20u);  // the filler is not executed
    for (std::uint64_t i = 0; i < 20; ++i) {
        EXPECT_EQ(seen[i].first_word, i);
        EXPECT_EQ(seen[i].size, (payload + 16 + 7) & ~7u);
    }
    EXPECT_EQ(recorder.counters().ops, 20u);
}

// The ring's tail at every remainder below the size of the next op: the op goes to the ring's
// start, whatever the tail held; a tail of 8 bytes has no room for a filler's header, and one that
// was written there would lie past the ring (which the address sanitizer sees).
TEST(Recorder, AnOpThatDoesNotFitTheTailStartsTheRingAgain) {
    constexpr std::size_t op_bytes = 40, megabyte = 1u << 20;
    for (const std::size_t remainder : {0u, 8u, 16u, 24u, 32u, 40u, 48u}) {
        std::vector<const std::byte*> at;  // of each op executed
        std::vector<std::uint64_t> first_words;
        Recorder recorder([&](const OpHeader& op, const std::byte* payload) {
            at.push_back(reinterpret_cast<const std::byte*>(&op));
            first_words.push_back(*reinterpret_cast<const std::uint64_t*>(payload));
        });
        auto write = [&](std::size_t size, std::uint64_t word) {
            *reinterpret_cast<std::uint64_t*>(recorder.allocate(
                OpKind::push_constants, VK_NULL_HANDLE, size - sizeof(OpHeader))) = word;
        };
        for (std::uint64_t i = 0; i < 7; ++i)
            write(megabyte, i);
        write(megabyte - remainder, 7);  // the tail left: `remainder` bytes
        write(op_bytes, 8);
        recorder.drain();
        ASSERT_EQ(at.size(), 9u) << remainder;
        for (std::uint64_t i = 0; i < 9; ++i)
            EXPECT_EQ(first_words[i], i) << remainder;
        const std::ptrdiff_t offset = at[8] - at[0];
        const bool wraps = remainder < op_bytes;  // 0: the ring's end exactly
        EXPECT_EQ(offset, wraps ? 0 : std::ptrdiff_t(Recorder::ring_size - remainder)) << remainder;
    }
}

TEST(Recorder, ADrainWaitsForWhatWasWritten) {
    std::atomic<int> executed = 0;
    Recorder recorder([&](const OpHeader&, const std::byte*) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++executed;
    });
    for (int i = 0; i < 50; ++i)
        recorder.allocate(OpKind::draw, VK_NULL_HANDLE, 16);
    recorder.drain();
    EXPECT_EQ(executed, 50);
    recorder.drain();  // nothing new: no wait
    EXPECT_EQ(recorder.counters().drains, 2u);
    EXPECT_EQ(recorder.counters().drains_waited, 1u);
}

using RecorderOnTheGpu = test::VulkanTest;

// The validation layer checks that no two threads use one command buffer or pool at once: every
// direct command must drain the recorder first.
TEST_F(RecorderOnTheGpu, DirectCommandsNeverMeetTheRecordersCalls) {
    test::HostBuffer buffer(device(), 4096,
                            VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    CommandStream stream(device(), {});
    Recorder recorder(vulkan_executor(device().calls()));
    stream.set_recorder(&recorder);
    Commands commands(device(), stream);
    const VkViewport viewport{0, 0, 64, 64, 0, 1};
    const VkRect2D scissor{{0, 0}, {64, 64}};
    for (int frame = 0; frame < 20; ++frame) {
        for (int i = 0; i < 300; ++i) {
            commands.set_viewports(0, std::span(&viewport, 1));
            commands.set_scissors(0, std::span(&scissor, 1));
            commands.bind_index(buffer.handle(), 0, VK_INDEX_TYPE_UINT16);
            recorder.hand_over();  // as a draw does
        }
        device().calls().vkCmdFillBuffer(stream.uploads(), buffer.handle(), 0, 4096, frame);
        stream.barrier_to_transfer();
        device().calls().vkCmdFillBuffer(stream.outside_pass(), buffer.handle(), 0, 4096, frame);
        stream.submit();
    }
    stream.wait_all();
    EXPECT_EQ(buffer.words()[1023], 19u);
    EXPECT_GT(recorder.counters().ops, 17999u);
    stream.set_recorder(nullptr);
}

}  // namespace
}  // namespace ks::gfx::vk
