#include "platform/faults.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>

#include "platform/library.h"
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
    return kept < 0 ? 0 : recurse(depth + 1) + kept;
}

TEST(Faults, GoDownTheChainUntilAHandlerMendsThem) {
    static const Mapping page = must(Mapping::reserve(page_size));
    static std::atomic<int> declined;
    static std::atomic<bool> writing;
    const FaultHandler decline = [](const Fault&) { return ++declined < 0; };
    add_fault_handler(decline);
    add_fault_handler(decline);
    add_fault_handler([](const Fault& fault) {
        writing = fault.writing;
        return fault.address == page.address() + 5 &&
               protect(page.address(), page_size, writing ? Access::read_write : Access::read);
    });

    volatile std::uint8_t& byte = page.data()[5];
    EXPECT_EQ(+byte, 0);
    EXPECT_FALSE(writing);
    byte = 7;
    EXPECT_TRUE(writing);
    EXPECT_EQ(+byte, 7);
    EXPECT_EQ(declined, 2);
}

TEST(FaultsDeathTest, WhatNobodyWantsStillEndsTheProcess) {
    EXPECT_EXIT(
        {
            add_fault_handler([](const Fault&) { return false; });
            std::raise(SIGILL);
        },
        testing::KilledBySignal(SIGILL), "");
}

TEST(FaultsDeathTest, TheStackIsWalkedAfterAWildCallAndAfterAnOverflow) {
    const auto exit_with_findings = [](const Fault& fault) {
        std::array<StackFrame, 16> buffer;
        const StackFrames frames = walk_faulted_stack(fault, buffer);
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
    const ThreadId id = thread.id();
    std::array<StackFrame, 32> buffer;
    while (!inside || sample_thread(id, buffer).empty()) {
    }
    EXPECT_TRUE(passes_through(buffer, call));
    done = true;
    thread.join();
    EXPECT_TRUE(sample_thread(id, buffer).empty());
}

TEST(Library, LoadsByNameAndKnowsWhereThingsLie) {
    const Library library = must(Library::open(library_file_name("m") + ".6"));
    const auto cube_root = library.symbol<double(double)>("cbrt");
    EXPECT_EQ(cube_root(8), 2);
    EXPECT_EQ(library.symbol<int>("no_such_symbol"), nullptr);
    EXPECT_NE(must(Library::holding(reinterpret_cast<void*>(cube_root))).symbol<void>("hypot"),
              nullptr);
    EXPECT_THAT(test::error_of(Library::open("libnowhere.so")), testing::HasSubstr("libnowhere"));

    const Module program = loaded_modules().front();
    EXPECT_EQ(program.name, "platform_tests");
    EXPECT_TRUE(program.holds(reinterpret_cast<std::uintptr_t>(call)));
    EXPECT_FALSE(program.holds(reinterpret_cast<std::uintptr_t>(cube_root)));
}

}  // namespace
}  // namespace ks::platform
