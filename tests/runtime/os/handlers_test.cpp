/*
 * Calls the guest's operating system and C++ library functions by name and checks threads,
 * thread-local slots, fibers, once-calls, ticks, strings and shared ownership. Most tests make a
 * thread or fiber whose body is a host lambda wrapped as a guest function; inside it, calls go
 * through call_on with the context the body received, while outside they go through the fixture's
 * guest. Threads must be created, then started and waited for before their results are read.
 * Misuse that ends the program is run through expect_trap.
 */
#include <gmock/gmock.h>
#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif

#include <csetjmp>
#include <thread>

#include "core/exit.h"
#include "os/guest_string.h"
#include "os/guest_thread.h"
#include "os/objects.h"
#include "os/once.h"
#include "os/os.h"
#include "os/thread_storage.h"
#include "os/ticks.h"
#include "platform/thread.h"
#include "tests/runtime/support/guest.h"

namespace ks::os {
namespace {

using core::guest_address;
using core::GuestAddress;
using testing::ElementsAre;
using testing::HasSubstr;

// The mangled name spells out the parameter types and so picks the overload whose last two
// integers are the priority and the core.
constexpr const char* create_thread_on_core =
    "_ZN2nn2os12CreateThreadEPNS0_10ThreadTypeEPFvPvES3_S3_mii";

class OsHandlers : public testing::Test {
protected:
    OsHandlers() {
        nn_os_install();
        libcxx_install();
    }

    // The body finds 42 in x[0]. The stack size is given as 255 rather than 256 so that the tests
    // can see the top being rounded down: 255 becomes 240, a multiple of 16.
    void create_thread(std::function<void(Ctx&)> body, int priority = 16, int core = -2) {
        guest.call(create_thread_on_core, &thread, test::guest_function(std::move(body)), 42, stack,
                   sizeof stack - 1, priority, core);
    }

    void run_thread() {
        guest.call("nn::os::StartThread", &thread);
        guest.call("nn::os::WaitThread", &thread);
    }

    // This hands out the same stack array as create_thread, so a test can use a thread or a fiber
    // here, but not both at once.
    void initialize_fiber(const void* fiber, std::function<void(Ctx&)> body) {
        guest.call("nn::os::InitializeFiber", fiber, test::guest_function(std::move(body)), 42,
                   stack, sizeof stack, 0);
    }

    // A call on whichever context a callback was given.
    template <class R = void>
    static R call_on(Ctx& c, const char* name, auto... arguments) {
        // Resolves the handler by name and calls it on c. guest.call would use the fixture's own
        // context, and the thread or fiber under test would not be the caller.
        return core::call_guest<R>(c, core::hostfn_register(name, core::handler_lookup(name)),
                                   arguments...);
    }

    static void expect_trap(const std::function<void()>& action, const std::string& text) {
        const test::Ending ending = test::ending_of(action);
        EXPECT_EQ(ending.code, core::exit_host_exception);
        EXPECT_THAT(ending.console, HasSubstr(text));
    }

