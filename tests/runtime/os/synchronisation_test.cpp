/*
 * Tests locks, condition variables, events, semaphores, message queues and multi-waits, largely by
 * racing four threads and then comparing exact totals. on_each_thread runs one body on every
 * thread and returns only when they have all ended, so the lines after it may read the shared
 * variables without a lock. Counters such as turn, first and total are plain integers: only the
 * primitive under test guards them, so a lost update shows as a wrong sum. Waits that must not
 * hang the test take at_once or a short deadline.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "os/multi_wait.h"
#include "os/objects.h"

namespace ks::os {
namespace {

using namespace std::chrono_literals;

constexpr int thread_count = 4;
constexpr int rounds = 2000;

// The jthreads join as the vector is destroyed, so no body is still running when this returns.
// Each thread gets its own copy of the function, but whatever that captures by reference is shared
// by all of them.
void on_each_thread(const std::function<void(int)>& body) {
    std::vector<std::jthread> threads;
    for (int index = 0; index < thread_count; ++index)
        threads.emplace_back(body, index);
}

TEST(OsObjectTable, RacingThreadsAgreeOnOneRecordForEachAddress) {
    static ObjectTable<std::atomic<int>> table;
    // The keys are multiples of 524288, the last being 1999 * 524288 = 1048051712, which still
    // fits in 32 bits. Object 0 gives address 0, so that has to work as a key too.
    constexpr core::GuestAddress same_bucket = 8 << 16;
    EXPECT_EQ(table.existing(0), nullptr);
    on_each_thread([](int) {
        for (int object = 0; object < rounds; ++object)
            ++table.find(object * same_bucket);
    });
    // A count below 4 would mean that racing threads were given different records for one address.
    for (int object = 0; object < rounds; ++object)
        ASSERT_EQ(*table.existing(object * same_bucket), thread_count) << object;
}

TEST(OsMutex, IsRecursiveAndKnowsItsOwner) {
    constexpr core::GuestAddress address = 0x1000;
    Mutex& mutex = os_object_find<Mutex>(address);
    mutex.lock();
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
    // The attempt has to come from another thread, since the owner's own would succeed. It fails
    // because one of the two holds is still there.
    std::jthread([&] { EXPECT_FALSE(mutex.try_lock()); }).join();
    EXPECT_EQ(os_object_lock_owner(address), platform::current_thread_id());
    mutex.unlock();
    mutex.unlock();  // one too many
    EXPECT_EQ(os_object_lock_owner(address), 0u);
    // The surplus unlock must leave the mutex free, not with a count below zero that would upset
    // the next thread to take it.
    std::jthread([&] { EXPECT_TRUE(std::unique_lock(mutex, std::try_to_lock)); }).join();
}

TEST(OsConditionVariable, ReleasesAMutexThatIsHeldTwice) {
    Mutex mutex;
    ConditionVariable changed;
    int turn = 0;
    on_each_thread([&](int self) {
        for (int round = 0; round < rounds / 10; ++round) {
            // The wait has to give up both holds and take both back. If it gave up only one, the
            // thread whose turn it is could never get in and the test would hang.
            const std::lock_guard outer(mutex);
            const std::lock_guard inner(mutex);
            // A broadcast wakes every waiter but only one may go on: turn 5 lets thread 1 through,
            // as 5 % 4 is 1. The others test again and wait.
            while (turn % thread_count != self)
                changed.wait(mutex);
            ++turn;
            changed.broadcast();
        }
    });
    EXPECT_EQ(turn, thread_count * rounds / 10);

    const std::lock_guard lock(mutex);
    // A wait that times out, even one whose deadline has already passed, returns with the mutex
    // held again, as the owner check below confirms.
    EXPECT_FALSE(changed.wait(mutex, deadline_after(1ns)));
    EXPECT_FALSE(changed.wait(mutex, deadline_after(-1s)));
    EXPECT_EQ(mutex.owner(), platform::current_thread_id());
}

TEST(OsReaderWriterLock, ReadersNeverSeeAHalfDoneWrite) {
    ReaderWriterLock lock;
    int first = 0;
    int second = 0;
    on_each_thread([&](int self) {
        for (int round = 0; round < rounds; ++round) {
            // The caller is named by the number passed in, so 0 has to work as an owner like any
            // other.
            lock.acquire_write(self);
            const int written = ++first;
            lock.acquire_write(self);
            lock.acquire_read(self);
            // This ends only the inner write hold. Others must still be kept out here, because
            // first is one ahead of second until the next line.
            lock.release_write(self);
            ++second;
            lock.release_write(self);  // the read lock stays and keeps other writers out
            std::this_thread::yield();
            EXPECT_EQ(first, written);
            lock.release_read(self);

            lock.acquire_read(self);
            // A reader let in between a writer's two increments would find first one ahead of
            // second.
            EXPECT_EQ(first, second);
            lock.release_read(self);
        }
    });
    EXPECT_EQ(second, thread_count * rounds);
}

TEST(OsEvent, OnlyAnAutomaticOneIsTakenByItsWaiter) {
    Event event;
    // A manual event stays signalled through both waits and ends only with clear.
    event.reset(true, ClearMode::manual);
    EXPECT_TRUE(event.wait());
    EXPECT_TRUE(event.wait(deadline_after(TimeSpan::max())));
    event.clear();
    EXPECT_FALSE(event.wait(at_once));

    // Passed on like a baton, it is a lock.
    event.reset(true, ClearMode::automatic);
    int total = 0;
    on_each_thread([&](int) {
        for (int round = 0; round < rounds; ++round) {
            // The wait takes the signal and clears it, so one thread at a time gets to the
            // addition; signal then lets the next one in.
            event.wait();
            ++total;
            event.signal();
        }
    });
    EXPECT_EQ(total, thread_count * rounds);
}

TEST(OsEvent, ATimedWaitLastsWholeMillisecondsAndEndsDespiteWakesForNothing) {
    Event event;
    const auto start = platform::Clock::now();
    EXPECT_FALSE(event.wait(deadline_after(1ns)));
    // Only 1 ns was asked for, so the timeout has to be rounded up to a whole millisecond and not
    // cut to zero.
    EXPECT_GE(platform::Clock::now() - start, 1ms);

    std::mutex mutex;
    std::condition_variable condition;
    // Notifies without changing anything. It is declared after the condition variable, so it is
    // stopped and joined before that is destroyed.
    const std::jthread waker([&](const std::stop_token& stop) {
        while (!stop.stop_requested())
            condition.notify_all();
    });
    std::unique_lock lock(mutex);
    // The predicate is never true, so each wake must lead back to waiting and only the deadline
    // can end the call.
    EXPECT_FALSE(wait_until(condition, lock, deadline_after(20ms), [] { return false; }));
}

TEST(OsSemaphore, StopsAtItsMaximumAndWakesAsManyAsItReleases) {
    Semaphore semaphore;
    semaphore.reset(2, 4);
    // The count is 2, and 2 + 2147483647 would overflow 32 bits; it has to stop at the maximum of
    // 4.
    semaphore.release(INT32_MAX);
    int count = 0;
    while (semaphore.acquire(at_once))
        ++count;
    EXPECT_EQ(count, 4);

    Semaphore done;
    done.reset(0, thread_count);
    // on_each_thread returns only when its bodies end, and they block until the release below, so
    // it needs a thread of its own.
    const std::jthread workers(on_each_thread, [&](int) {
        semaphore.acquire();
        done.release(1);
    });
    semaphore.release(thread_count);
    for (int i = 0; i < thread_count; ++i)
        EXPECT_TRUE(done.acquire());
    EXPECT_FALSE(semaphore.acquire(at_once));
}

TEST(OsMessageQueue, AJammedMessageComesFirst) {
    MessageQueue queue;
    queue.reset(3);
    EXPECT_TRUE(queue.send('A') && queue.send('B') && queue.jam('C'));
    // The queue is full, so send fails, and that makes the second half run as well: jamming gets
    // no extra room.
    EXPECT_FALSE(queue.send('D', at_once) || queue.jam('D', at_once));
    std::string received;
    while (const auto message = queue.receive(deadline_after(1ms)))
        received += static_cast<char>(*message);
    EXPECT_EQ(received, "CAB");

    // A queue made with room for 0 messages still holds one.
    queue.reset(0);
    EXPECT_TRUE(queue.send(1, at_once));
    EXPECT_FALSE(queue.send(2, at_once));
}

TEST(OsMessageQueue, LosesNothingBetweenManySendersAndReceivers) {
    MessageQueue queue;
    queue.reset(2);
    std::atomic<std::uint64_t> total = 0;
    // With room for two messages the senders soon block, so they must run beside the receivers
    // below. Threads 1 and 3 send, 0 and 2 jam; the order is therefore open and only the sum is
    // checked.
    std::jthread senders(on_each_thread, [&](int self) {
        for (int round = 1; round <= rounds; ++round)
            self % 2 ? queue.send(round) : queue.jam(round);
    });
    on_each_thread([&](int) {
        for (int round = 0; round < rounds; ++round)
            total += queue.receive().value();
    });
    // Each sender adds 1 to 2000, which is 2001000, so four of them make 8004000.
    EXPECT_EQ(total, thread_count * rounds * (rounds + 1) / 2);
}

TEST(OsMultiWait, GivesTheFirstReadyHolderOfAnyNumber) {
    constexpr std::size_t count = 100;
    std::vector<Event> events(count);
    std::vector<MultiWaitHolder> holders(count);
    MultiWait multi_wait;
    for (std::size_t i = 0; i < count; ++i) {
        events[i].reset(false, ClearMode::automatic);
        // Each holder carries its index as its address, which is how the result tells which one
        // was ready.
        holders[i].reset(i, events[i]);
        holders[i].link(multi_wait);
    }
    EXPECT_EQ(multi_wait.try_wait_any(), nullptr);

    const std::jthread signaller([&] { events[99].signal(); });
    EXPECT_EQ(multi_wait.wait_any().address(), 99u);
    // Being found by the multi-wait does not use up the signal, even of an automatic event, so
    // holder 99 is still ready below.
    EXPECT_TRUE(events[99].is_signalled());

    MultiWait other;
    // Holder 7 is already linked, so linking it again, here or to another multi-wait, changes
    // nothing: other stays empty.
    holders[7].link(multi_wait);
    holders[7].link(other);
    events[7].signal();
    // Holders 7 and 99 are both ready and the one linked earlier wins. Once it is unlinked, 99 is
    // next.
    EXPECT_EQ(multi_wait.try_wait_any(), &holders[7]);
    holders[7].unlink();
    EXPECT_EQ(multi_wait.try_wait_any(), &holders[99]);
    EXPECT_EQ(other.try_wait_any(), nullptr);
}

}  // namespace
}  // namespace ks::os
