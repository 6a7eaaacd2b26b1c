#include "platform/watchpoints.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/faults.h"

namespace ks::platform {
namespace {

volatile std::uint32_t watched_word = 0;
std::atomic<int> hits = 0;

TEST(Watchpoints, AWriteOfTheWatchedWordReachesTheHandlers) {
    add_fault_handler([](const Fault& fault) {
        if (fault.kind != Fault::Kind::watchpoint ||
            fault.address != reinterpret_cast<std::uintptr_t>(&watched_word))
            return false;
        ++hits;
        return true;
    });
    const Result<> set = set_watchpoint(
        current_thread_id(), {reinterpret_cast<std::uintptr_t>(&watched_word), 4, false});
    ASSERT_TRUE(set) << set.error();
    watched_word = 5;
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(watched_word, 5u);
}

}  // namespace
}  // namespace ks::platform
