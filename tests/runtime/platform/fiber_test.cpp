/*
 * Switches between fibers and checks that each keeps its locals and rounding mode, that one fiber
 * can be resumed from different threads, and that a stack walk ends at its bottom. A default-made
 * Fiber stands for the code that is already running, which gives the fiber a place to switch back
 * to. The bodies loop for ever and hand over control only through switch_to.
 */
#include "platform/fiber.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <thread>

#include "platform/stack_walk.h"
#include "platform/thread.h"
#include "tests/support/support.h"

namespace ks::platform {
namespace {

using test::must;

constexpr std::size_t stack_size = 1 << 20;

TEST(HostFiber, KeepsItsLocalsAndRoundingModeAcrossSwitches) {
    Fiber home;
    std::string log;
    // The body uses fiber by reference, which works because it first runs at the switch below,
    // when the pointer is set.
    std::unique_ptr<Fiber> fiber = must(Fiber::create(stack_size, [&] {
        std::fesetround(FE_UPWARD);
        for (int round = 0;; ++round) {
            log += fmt::format("fiber {} {}, ", round, std::fegetround() == FE_UPWARD);
            fiber->switch_to(home);
        }
    }));
    for (int round = 0; round < 2; ++round) {
        home.switch_to(*fiber);
        log += fmt::format("home {} {}, ", round, std::fegetround() == FE_UPWARD);
    }
    EXPECT_EQ(log, "fiber 0 true, home 0 false, fiber 1 true, home 1 false, ");
}

TEST(HostFiber, MovesBetweenThreadsAndEndsAStackWalk) {
    Fiber* home = nullptr;
    ThreadId runs_on = 0;
    int frames = 0;
    std::unique_ptr<Fiber> fiber = must(Fiber::create(stack_size, [&] {
        for (StackFrame buffer[64];;) {
            runs_on = current_thread_id();
            frames = static_cast<int>(walk_own_stack(buffer).size());
            fiber->switch_to(*home);
        }
    }));
    const auto visit = [&] {
        Fiber own;
        // Set anew on each visit, so that the fiber returns to the thread that resumed it and not
        // to a context that is gone.
        home = &own;
        own.switch_to(*fiber);
        EXPECT_EQ(runs_on, current_thread_id());
        // The buffer has room for 64 frames; so few means that the walk stopped by itself.
        EXPECT_LT(frames, 12);
    };
    visit();
    std::thread(visit).join();
    visit();
}

}  // namespace
}  // namespace ks::platform
