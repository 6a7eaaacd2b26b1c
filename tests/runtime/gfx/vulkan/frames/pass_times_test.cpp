/*
 * Records stamped fills on a device and checks the per-kind totals against a draw count that the
 * test sets by hand. Marks go into the command buffer being recorded, the submission closes the
 * last segment, and the totals are read once the stream has waited for the GPU. Further tests
 * overfill one slot and run a stream that has no GPU time.
 */
#include "gfx/vulkan/frames/pass_times.h"

#include <gtest/gtest.h>

#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

using PassTimesOnGpu = test::VulkanTest;

constexpr PassKind scene{1280, 720, 2, 37, 1, 0, 0};
constexpr PassKind compute = compute_work;
constexpr PassKind present = present_blit(1280, 720);

TEST_F(PassTimesOnGpu, EachKindGetsTheTimeAndTheDrawsUpToTheNextStamp) {
    CommandStream stream(device(), {.gpu_time = true});
    PassTimes times(device(), stream, true);
    ASSERT_TRUE(times.on());
    std::uint64_t draws = 0;
    bool timed = true;
    times.set_sources([&] { return draws; }, [&] { return timed; });
    test::HostBuffer buffer(device(), 4 << 20, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    auto work = [&] {
        device().calls().vkCmdFillBuffer(stream.outside_pass(), buffer.handle(), 0, 4 << 20, 1);
        stream.transfer_barrier();
    };
    stream.recording();  // stamps go into the command buffer being recorded
    times.mark(scene);
    work();
    draws = 5;
    times.mark(compute);
    work();
    draws = 6;
    times.mark(compute);  // compute after compute shares its segment
    work();
    draws = 9;
    times.mark(present);
    draws = 12;  // the draws after the last stamp are its kind's at the submission
    stream.submit();
    stream.wait_all();

    ASSERT_EQ(times.kinds().size(), 3u);
    // The draw count stood at 0, 5 and 9 where the kind changed and at 12 at the submission, so
    // the differences are 5, 4 and 3. The 6 at the repeated compute mark splits nothing off.
    EXPECT_EQ(times.kinds()[0].draws, 5u);
    EXPECT_EQ(times.kinds()[1].draws, 4u);
    EXPECT_EQ(times.kinds()[2].draws, 3u);
    for (const PassKindTotals& kind : times.kinds())
        EXPECT_EQ(kind.segments, 1u);
    EXPECT_GT(times.kinds()[0].gpu_time.count(), 0);

    // A slot stamped while the batch is not followed adds nothing.
    timed = false;
    stream.recording();
    times.mark(scene);
    work();
    draws = 20;
    stream.submit();
    stream.wait_all();
    // Had it been followed, this batch would have added a second segment and 20 - 12 = 8 draws to
    // the scene's totals.
    EXPECT_EQ(times.kinds()[0].segments, 1u);
    EXPECT_EQ(times.kinds()[0].draws, 5u);
    const std::string report = times.report(1);
    EXPECT_NE(report.find("nvn_vk_pass: 1 frames with fighters, "), std::string::npos) << report;
    // The report writes the format in hexadecimal: the scene's 37 is 0x25.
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
    // The first field differs in each mark, so no two neighbours share a segment and 100 marks
    // pass both limits.
    for (std::uint32_t i = 0; i < 100; ++i)
        times.mark({i, 1, 1, 37, 0, 0, 0});
    stream.submit();
    stream.wait_all();
    ASSERT_EQ(times.kinds().size(), PassTimes::most_kinds);
    std::uint64_t segments = 0;
    for (const PassKindTotals& kind : times.kinds())
        segments += kind.segments;
    // Marks 0 to 95 are stamped and the last four dropped. Marks 0 to 62 have a kind each, and the
    // 33 from 63 to 95 add to the last kind, which keeps the first field it was made with.
    EXPECT_EQ(segments, PassTimes::stamps_per_slot);
    EXPECT_EQ(times.kinds().back().kind[0], 63u);
}

TEST_F(PassTimesOnGpu, NothingWithoutGpuTime) {
    CommandStream stream(device(), {});
    // Times are asked for here too, but without the stream's GPU time they stay off, and a mark
    // must then be harmless.
    PassTimes times(device(), stream, true);
    EXPECT_FALSE(times.on());
    times.mark(scene);
    EXPECT_EQ(times.report(1), "");
}

}  // namespace
}  // namespace ks::gfx::vk