    test::Guest guest;
    ThreadType thread{};
    alignas(16) std::uint8_t stack[256];
};

TEST_F(OsHandlers, AThreadKnowsItselfAndLeavesItsTraceInTheReports) {
    create_thread(
        [&](Ctx& c) {
            EXPECT_EQ(c.x[0], 42u);
            EXPECT_EQ(c.x[core::stack_pointer], guest_address(stack + 240));
            EXPECT_EQ(thread.state, ThreadType::State::started);
            EXPECT_EQ(call_on<ThreadType*>(c, "nn::os::GetCurrentThread"), &thread);
            // The current thread is also kept in the thread's block, at 0x1F8 = 504, the last
            // eight bytes of 512.
            EXPECT_EQ(*core::guest_pointer<ThreadType*>(c.tpidr + 0x1F8), &thread);
            EXPECT_EQ(call_on<int>(c, "nn::os::GetCurrentCoreNumber"), 2);
            EXPECT_EQ(call_on<unsigned>(c, "nn::os::GetThreadId", &thread),
                      platform::current_thread_id());
            EXPECT_STREQ(os_thread_name_by_tid(platform::current_thread_id()), "worker");
            EXPECT_EQ(call_on<int>(c, "nn::os::ChangeThreadPriority", &thread, 30), 0);
        },
        0, 2);
    guest.call("nn::os::WaitThread", &thread);  // not started: at once
    guest.call("nn::os::SetThreadName", &thread, std::string("worker").c_str());
    EXPECT_STREQ(thread.name, "worker");
    run_thread();

    EXPECT_EQ(thread.state, ThreadType::State::returned);
    // A thread's end is an Event found under the address of the thread object.
    EXPECT_TRUE(os_object_find<Event>(guest_address(&thread)).is_signalled());
    EXPECT_EQ(guest.call<int>("nn::os::GetThreadPriority", &thread), 30);
    EXPECT_EQ(guest.call<int>("nn::os::GetThreadPriority", nullptr), 16);
    EXPECT_THAT(os_threads_report(), HasSubstr("  worker               finished  f_"));
    // Core 2 gives the mask 1 << 2 = 4, and the stack is reported with the size as given, 255 =
    // 0xff.
    EXPECT_THAT(os_thread_log_report(),
                HasSubstr("priority  0 ideal core 2 mask 4 stack 0xff (called from 7100001238)\n"
                          "  change priority of worker: 0 -> 30 "));
    guest.call("nn::os::DestroyThread", &thread);
    EXPECT_EQ(thread.state, ThreadType::State::destroyed);

    // Core 64 is not one the thread can have; it finds itself on core 0. Creating it anew in the
    // same object must also drop the name worker, so the default name made from the address is
    // expected.
    create_thread([](Ctx& c) { EXPECT_EQ(call_on<int>(c, "nn::os::GetCurrentCoreNumber"), 0); }, 16,
                  64);
    EXPECT_EQ(guest.call<const char*>("nn::os::GetThreadNamePointer", &thread),
              fmt::format("Thread_0x{:016x}", guest_address(&thread)));
    run_thread();
}

// A limit of the address space makes the thread fail; Windows has none for one process.
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer) && \
    __has_include(<sys/resource.h>)  // the sanitizers need the room
TEST_F(OsHandlers, AThreadThatCannotBeMadeStaysUnstartedAndIsWaitedForAtOnce) {
    create_thread([](Ctx&) { std::printf("the thread ran\n"); });
    const test::Ending ending = test::ending_of([&] {
        // The process already occupies more than this limit, so no further stack can be mapped.
        const rlimit less_than_a_stack{host_stack_size, host_stack_size};
        setrlimit(RLIMIT_AS, &less_than_a_stack);
        // The stacks of threads that have ended are kept for reuse; use them up.
        while (auto idle = platform::Thread::start({.stack_size = host_stack_size}, pause))
            idle->detach();
        // WaitThread has to return although nothing ran, or the test would hang here. The exact
        // console text also proves that the body never printed.
        run_thread();
        std::printf("state %d\n", static_cast<int>(thread.state));
    });
    EXPECT_EQ(ending.code, test::Ending::returned);
    EXPECT_EQ(ending.console, "state 3\n");
}
#endif

TEST_F(OsHandlers, ASlotThatIsAllocatedAnewHasNoOldValuesToDestroy) {
    std::vector<std::uint64_t> destroyed;
    const GuestAddress destructor =
        test::guest_function([&](Ctx& c) { destroyed.push_back(c.x[0]); });
    std::uint32_t kept = 0, reused = 0, again = 0;
    guest.call("nn::os::AllocateTlsSlot", &kept, destructor);
    guest.call("nn::os::AllocateTlsSlot", &reused, 0);
    // The slot holding 22 is freed and then allocated again with a destructor. It must read as 0
    // and cause no destructor call, so only the 11 in kept is destroyed when the thread ends.
    create_thread([&](Ctx& c) {
        call_on(c, "nn::os::SetTlsValue", kept, 11);
        call_on(c, "nn::os::SetTlsValue", reused, 22);
        call_on(c, "nn::os::FreeTlsSlot", reused);
        call_on(c, "nn::os::SdkAllocateTlsSlot", &again, destructor);
        EXPECT_EQ(call_on<int>(c, "nn::os::GetTlsValue", again), 0);
    });
    run_thread();
    EXPECT_EQ(again, reused);
    EXPECT_THAT(destroyed, ElementsAre(11));
    // Values belong to one thread: the fixture's own thread never set this slot.
    EXPECT_EQ(guest.call<int>("nn::os::GetTlsValue", kept), 0);

    expect_trap(
        [&] {
            while (true)
                guest.call("nn::os::AllocateTlsSlot", &again, 0);
        },
        "all 64 slots are in use");
}

TEST_F(OsHandlers, TheThreadLocalImageMustEndBelowTheHostsWords) {
    static constexpr std::uint8_t image[512] = {1, 2, 3, 4};
    // The image is described by pointers: it starts at image, its initialised part ends at image +
    // 3, and the whole ends at image + size. The alignment is passed with 64 added.
    const auto init = [&](int alignment, int size) {
        guest.call("__nnmusl_init_dso", 64, 0, image, image + 3, 64 + alignment, 0, 0,
                   image + size);
    };
    EXPECT_THAT(test::console_of([&] { init(32, 440); }),
                HasSubstr("440 bytes (3 initialised) at thread pointer + 32 "));
    Bytes block(512, 0xEE);
    guest_tls_init(guest_address(block.data()));
    // The image starts at offset 32. The fourth byte of the source is 4, but only three are
    // initialised, so a zero must follow them.
    EXPECT_THAT(std::span(block).subspan(31, 5), ElementsAre(0xEE, 1, 2, 3, 0));
    // 32 + 440 = 472: zeroes reach up to byte 471, and the byte after is left untouched.
    EXPECT_THAT(std::span(block).subspan(471, 2), ElementsAre(0, 0xEE));

    // 16 + 457 = 473 is one byte more than the good image's end at 472. 24 is not a power of two,
    // 0 is no alignment, an offset of 512 lies beyond the block, and 2 bytes in all cannot hold 3
    // initialised ones.
    for (const auto [alignment, size] : {std::pair(16, 457), {24, 8}, {0, 8}, {512, 8}, {8, 2}})
        expect_trap([&] { init(alignment, size); }, "unexpected TLS layout");
}

TEST_F(OsHandlers, AFiberBorrowsTheBlockOfTheThreadThatSwitchesToIt) {
    static int fiber;
    std::vector<GuestAddress> blocks;
    // The first run stops at the switch to null, which returns to the thread that switched in. The
    // second thread resumes it there, so the same context now shows that thread's block. Leaving
    // with x[0] = 0 also goes back to the thread, and a later switch begins the body from the top.
    initialize_fiber(&fiber, [&](Ctx& c) {
        EXPECT_EQ(c.x[0], 42u);
        blocks.push_back(c.tpidr);
        call_on(c, "nn::os::SwitchToFiber", nullptr);
        EXPECT_EQ(call_on<int*>(c, "nn::os::GetCurrentFiber"), &fiber);
        EXPECT_EQ(core::guest_current_ctx(), &c);
        blocks.push_back(c.tpidr);
        c.x[0] = 0;
    });
    test::GuestThread other;
    guest.call("nn::os::SwitchToFiber", &fiber);
    // Joining at once keeps the two threads from switching to the fiber at the same time.
    std::thread([&] { other.call("nn::os::SwitchToFiber", &fiber); }).join();
    guest.call("nn::os::SwitchToFiber", &fiber);  // it has returned, and starts again
    EXPECT_THAT(blocks, ElementsAre(guest.ctx().tpidr, other.ctx().tpidr, guest.ctx().tpidr));
    EXPECT_EQ(guest.call<int*>("nn::os::GetCurrentFiber"), nullptr);
    guest.call("nn::os::FinalizeFiber", &fiber);
}

TEST_F(OsHandlers, OnlyALiveFiberCanBeSwitchedOrReturnedTo) {
    static int fiber, stranger;
    const auto initialize = [&] {
        // What a fiber leaves in x[0] when it returns names the fiber to go on to, here one that
        // was never initialised.
        initialize_fiber(&fiber, [&](Ctx& c) { c.x[0] = guest_address(&stranger); });
    };
    expect_trap(
        [&] {
            initialize();
            guest.call("nn::os::SwitchToFiber", &fiber);
        },
        "never initialised at this address");

    initialize();
    guest.call("nn::os::FinalizeFiber", &fiber);
    expect_trap([&] { guest.call("nn::os::SwitchToFiber", &fiber); },
                "initialised, then finalised");
}

TEST_F(OsHandlers, RacingCallersRunAFunctionOnceAndAllSeeWhatItDid) {
    int runs = 0;
    std::uint32_t flag = 0;
    const GuestAddress function = test::guest_function([&](Ctx&) { ++runs; });
    // Declared last, so the callers are joined before flag and runs go out of scope. runs is a
    // plain int: a caller may read it only because pthread_once returns after the function has
    // finished, even for those that did not run it.
    std::vector<std::jthread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            test::GuestThread().call("pthread_once", &flag, function);
            EXPECT_EQ(runs, 1);
        });
    }
}

