/*
 * Checks that stop_within asks a thread to stop and joins it if it ends in time, and otherwise
 * leaves it running for a later call to join.
 */
#include "gfx/vulkan/diagnostics/limited_thread.h"

#include <gtest/gtest.h>
#include <atomic>

namespace ks::gfx::vk {
namespace {

// A bound for slow machines, not a delay: the call returns once the thread has ended.
constexpr auto long_enough = std::chrono::seconds(30);

TEST(LimitedThread, AThreadThatStopsWhenAskedIsJoined) {
    // With no thread there is nothing to wait for, which counts as stopped.
    EXPECT_TRUE(LimitedThread().stop_within(std::chrono::milliseconds(1)));
    std::atomic<bool> saw_stop = false;
    LimitedThread thread([&](std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::yield();
        saw_stop = true;
    });
    EXPECT_TRUE(thread.started());
    EXPECT_TRUE(thread.stop_within(long_enough));
    EXPECT_TRUE(saw_stop);
    EXPECT_FALSE(thread.started());
}

// One that goes on past the limit is left running; asked again once it ended, it is joined.
TEST(LimitedThread, AThreadThatGoesOnIsLeftRunning) {
    std::atomic<bool> release = false;
    // Ignores its stop token, so `release` alone can end it. The thread refers to a local of the
    // test and must be joined before that goes.
    LimitedThread thread([&](std::stop_token) {
        while (!release)
            std::this_thread::yield();
    });
    EXPECT_FALSE(thread.stop_within(std::chrono::milliseconds(1)));
    EXPECT_TRUE(thread.started());
    release = true;
    EXPECT_TRUE(thread.stop_within(long_enough));
}

}  // namespace
}  // namespace ks::gfx::vk
