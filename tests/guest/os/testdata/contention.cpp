// Threads that contend on every kind of object, with totals that must come out exact.
#include <pthread.h>

#include "harness.h"

using namespace nn::os;

namespace {

constexpr long rounds = 1000;
// Short enough to wait out where a timeout is expected; elsewhere it bounds a wait that should
// succeed at once.
constexpr nn::TimeSpan moment = nn::TimeSpan::FromMicroSeconds(10);

// The yield invites the others in between the read and the write.
void counts_exactly(auto lock, auto unlock) {
    // Volatile keeps the load and the store apart; otherwise the compiler could merge them and
    // narrow the gap in which an update can get lost.
    volatile long total = 0;
    on_each_thread([&](int) {
        for (long round = 0; round < rounds; ++round) {
            lock();
            const long seen = total;
            // Ten of a thread's 1000 rounds yield while holding the lock. If the lock let a second
            // thread in, both would store the same `seen + 1` and the total would fall short of 6
            // * 1000 = 6000.
            if (round % 100 == 0)
                YieldThread();
            total = seen + 1;
            unlock();
        }
    });
    CHECK_EQ(total, thread_count * rounds);
}

void locks() {
    MutexType mutex;
    InitializeMutex(&mutex, true, 0);
    // The mutex is recursive, so its owner can take it a second time, and has to unlock it as
    // often before another thread gets in.
    counts_exactly([&] { LockMutex(&mutex), CHECK_EQ(TryLockMutex(&mutex), true); },
                   [&] { UnlockMutex(&mutex), UnlockMutex(&mutex); });
    FinalizeMutex(&mutex);

    pthread_mutex_t posix = PTHREAD_MUTEX_INITIALIZER;
    counts_exactly([&] { CHECK_EQ(pthread_mutex_lock(&posix), 0); },
                   [&] { pthread_mutex_unlock(&posix); });

    SdkMutexType spin;
    spin.Initialize();
    counts_exactly([&] { spin.Lock(); }, [&] { spin.Unlock(); });

    ReaderWriterLockType shared;
    InitializeReaderWriterLock(&shared);
    // The writer also takes a read lock while it holds the write lock, and gives the write lock
    // back first.
    counts_exactly([&] { AcquireWriteLock(&shared), AcquireReadLock(&shared); },
                   [&] { ReleaseWriteLock(&shared), ReleaseReadLock(&shared); });
    FinalizeReaderWriterLock(&shared);

    LightEventType baton;
    // Starts signalled and clears itself for the one waiter it lets through, so the signal works
    // as a baton: whoever holds it passes it on when done.
    InitializeLightEvent(&baton, true, EventClearMode_AutoClear);
    counts_exactly([&] { WaitLightEvent(&baton); }, [&] { SignalLightEvent(&baton); });

    SemaphoreType semaphore;
    InitializeSemaphore(&semaphore, 0, 1);
    // Five releases meet a maximum of one. The total below can be relied on only if the surplus is
    // not kept, as five permits would let five threads in together.
    ReleaseSemaphore(&semaphore, 5);
    counts_exactly([&] { AcquireSemaphore(&semaphore); }, [&] { ReleaseSemaphore(&semaphore); });
}

void taking_turns() {
    MutexType mutex;
    ConditionVariableType changed;
    InitializeMutex(&mutex, false, 0);
    InitializeConditionVariable(&changed);
    LockMutex(&mutex);
    // Nobody signals yet, so this has to time out. The wait gives the mutex up and takes it again
    // before it returns, which is why the unlock follows in either case.
    CHECK_EQ(TimedWaitConditionVariable(&changed, &mutex, moment), ConditionVariableStatus_Timeout);
    UnlockMutex(&mutex);

    long turn = 0;
    on_each_thread([&](int self) {
        for (long round = 0; round < rounds / 20; ++round) {
            LockMutex(&mutex);
            // A broadcast wakes every waiter, but the turn belongs to one of them; the others go
            // back to waiting.
            while (turn % thread_count != self)
                WaitConditionVariable(&changed, &mutex);
            // In round 2, thread 3 must find turn 2 * 6 + 3 = 15. The increment needs no atomic,
            // as the mutex is held.
            CHECK_EQ(turn++, round * thread_count + self);
            // Waking a single thread could pick one whose turn it is not, and then all would sleep
            // for good.
            BroadcastConditionVariable(&changed);
            UnlockMutex(&mutex);
        }
    });
    CHECK_EQ(turn, thread_count * (rounds / 20));
}

void messages() {
    MessageQueueType queue;
    uintptr_t buffer[16], message = 0, total = 0;
    InitializeMessageQueue(&queue, buffer, 16);
    on_each_thread(
        [&](int self) {
            // Odd workers append and even ones push in front, so the order of arrival is open and
            // only the sum is checked. With 16 places for 6000 messages, senders also have to wait
            // for room.
            for (long round = 1; round <= rounds; ++round)
                (self % 2 ? SendMessageQueue : JamMessageQueue)(&queue, round);
        },
        [&] {
            for (long count = 0; count < thread_count * rounds; ++count) {
                if (!TryReceiveMessageQueue(&message, &queue))
                    ReceiveMessageQueue(&message, &queue);
                total += message;
            }
        });
    // Each worker sends 1 to 1000, which is 500500, so six of them make 3003000.
    CHECK_EQ(total, thread_count * rounds * (rounds + 1) / 2);

    message = 77;
    CHECK_EQ(TimedReceiveMessageQueue(&message, &queue, moment), false);
    // A receive that timed out must leave the message as it was.
    CHECK_EQ(message, 77);
    CHECK_EQ(TrySendMessageQueue(&queue, 1) && TryJamMessageQueue(&queue, 2), true);
    CHECK_EQ(TimedReceiveMessageQueue(&message, &queue, moment), true);
    // The jammed 2 overtakes the 1 that was sent before it.
    CHECK_EQ(message, 2);
}

// The main thread answers each worker's requests until it has seen every worker end.
void serving() {
    constexpr long requests = 20;
    struct {
        EventType asked, answered;
        MultiWaitHolderType request, end;
        long served = 0;
    } clients[thread_count];
    MultiWaitType any;
    InitializeMultiWait(&any);
    for (auto& client : clients) {
        InitializeEvent(&client.asked, false, EventClearMode_AutoClear);
        InitializeEvent(&client.answered, false, EventClearMode_ManualClear);
    }

    const auto ask = [&](int self) {
        auto& client = clients[self];
        for (long request = 1; request <= requests; ++request) {
            SignalEvent(&client.asked);
            WaitEvent(&client.answered);
            // `answered` clears only by hand, so a second wait succeeds at once. It must be
            // cleared before the next request, or that request would take the old answer for its
            // own.
            CHECK_EQ(TimedWaitEvent(&client.answered, moment), true);
            ClearEvent(&client.answered);
            // `served` is a plain variable: the two events alone order the main thread's write
            // before this read.
            CHECK_EQ(client.served, request);
        }
    };
    on_each_thread(ask, [&] {
        for (int i = 0; i < thread_count; ++i) {
            InitializeMultiWaitHolder(&clients[i].request, &clients[i].asked);
            // Possible because on_each_thread has started all workers before it calls this lambda.
            InitializeMultiWaitHolder(&clients[i].end, &workers[i].thread);
            MultiWaitHolderType* const holders[] = {&clients[i].request, &clients[i].end};
            for (MultiWaitHolderType* holder : holders) {
                SetMultiWaitHolderUserData(holder, i);
                LinkMultiWaitHolder(&any, holder);
            }
        }
        for (int running = thread_count; running > 0;) {
            MultiWaitHolderType* ready = WaitAny(&any);
            auto& client = clients[GetMultiWaitHolderUserData(ready)];
            if (ready == &client.end) {
                CHECK_EQ(client.served, requests);
                // A thread that has ended stays signalled, so its holder would be returned again
                // and again if it stayed linked.
                UnlinkMultiWaitHolder(ready);
                --running;
            } else {
                // WaitAny reports the event without consuming it; this call takes the signal, so
                // that one request is counted once.
                CHECK_EQ(TryWaitEvent(&client.asked), true);
                ++client.served;
                SignalEvent(&client.answered);
            }
        }
    });
    // The request holders are still linked, but each request was consumed, so none may be ready.
    CHECK_EQ(TryWaitAny(&any), nullptr);
}

// One sleep that spins and one on the timer.
void sleeping() {
    // Runs for 150 and 1500 microseconds; the next value, 15000, ends the loop.
    for (long microseconds = 150; microseconds <= 1500; microseconds *= 10) {
        const Tick start = GetSystemTick();
        SleepThread(nn::TimeSpan::FromMicroSeconds(microseconds));
        // Both readings are whole ticks, so their difference can be up to one tick short of the
        // time that passed. The added tick makes up for it.
        const nn::TimeSpan slept = ConvertToTimeSpan({GetSystemTick().value + 1 - start.value});
        CHECK_EQ(slept.nanoseconds >= microseconds * 1000, true);
    }
}

}  // namespace

void nnMain() {
    locks();
    taking_turns();
    messages();
    serving();
    sleeping();
}
