#include "gfx/vulkan/frames/pass_times.h"

#include <gtest/gtest.h>

#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

using PassTimesOnGpu = test::VulkanTest;

constexpr PassKind scene{1280, 720, 2, 37, 1, 0, 0};
constexpr PassKind compute{0, 0, 0, 0, 0, 0, 1};
constexpr PassKind present{1280, 720, 0, 0, 0, 1, 2};

TEST_F(PassTimesOnGpu, EachKindGetsTheTimeAndTheDrawsUpToTheNextStamp) {
    CommandStream stream(device(), {.gpu_time = true});
    PassTimes times(device(), stream, true);
    ASSERT_TRUE(times.on());
    test::HostBuffer buffer(device(), 4 << 20, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    auto work = [&] {
        device().calls().vkCmdFillBuffer(stream.outside_pass(), buffer.handle(), 0, 4 << 20, 1);
        stream.transfer_barrier();
    };
    stream.recording();  // stamps go into the command buffer being recorded
    times.mark(scene, 0);
    work();
    times.mark(compute, 5);
    work();
    times.mark(compute, 6);  // compute after compute shares its segment
    work();
    times.mark(present, 9);
    stream.submit();
    stream.wait_all();

    ASSERT_EQ(times.kinds().size(), 3u);
    EXPECT_EQ(times.kinds()[0].draws, 5u);
    EXPECT_EQ(times.kinds()[1].draws, 4u);
    for (const PassKindTotals& kind : times.kinds())
        EXPECT_EQ(kind.segments, 1u);
    EXPECT_GT(times.kinds()[0].gpu_time.count(), 0);
    const std::string report = times.report(1);
    EXPECT_NE(report.find("nvn_vk_pass: 1 frames with fighters, "), std::string::npos) << report;
    EXPECT_NE(report.find("draws per frame: pass 1280x720, 2 colour (format 0x25) + depth\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("compute dispatches\n"), std::string::npos) << report;
    EXPECT_NE(report.find("present blit to the window 1280x720 (and what follows it)\n"),
              std::string::npos)
        << report;
}

TEST_F(PassTimesOnGpu, ASlotTakesNinetySixStampsAndTheSixtyFifthKindIsTheSixtyFourth) {
    CommandStream stream(device(), {.gpu_time = true});
    PassTimes times(device(), stream, true);
    stream.recording();
    for (std::uint32_t i = 0; i < 100; ++i)
        times.mark({i, 1, 1, 37, 0, 0, 0}, i);
    stream.submit();
    stream.wait_all();
    ASSERT_EQ(times.kinds().size(), PassTimes::most_kinds);
    std::uint64_t segments = 0;
    for (const PassKindTotals& kind : times.kinds())
        segments += kind.segments;
    EXPECT_EQ(segments, PassTimes::stamps_per_slot);
    EXPECT_EQ(times.kinds().back().kind[0], 63u);
}

TEST_F(PassTimesOnGpu, NothingWithoutGpuTime) {
    CommandStream stream(device(), {});
    PassTimes times(device(), stream, true);
    EXPECT_FALSE(times.on());
    times.mark(scene, 0);
    EXPECT_EQ(times.report(1), "");
}

}  // namespace
}  // namespace ks::gfx::vk
