/*
 * Starts threads and checks from inside their bodies, by the system's own calls, that name,
 * processor, priority and stack size already hold there.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <bit>

#include "tests/support/support.h"

namespace ks::platform {
namespace {

using test::must;

TEST(HostThread, ItsOptionsAreInForceWhenTheBodyBegins) {
    // Keeps the highest processor the process may use: a mask of 0b1111 gives 0b1000. The thread
    // can then run on that one alone, which makes the check of current_processor below certain.
    const ProcessorMask processor = std::bit_floor(process_processors());
    EXPECT_EQ(thread_priority_number(), 0);
    const ThreadOptions options{.name = "a name of more than 15 letters",
                                .stack_size = 256 << 20,
                                .priority = Priority::lowest,
                                .processors = processor};
    must(Thread::start(options, [&] {
        EXPECT_EQ(thread_name(current_thread_id()), "a name of more than 15 letters");
        EXPECT_EQ(ProcessorMask{1} << current_processor(), processor);
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
        EXPECT_EQ(thread_priority_number(), -2);

        // 32 MB fit only if the 256 MB asked for were granted. Element 0 has the lowest address,
        // the far end of the array on a stack that grows downwards.
        volatile char beyond_a_default_stack[32 << 20];
        beyond_a_default_stack[0] = 1;
        EXPECT_EQ(beyond_a_default_stack[0], 1);
    }));
}

TEST(HostThread, RealTimeIsTheTopOfTheDynamicPriorities) {
    must(Thread::start({}, [] {
        EXPECT_TRUE(set_thread_real_time(current_thread_id()));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
        EXPECT_EQ(thread_priority_number(), 15);
    }));
}

}  // namespace
}  // namespace ks::platform