TEST_F(OsHandlers, AOnceFunctionThatAnExceptionLeavesIsRunAgain) {
    // Static, so that the lambda without captures can reach them.
    static std::jmp_buf handler;
    static std::uint64_t flag;
    const GuestAddress throws = test::guest_function([](Ctx& c) {
        // A stack pointer below the call's frame means the exception was caught inside the
        // function, so the call still counts as running and flag stays 1. At the caller's level
        // the call has been unwound, and flag goes back to 0.
        c.x[core::stack_pointer] -= 16;  // a pad in its own frame
        abandon_unwound_once_calls(c);
        EXPECT_EQ(flag, 1u);
        c.x[core::stack_pointer] += 16;  // and then one in its caller's
        abandon_unwound_once_calls(c);
        // Leaves the guest function without returning from it, as a landing pad in the caller
        // would.
        std::longjmp(handler, 1);
    });
    if (setjmp(handler) == 0)
        guest.call("std::__1::__call_once", &flag, 0, throws);
    ASSERT_EQ(flag, 0u);

    std::uint64_t argument = 0;
    guest.call("std::__1::__call_once", &flag, 7,
               test::guest_function([&](Ctx& c) { argument = c.x[0]; }));
    // A call that has completed must not be undone: flag keeps its finished value, all ones.
    abandon_unwound_once_calls(guest.ctx());
    EXPECT_EQ(argument, 7u);
    EXPECT_EQ(flag, ~0ULL);
}

