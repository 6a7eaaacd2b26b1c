/*
 * Checks on a Vulkan device that draw records at and beyond a count held in a buffer end up with
 * no instances. The first test puts 65 records in the stream ring, queues each one's instance
 * count, submits, and reads the same memory back once the stream is idle. The second builds the
 * pass with the other values of its last argument and checks which mode each one gives.
 */
#include "gfx/vulkan/replay/indirect_count_pass.h"

#include <gtest/gtest.h>

#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"
#include "tests/support/places.h"

namespace ks::gfx::vk {
namespace {

class IndirectCounts : public test::VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        // The result is dereferenced unchecked, so the library must already be in the build
        // folder's bin.
        compiler = *ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
    }
    std::unique_ptr<ShaderCompiler> compiler;
};

// Draw records of five words, the instance count second, as the game lays out indexed ones.
constexpr std::uint32_t record_words = 5;

TEST_F(IndirectCounts, ThePassZeroesTheRecordsAtAndBeyondTheCount) {
    CommandStream stream(device(), {});
    Allocator allocator(device(), {});
    StreamRing ring(device(), allocator, stream, 16 << 20);
    IndirectCountPass pass(device(), allocator, stream, ring, *compiler, 2);
    ASSERT_EQ(pass.mode(), IndirectCountMode::pass);

    constexpr std::uint32_t records = 65, count = 40;  // two groups of the pass
    std::vector<std::uint32_t> words(records * record_words, 7);
    const RingSlice slice = ring.put(std::as_bytes(std::span(words)));
    test::HostBuffer counts(device(), 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    counts.words()[3] = count;
    // Each call names one instance count by its place in the ring: record 2 gives slice.offset +
    // (2 * 5 + 1) * 4, 44 bytes in. The count's offset 12 is words()[3], set above.
    for (std::uint32_t i = 0; i < records; ++i)
        ASSERT_TRUE(pass.add(slice.offset + (i * record_words + 1) * 4, counts.handle(), 12, i));
    stream.recording();
    stream.submit();
    stream.wait_all();

    // The mapping shows the pass's writes only after wait_all, when the submission has finished.
    const auto* after = reinterpret_cast<const std::uint32_t*>(slice.mapped);
    for (std::uint32_t i = 0; i < records; ++i) {
        EXPECT_EQ(after[i * record_words + 1], i < count ? 7u : 0u) << i;
        EXPECT_EQ(after[i * record_words], 7u) << i;  // nothing else is touched
    }
    EXPECT_EQ(pass.counters().passes, 1u);
    EXPECT_EQ(pass.counters().records, 65u);
}

TEST_F(IndirectCounts, TheDeviceCountCommandsAreTakenWhereTheyExist) {
    CommandStream stream(device(), {});
    Allocator allocator(device(), {});
    StreamRing ring(device(), allocator, stream, 1 << 20);
    EXPECT_EQ(IndirectCountPass(device(), allocator, stream, ring, *compiler, 1).mode(),
              IndirectCountMode::commands);
    EXPECT_EQ(IndirectCountPass(device(), allocator, stream, ring, *compiler, 0).mode(),
              IndirectCountMode::cpu);
    // In cpu mode add takes no record and says so by returning false.
    IndirectCountPass cpu(device(), allocator, stream, ring, *compiler, 0);
    test::HostBuffer counts(device(), 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    EXPECT_FALSE(cpu.add(0, counts.handle(), 0, 0));
}

}  // namespace
}  // namespace ks::gfx::vk
