#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <latch>

#include "platform/clock.h"
#include "tests/support/support.h"

namespace ks::platform {
namespace {

using namespace std::chrono_literals;
using test::must;

TEST(HostThread, ItsOptionsAreInForceWhenTheBodyBegins) {
    const ProcessorMask processor = std::bit_floor(process_processors());
    const int niceness = getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(thread_priority_number(), 0);
    const ThreadOptions options{.name = "a name of more than 15 letters",
                                .stack_size = 256 << 20,
                                .priority = Priority::lowest,
                                .processors = processor};
    must(Thread::start(options, [&] {
        char name[16];
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "a name of more ");
        EXPECT_EQ(ProcessorMask{1} << current_processor(), processor);
        EXPECT_EQ(getpriority(PRIO_PROCESS, current_thread_id()), std::min(niceness + 5, 19));
        if (niceness + 5 <= 19)
            EXPECT_EQ(thread_priority_number(), -2);

        volatile char beyond_a_default_stack[32 << 20];
        beyond_a_default_stack[0] = 1;
        EXPECT_EQ(beyond_a_default_stack[0], 1);
    }));
}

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

// The answer tells the truth: the thread runs under the real-time policy exactly when it says so
// (a process without the right to it keeps its policy).
TEST(HostThread, RealTimeIsAskedForAndTheAnswerSaysWhetherItWasGiven) {
    must(Thread::start({}, [] {
        const ThreadId self = current_thread_id();
        const int before = sched_getscheduler(static_cast<pid_t>(self));
        if (set_thread_real_time(self)) {
            EXPECT_EQ(sched_getscheduler(static_cast<pid_t>(self)), SCHED_FIFO);
            sched_param priority{};
            sched_getparam(static_cast<pid_t>(self), &priority);
            EXPECT_EQ(priority.sched_priority, sched_get_priority_min(SCHED_FIFO));
        } else {
            EXPECT_EQ(sched_getscheduler(static_cast<pid_t>(self)), before);
        }
    }));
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