TEST_F(OsHandlers, TheWaitTraceNamesEachOperation) {
    // Installing again replaces the trace hooks, here with tracing switched on and a fixed time of
    // 1.50 ms. The calling thread has no name, so it prints as a question mark.
    nn_os_install({.l1_trace_active = [] { return true; }, .l1_trace_ms = [] { return 1.5; }});
    EXPECT_EQ(test::console_of([&] { guest.call("nn::os::SignalEvent", 0xABC0); }),
              "l1-trace:    +1.50 ?                          lr 7100001238 event SIGNAL abc0\n");
}

TEST_F(OsHandlers, TicksConvertExactly) {
    // 57,600,000 ticks are 3 s, so a second has 19,200,000. Multiplying this large count by 10^9
    // before dividing would overflow 64 bits.
    EXPECT_EQ(tick_to_time_span(0x7F'FFFF'FFFF).count(), 28'633'115'306'614);
    EXPECT_EQ(tick_to_time_span(-57'600'000).count(), -3'000'000'000);

    const auto before = guest.call<TimeSpan>("std::__1::chrono::steady_clock::now");
    const TimeSpan tick = tick_to_time_span(guest.call<std::int64_t>("nn::os::GetSystemTick"));
    // A tick count is rounded down and may lie slightly before the earlier clock reading; two
    // ticks, about 104 ns, make up for that.
    EXPECT_GE(tick + tick_to_time_span(2), before);
    EXPECT_LE(tick, platform::Clock::now().time_since_epoch());
}

TEST_F(OsHandlers, StringsOutgrowTheirInlineFormAt23Characters) {
    // The word is the allocation plus one, and the allocation includes the terminator and is a
    // multiple of 16: 47 + 1 = 48 gives 49, 48 + 1 = 49 becomes 64 and gives 65, and 101 becomes
    // 112 and gives 113. At 23 characters it is already 48, though 32 would do.
    for (const auto [length, capacity_word] :
         {std::pair(23, 49u), {47, 49u}, {48, 65u}, {100, 113u}}) {
        GuestString string;
        const std::string text(length, 'x');
        guest_string_assign(guest.ctx(), string, text);
        EXPECT_EQ(string.long_form.allocation_size_plus_one, capacity_word);
        EXPECT_EQ(string.long_form.length, text.size());
        EXPECT_EQ(string.long_form.characters, text);
    }

    GuestString string;
    guest_string_assign(guest.ctx(), string, "twenty-two characters.");
    // The source lies inside the string being assigned, so the copy must cope with overlap.
    // Skipping 7 of 22 characters leaves 15, stored doubled as 30.
    guest_string_assign(guest.ctx(), string, string.short_form.characters + 7);
    EXPECT_EQ(string.short_form.twice_length, 30);
    EXPECT_STREQ(string.short_form.characters, "two characters.");
    // The last letter of the mangled name is the parameter type: i is int, whose minimum has no
    // positive counterpart to negate to, and j is unsigned, so -1 prints as 4294967295.
    EXPECT_STREQ(guest.call<GuestString>("_ZNSt3__19to_stringEi", INT32_MIN).short_form.characters,
                 "-2147483648");
    EXPECT_STREQ(guest.call<GuestString>("_ZNSt3__19to_stringEj", -1).short_form.characters,
                 "4294967295");
}

TEST_F(OsHandlers, TheLibrarysPrimesAndSorting) {
    // The result is the least prime not below the argument, so 3 gives itself; from 24 the search
    // must reject 25 = 5 x 5, and from 1328 it has a long way to go.
    for (const auto [least, prime] : {std::pair(0, 2), {3, 3}, {8, 11}, {24, 29}, {1328, 1361}})
        EXPECT_EQ(guest.call<int>("_ZNSt3__112__next_primeEm", least), prime);
    int numbers[] = {3, -1, 2};
    guest.call("_ZNSt3__16__sortIRNS_6__lessIiiEEPiEEvT0_S5_T_", numbers, numbers + 3);
    EXPECT_THAT(numbers, ElementsAre(-1, 2, 3));
}

TEST_F(OsHandlers, TheLastWeakOwnerReleasesTheControlBlock) {
    int releases = 0;
    // The fifth entry of the function table is the one that releases the block.
    const GuestAddress functions[] = {0, 0, 0, 0, test::guest_function([&](Ctx&) { ++releases; })};
    struct {
        const void* functions;
        std::int64_t shared, weak;
    } block{functions, 0, 1};

    // The counts are stored as owners less one: shared 0 is one owner, and lock adds another. At
    // -1 there is none left, and lock returns null.
    EXPECT_EQ(guest.call<void*>("std::__1::__shared_weak_count::lock", &block), &block);
    EXPECT_EQ(std::exchange(block.shared, -1), 1);
    EXPECT_EQ(guest.call<void*>("std::__1::__shared_weak_count::lock", &block), nullptr);
    // A weak count of 1 stands for two owners, so only the second release calls the function.
    for (const int expected : {0, 1}) {
        guest.call("std::__1::__shared_weak_count::__release_weak", &block);
        EXPECT_EQ(releases, expected);
    }
}

}  // namespace
}  // namespace ks::os
