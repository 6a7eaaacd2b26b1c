/*
 * Sends counter reports through more than one full round of slots and checks when their value and
 * time land in memory and that the callback hears of each write.
 */
#include "gfx/vulkan/frames/counter_reports.h"

#include <gtest/gtest.h>

#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

using Counters = test::VulkanTest;

TEST_F(Counters, AReportAfterAResetWritesZeroAndATimeWhenItsSlotIsDone) {
    CommandStream stream(device(), {});
    std::vector<std::pair<std::uint64_t, std::uint64_t>> written;
    CounterReports counters(device(), stream, [&](std::uint64_t address, std::uint64_t size) {
        written.emplace_back(address, size);
    });
    // The first word starts as all ones so that a written zero can be told from no write at all.
    // The second takes the time, which makes 16 bytes per report.
    alignas(8) std::uint64_t report[2] = {~0ull, 0};
    const auto address = reinterpret_cast<std::uint64_t>(report);
    const std::int64_t before = CounterReports::now_ns();
    auto frame = [&] {
        VkCommandBuffer cmd = stream.recording();
        ASSERT_TRUE(counters.begin_count(cmd));
        counters.end_open(cmd);
        counters.reset_counter();
        // The reset comes after the count has ended and nothing is counted since, so the value
        // reported is zero.
        counters.report_to(address);
        stream.submit();
    };
    for (int slot = 0; slot < CommandStream::slot_count; ++slot)
        frame();
    EXPECT_EQ(report[0], ~0ull);          // nothing before a slot is known to have finished
    for (int slot = 0; slot < 2; ++slot)  // a slot's queries are reset when it comes round
        frame();
    stream.wait_all();
    EXPECT_EQ(report[0], 0u);
    EXPECT_GE(static_cast<std::int64_t>(report[1]), before);
    // Eight frames in the first round and two in the second give ten writes.
    ASSERT_EQ(written.size(), 10u);
    EXPECT_EQ(written[0], std::pair(address, std::uint64_t{16}));
}

}  // namespace
}  // namespace ks::gfx::vk
