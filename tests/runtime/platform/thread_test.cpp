/*
 * Starts threads and checks their listing, timed joins, thread-local destruction, the error for a
 * stack that cannot be had, and the length of a sleep. A latch or a join orders the steps, so
 * plain variables written by a thread are read only after it has ended.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/word_wait.h"
#include "tests/support/support.h"

namespace ks::platform {
namespace {

using namespace std::chrono_literals;
using test::must;

TEST(HostThread, IsListedAndNotJoinedWhileItRuns) {
    Latch release(1);
    ThreadId own_id = 0;
    Thread thread = must(Thread::start({}, [&] {
        own_id = current_thread_id();
        release.wait();
    }));
    const ThreadId id = thread.id();
    EXPECT_EQ(std::ranges::count(process_threads(), id), 1);
    EXPECT_TRUE(thread_processor_time(id));
    // A join that times out leaves the thread running and able to be joined again.
    EXPECT_FALSE(thread.join_for(1ms));

    release.count_down();
    // The longest possible wait must not wrap round into a deadline that has already passed.
    EXPECT_TRUE(thread.join_for(Nanoseconds::max()));
    EXPECT_EQ(own_id, id);
    EXPECT_NE(own_id, current_thread_id());
    // A joined thread no longer has an id, which is why it was copied above.
    EXPECT_EQ(thread.id(), 0u);
}

// Each thread's copy is checked as the thread ends, before its storage goes.
struct Sentinel {
    static constexpr std::byte pattern{0x5a};
    static inline std::atomic<int> whole = 0;
    static inline std::atomic<int> broken = 0;

    std::array<std::byte, 256> bytes;
    Sentinel() { bytes.fill(pattern); }
    ~Sentinel() {
        // Storage reused or cleared too early would differ from the pattern in some byte and count
        // as broken.
        ++(std::ranges::all_of(bytes, [](std::byte b) { return b == pattern; }) ? whole : broken);
    }
};
thread_local Sentinel sentinel;

// On threads of our own and on the C++ library's.
TEST(HostThread, DestroysItsThreadLocalObjectsWhileTheyAreWhole) {
    constexpr int rounds = 4;
    // A thread's copy is made at its first use, so without this touch there would be nothing to
    // destroy.
    const auto touch = [] { std::ignore = sentinel.bytes[0]; };
    for (int round = 0; round < rounds; ++round) {
        must(Thread::start({}, touch)).join();
        std::thread(touch).join();
    }
    // Two threads in each of 4 rounds make 8, and each was joined before the count is read.
    EXPECT_EQ(Sentinel::whole, 2 * rounds);
    EXPECT_EQ(Sentinel::broken, 0);
}

TEST(HostThread, AnImpossibleStackIsAnError) {
    EXPECT_FALSE(Thread::start({.stack_size = std::size_t{1} << 60}, [] {}));
}

TEST(HostThread, ASleepIsNeverShort) {
    const auto start = Clock::now();
    // Not a whole number of milliseconds, so a sleep cut to 1 ms would be caught.
    sleep_for(1500us);
    EXPECT_GE(Clock::now() - start, 1500us);
}

}  // namespace
}  // namespace ks::platform
