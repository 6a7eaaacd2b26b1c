#include "platform/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>

#include "platform/clock.h"
#include "tests/support/support.h"

namespace ks::platform {
namespace {

using namespace std::chrono_literals;
using test::must;

TEST(HostThread, IsListedAndNotJoinedWhileItRuns) {
    std::latch release(1);
    ThreadId own_id = 0;
    Thread thread = must(Thread::start({}, [&] {
        own_id = current_thread_id();
        release.wait();
    }));
    const ThreadId id = thread.id();
    EXPECT_EQ(std::ranges::count(process_threads(), id), 1);
    EXPECT_TRUE(thread_processor_time(id));
    EXPECT_FALSE(thread.join_for(1ms));

    release.count_down();
    EXPECT_TRUE(thread.join_for(Nanoseconds::max()));
    EXPECT_EQ(own_id, id);
    EXPECT_NE(own_id, current_thread_id());
    EXPECT_EQ(thread.id(), 0u);
}

TEST(HostThread, AnImpossibleStackIsAnError) {
    EXPECT_FALSE(Thread::start({.stack_size = std::size_t{1} << 60}, [] {}));
}

TEST(HostThread, ASleepIsNeverShort) {
    const auto start = Clock::now();
    sleep_for(1500us);
    EXPECT_GE(Clock::now() - start, 1500us);
}

}  // namespace
}  // namespace ks::platform
