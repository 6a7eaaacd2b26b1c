/*
 * Causes real memory faults and checks that they are offered to the installed handlers until one
 * mends them, and that a stack can be walked from a fault or sampled from another thread. The
 * fatal faults happen in the child processes of death tests, which report what they found through
 * their exit code. call and recurse are compiled without optimisation so that their frames stay on
 * the stack to be found.
 */
#include "platform/faults.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/stack_walk.h"
#include "platform/virtual_memory.h"
#include "tests/support/support.h"

namespace ks::platform {
namespace {

using test::must;

template <class Function>
bool passes_through(StackFrames frames, Function* function) {
    return std::ranges::count(frames, reinterpret_cast<std::uintptr_t>(function),
                              &StackFrame::function) != 0;
}

[[clang::optnone]] void call(void (*function)()) { function(); }

[[clang::optnone]] int recurse(int depth) {
    const volatile int kept = depth;
    // The addition after the call keeps a frame alive at every depth. Starting from 0 the depth
    // only grows, so the stack runs out.
    return kept < 0 ? 0 : recurse(depth + 1) + kept;
}

TEST(Faults, GoDownTheChainUntilAHandlerMendsThem) {
    static const Mapping page = must(Mapping::reserve(page_size));
    static std::atomic<int> declined;
    static std::atomic<bool> writing;
    // The count is above zero after the increment, so this notes the fault and always declines it.
    const FaultHandler decline = [](const Fault&) { return ++declined < 0; };
    add_fault_handler(decline);
    add_fault_handler(decline);
    add_fault_handler([](const Fault& fault) {
        writing = fault.writing;
        // Mends only a fault at byte 5. A read opens the page for reading alone, so the later
        // write faults again and is seen as a write.
        return fault.address == page.address() + 5 &&
               protect(page.address(), page_size, writing ? Access::read_write : Access::read);
    });

    volatile std::uint8_t& byte = page.data()[5];
    EXPECT_EQ(+byte, 0);
    EXPECT_FALSE(writing);
    byte = 7;
    EXPECT_TRUE(writing);
    EXPECT_EQ(+byte, 7);
    // There are two faults, the read and the first write. A total of 2 and not 4 means that a
    // handler added twice is asked once for each.
    EXPECT_EQ(declined, 2);
}

TEST(FaultsDeathTest, TheStackIsWalkedAfterAWildCallAndAfterAnOverflow) {
    const auto exit_with_findings = [](const Fault& fault) {
        std::array<StackFrame, 16> buffer;
        const StackFrames frames = walk_faulted_stack(fault, buffer);
        // 11 means that only call was found, 12 only recurse, 10 neither and 13 both.
        std::_Exit(10 + passes_through(frames, call) + 2 * passes_through(frames, recurse));
    };
    EXPECT_EXIT(
        {
            set_last_fault_handler(exit_with_findings);
            call(reinterpret_cast<void (*)()>(page_size));
        },
        testing::ExitedWithCode(11), "");
    EXPECT_EXIT(
        {
            set_last_fault_handler(exit_with_findings);
            must(Thread::start({.stack_size = 1 << 20}, [] { recurse(0); }));
        },
        testing::ExitedWithCode(12), "");
}

TEST(StackWalk, SamplesARunningThreadButNotAnEndedOne) {
    static std::atomic<bool> inside, done;
    Thread thread = must(Thread::start({}, [] {
        call([] {
            for (inside = true; !done;) {
            }
        });
    }));
    // Kept apart from the thread object so that the thread can still be asked for after it has
    // ended.
    const ThreadId id = thread.id();
    std::array<StackFrame, 32> buffer;
    // A sample may come back empty even when the thread is in its loop, so this repeats until one
    // holds frames.
    while (!inside || sample_thread(id, buffer).empty()) {
    }
    EXPECT_TRUE(passes_through(buffer, call));
    done = true;
    thread.join();
    EXPECT_TRUE(sample_thread(id, buffer).empty());
}

}  // namespace
}  // namespace ks::platform
