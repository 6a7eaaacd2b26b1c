/*
 * Sets hardware watchpoints on the test's own thread, writes to the watched words, and checks that
 * the writes reach the fault handlers. The handlers record hits in atomics with static storage and
 * claim only the addresses they know, since every handler may be offered faults meant for another.
 */
#include "platform/watchpoints.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/faults.h"
#include "platform/windows/win32.h"
#include "tests/support/support.h"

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
    // The processor reports a data watch after the write is done, so the handler has run and the
    // new value is in place by the next line.
    watched_word = 5;
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(watched_word, 5u);
}

// The debug registers of a thread, read by another while it is suspended.
CONTEXT debug_registers_of(ThreadId thread) {
    CONTEXT context{.ContextFlags = CONTEXT_DEBUG_REGISTERS};
    // A thread that suspended itself could not go on to read its context, so a helper does it
    // while the caller waits in join. The join also ensures that the context is filled before it
    // is returned.
    std::thread([&] {
        const HANDLE handle = OpenThread(THREAD_ALL_ACCESS, FALSE, thread);
        SuspendThread(handle);
        GetThreadContext(handle, &context);
        ResumeThread(handle);
        CloseHandle(handle);
    }).join();
    return context;
}

TEST(Watchpoints, FourWatchesTakeTheFourRegistersInOrderAndAFifthIsRefused) {
    // Static storage lets the lambda use both without a capture, and keeps them alive for as long
    // as the handler may be called.
    static volatile std::uint64_t words[5];
    static std::atomic<int> hit_mask = 0;
    add_fault_handler([](const Fault& fault) {
        for (int i = 0; i < 5; ++i)
            if (fault.kind == Fault::Kind::watchpoint &&
                fault.address == reinterpret_cast<std::uintptr_t>(&words[i])) {
                hit_mask |= 1 << i;
                return true;
            }
        return false;
    });
    // Needs all four registers of this thread free at the start, as the words are expected in DR0
    // to DR3 in this order.
    for (int i = 0; i < 4; ++i) {
        const Result<> set = set_watchpoint(
            current_thread_id(), {reinterpret_cast<std::uintptr_t>(&words[i]), 8, false});
        ASSERT_TRUE(set) << i << ": " << set.error();
    }
    const Result<> fifth = set_watchpoint(current_thread_id(),
                                          {reinterpret_cast<std::uintptr_t>(&words[4]), 8, false});
    EXPECT_EQ(test::error_of(fifth), "all 4 debug registers are taken");

    const CONTEXT context = debug_registers_of(current_thread_id());
    const DWORD64 addresses[] = {context.Dr0, context.Dr1, context.Dr2, context.Dr3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(addresses[i], reinterpret_cast<std::uintptr_t>(&words[i])) << "DR" << i;
    // Writes all five words. The fifth has no watch, so bit 4 of the mask stays clear.
    for (volatile std::uint64_t& word : words)
        word = 1;
    EXPECT_EQ(hit_mask, 0b1111);
}

}  // namespace
}  // namespace ks::platform
