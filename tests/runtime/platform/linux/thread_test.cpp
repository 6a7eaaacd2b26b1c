/*
 * Asks Linux directly, from inside new threads, whether the name, processor, priority and stack
 * size asked for are in force, and whether the answer to a request for real-time scheduling is
 * true.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <bit>

#include "tests/support/support.h"

namespace ks::platform {
namespace {

using test::must;

TEST(HostThread, ItsOptionsAreInForceWhenTheBodyBegins) {
    // Keeps only the highest bit, so a mask of 1111 becomes 1000: one processor that the process
    // may use.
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
        // Linux allows a thread name 15 characters and a closing zero, so the rest is cut off.
        EXPECT_STREQ(name, "a name of more ");
        EXPECT_EQ(ProcessorMask{1} << current_processor(), processor);
        EXPECT_EQ(getpriority(PRIO_PROCESS, current_thread_id()), std::min(niceness + 5, 19));
        // Niceness ends at 19. Where the cap shortens the step of 5, the priority number is not
        // checked.
        if (niceness + 5 <= 19)
            EXPECT_EQ(thread_priority_number(), -2);

        // 32 MiB is more than the usual default of 8 MiB but well within the 256 MiB asked for.
        // Element 0 is at the lowest address, the far end of a stack that grows downwards.
        volatile char beyond_a_default_stack[32 << 20];
        beyond_a_default_stack[0] = 1;
        EXPECT_EQ(beyond_a_default_stack[0], 1);
    }));
}

// The answer tells the truth: the thread runs under the real-time policy exactly when it says so
// (a process without the right to it keeps its policy).
TEST(HostThread, RealTimeIsAskedForAndTheAnswerSaysWhetherItWasGiven) {
    must(Thread::start({}, [] {
        const ThreadId self = current_thread_id();
        // Noted first, so that a refusal can be shown to have changed nothing.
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

}  // namespace
}  // namespace ks::platform
