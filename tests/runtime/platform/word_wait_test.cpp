#include "platform/word_wait.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/thread.h"
#include "tests/support/support.h"

namespace ks::platform {
namespace {

using namespace std::chrono_literals;
using test::must;

// A lost wake-up leaves a thread asleep for ever: the threads get this long, then the case fails.
constexpr auto time_to_finish = 120s;

// Ends the threads, or says which did not end in time (those are left to the process's end).
void expect_all_end(std::vector<Thread>& threads) {
    const auto deadline = deadline_after(time_to_finish);
    for (std::size_t i = 0; i < threads.size(); ++i) {
        if (!threads[i].join_for(deadline - Clock::now())) {
            ADD_FAILURE() << "thread " << i << " still waits after " << time_to_finish;
            threads[i].detach();
        }
    }
}

// Each thread waits for its own turn on one word and hands the turn to the next, so every hand-over
// is one wake-up that must arrive.
TEST(WordWait, ThreadsTakeTurnsWithoutLosingAWakeUp) {
    constexpr std::uint32_t thread_count = 4;
    constexpr std::uint32_t turns = 20000;
    WaitWord turn = 0;
    std::vector<Thread> threads;
    for (std::uint32_t own = 0; own < thread_count; ++own) {
        threads.push_back(must(Thread::start({}, [&turn, own] {
            for (std::uint32_t next = own; next < turns; next += thread_count) {
                for (std::uint32_t seen; (seen = turn.load()) != next;)
                    wait_while(turn, seen);
                turn.store(next + 1);
                wake_all(turn);
            }
        })));
    }
    expect_all_end(threads);
    EXPECT_EQ(turn.load(), turns);
}

// Latches and signals handed between threads round after round, as the stage makers, the
// recorder and the guard self-test use them.
TEST(WordWait, LatchesAndSignalsLetEveryWaiterThroughRoundAfterRound) {
    constexpr int rounds = 3000;
    constexpr int waiters = 6;
    std::vector<std::unique_ptr<Latch>> latches;
    for (int round = 0; round < rounds; ++round)
        latches.push_back(std::make_unique<Latch>(waiters));
    Signal ping, pong;
    std::vector<Thread> threads;
    for (int i = 0; i < waiters; ++i) {
        threads.push_back(must(Thread::start({}, [&] {
            for (const auto& latch : latches)
                latch->arrive_and_wait();
        })));
    }
    threads.push_back(must(Thread::start({}, [&] {
        for (int round = 0; round < rounds; ++round) {
            ping.acquire();
            pong.release();
        }
    })));
    threads.push_back(must(Thread::start({}, [&] {
        for (int round = 0; round < rounds; ++round) {
            ping.release();
            pong.acquire();
        }
    })));
    expect_all_end(threads);
    EXPECT_FALSE(ping.try_acquire());
    EXPECT_FALSE(pong.try_acquire());
}

TEST(WordWait, ATimedWaitEndsNoEarlierThanItsDeadlineUnlessSignalled) {
    WaitWord word = 7;
    const auto deadline = deadline_after(20ms);
    while (wait_while_until(word, 7, deadline)) {
    }
    EXPECT_GE(Clock::now(), deadline);
    EXPECT_FALSE(wait_while_until(word, 7, deadline));
    EXPECT_TRUE(wait_while_until(word, 8, deadline_after(1h)));  // it holds another value

    Signal signal;
    const auto start = Clock::now();
    EXPECT_FALSE(signal.try_acquire_for(15ms));
    EXPECT_GE(Clock::now() - start, 15ms);
    Thread raiser = must(Thread::start({}, [&] {
        sleep_for(5ms);
        signal.release();
    }));
    EXPECT_TRUE(signal.try_acquire_for(1h));
    signal.release();
    signal.release();  // releases nobody took do not add up
    EXPECT_TRUE(signal.try_acquire());
    EXPECT_FALSE(signal.try_acquire());
}

}  // namespace
}  // namespace ks::platform
