/*
 * Calls imports through their stubs, as guest code would, and checks the results, the trace, the
 * console and the counts in imports_report(). The Dispatch fixture binds one of its two imports
 * and leaves the other a stub; some tests bind again to see that calls follow the new handler.
 * Later tests cover what lies around dispatch: failed indirect calls, the function table, the
 * reports at exit and the buffered console. Where the code under test ends the host, the test runs
 * it in ending_of() and looks at the exit code and the text.
 */
#include "core/dispatch.h"

#include <gmock/gmock.h>

#include <thread>

#include "core/exit.h"
#include "core/function_table.h"
#include "core/import_table.h"
#include "tests/runtime/support/guest.h"

namespace ks::core {
namespace {

using testing::HasSubstr;

class Dispatch : public testing::Test {
protected:
    Dispatch() {
        // The handler checks from the inside that the context names the import and its caller
        // while the call runs.
        constexpr host_handler_entry rows[] = {
            {"twice", handler<[](Ctx& c, int n) {
                 EXPECT_STREQ(c.host_name, "twice");
                 EXPECT_EQ(c.host_caller, test::Guest::caller);
                 return 2 * n;
             }>},
        };
        register_handlers(rows);
    }

    // The argument is the number of the call, from 1 on, so the trace shows which call a line
    // belongs to. An import without a handler returns 0.
    void call(const char* name, int times) {
        for (int i = 1; i <= times; ++i)
            EXPECT_EQ(guest.call<int>(import_stub_address(name) + 1, i),
                      import_handler_lookup(name) ? 2 * i : 0);
    }

    test::Guest guest{{"twice", "unbound"}};
};

TEST_F(Dispatch, TracesThreeCallsOfEachImportAndThenCountsOnlyStubs) {
    std::string console;
    const std::string trace = test::trace_of([&] {
        console = test::console_of([&] {
            call("twice", 10);
            call("unbound", 5);
        });
    });
    EXPECT_EQ(console, "import \"unbound\" was called without a handler (caller 0x7100001234)\n");
    // Ten calls of `twice` are counted as 3, while all 5 of `unbound` count: hence 8 in total, and
    // the first stub call is number 4 in the trace.
    EXPECT_EQ(std::ranges::count(trace, '\n'), 7);
    EXPECT_THAT(trace, HasSubstr("       3 call  twice  x0=3 x1=0 x2=0 x3=0  from=7100001234\n"
                                 "       4 STUB  unbound  x0=1 "));
    EXPECT_EQ(guest.ctx().host_name, nullptr);
    EXPECT_THAT(imports_report(), HasSubstr("(implemented: 1, still stubs: 1), 8 calls in total"));
    EXPECT_THAT(imports_report(), testing::EndsWith("           5  unbound   (stub)\n"
                                                    "           3  twice\n"
                                                    "unimplemented imports reached:\n"
                                                    "         5  unbound\n"));
}

TEST(ImportsReport, ListsTheStubsReachedInTheOrderOfTheirFirstCalls) {
    test::Guest guest{{"early", "late"}};
    test::console_of([&] {
        // `late` is called more often but reached second, so the two lists must come out in
        // opposite orders.
        for (const char* name : {"early", "late", "late"})
            guest.call(import_stub_address(name));
    });
    EXPECT_THAT(imports_report(), HasSubstr("most called imports:\n"
                                            "           2  late   (stub)\n"
                                            "           1  early   (stub)\n"));
    EXPECT_THAT(imports_report(), testing::EndsWith("unimplemented imports reached:\n"
                                                    "         1  early\n"
                                                    "         2  late\n"));
}

TEST_F(Dispatch, CountsEveryCallWhenAsked) {
    // Set before the calls: the report then shows all 10, where the default would stop at 3.
    dispatch_settings() = {.count_every_call = true, .list_all_counts = true};
    call("twice", 10);
    EXPECT_THAT(imports_report(), HasSubstr("all import counts:\n  count         10  twice\n"));
}

TEST_F(Dispatch, AnImportThatIsBoundAgainLosesItsShortcut) {
    // Five calls go past the three that are counted, so the shortcut is in use before the import
    // is bound again. The old handler returns even numbers, so a 1 can only come from the new one.
    call("twice", 5);
    constexpr host_handler_entry rows[] = {{"twice", returns<1>}};
    register_handlers(rows);
    EXPECT_EQ(guest.call<int>(import_stub_address("twice")), 1);
}

TEST_F(Dispatch, AHeldGameStaysInsideItsImport) {
    // Static, because a handler is a lambda without captures; they are set back to 0 for a
    // repeated run.
    static std::atomic<int> entered, left;
    entered = left = 0;
    constexpr host_handler_entry rows[] = {{"unbound", handler<[] {
                                                // The hold comes before the count. The other way
                                                // round, the test could see the count and release
                                                // the hold before it was set, and the game would
                                                // stay held.
                                                set_guest_hold(true);
                                                ++entered;
                                            }>}};
    register_handlers(rows);
    constexpr int calls = 5;  // through the counting path and the shortcut
    const std::jthread game([&] {
        for (; left < calls; ++left)
            guest.call(import_stub_address("unbound"));
    });
    for (int i = 0; i < calls; ++i) {
        while (entered == i)
            std::this_thread::yield();
        // Time for the game to slip out if the hold did not work; `left` must still be i, as the
        // call that was entered has not returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(left, i);
        set_guest_hold(false);
    }
}

TEST_F(Dispatch, ABadIndirectCallShowsTheObjectAndItsTable) {
    const std::uint64_t table[5] = {0xA, 0xB, 0xC, 0xD, 0xE};
    // The first word points to the table, as in an object with virtual functions. The dump shows
    // four words of the object, up to the 3, and then begins the table with 0xa.
    const std::uint64_t object[8] = {guest_address(table), 1, 2, 3};
    // One instruction past the start of a function, so the address lies in the game's code but is
    // no entry in the table.
    const GuestAddress inside_function = image_base + game_library().layout.game_free + 4;
    const test::Ending ending = test::ending_of([&] { guest.call(inside_function, 0, &object); });
    EXPECT_EQ(ending.code, exit_host_exception);
    EXPECT_THAT(ending.console, HasSubstr("0000000000000003\n        [x1] -> 000000000000000a "));
    EXPECT_THAT(ending.console, HasSubstr("not a known function (0x7100000204)\n"));
}

TEST_F(Dispatch, FailingExclusiveStoresAreReportedTwice) {
    const std::string console = test::console_of([&] {
        // Reports are due at the 1,000th and the 100,000th failure. The first falls on i = 999,
        // still with status -1, the second on i = 99,999 with status 1.
        for (int i = 0; i < 200'000; ++i)
            stxr_failure_report(&guest.ctx(), 0xA, 1, 2, 3, i < 1000 ? -1 : 1);
    });
    EXPECT_EQ(console,
              "STXR failing 1000 times in f_0: addr=a expected=1 seen=2 new=3 (monitor lost, 1)\n"
              "STXR failing 100000 times in f_0: addr=a expected=1 seen=2 new=3 (1)\n");
}

TEST(FunctionTable, FindsExactlyTheStartsAndPrefersTheFirstOfTwoRows) {
    const auto fake = [](std::uint64_t n) { return reinterpret_cast<GuestFunction>(n); };
    std::vector<FnEntry> rows;
    // The squares give uneven gaps of at least 24 bytes, so no start lies at another's address +
    // 4. The last offset, 50,000 * 50,000 * 8 = 20,000,000,000, does not fit in 32 bits.
    for (std::uint64_t i = 1; i <= 50'000; ++i)
        rows.push_back({image_base + i * i * 8, fake(i)});
    // A second row for the last address; find() must still give fake(50,000), not fake(1). It is
    // removed below so that the loop expects just the first row.
    rows.push_back({rows.back().addr, fake(1)});
    const FunctionTable table(rows);
    rows.pop_back();
    for (const FnEntry& row : rows) {
        ASSERT_EQ(table.find(row.addr), row.fn);
        ASSERT_EQ(table.find(row.addr + 4), nullptr);
    }
    EXPECT_EQ(table.find(0), nullptr);
}

TEST(Exit, PrintsBufferedTextThenTheReportsEvenIfOneOfThemEndsTheHostAgain) {
    const test::Ending ending = test::ending_of([] {
        add_exit_report({[] { return "first\n"; }});
        // This report ends the host while it is already ending: its text still comes out, and its
        // code replaces exit_normal.
        add_exit_report({[]() -> std::string { exit_printf(exit_refused, "second\n"); }});
        stdout_buffer_begin();
        buffered_printf("held\n");
        runtime_exit(exit_normal);
    });
    EXPECT_EQ(ending.console, "held\nfirst\nsecond\n");
    EXPECT_EQ(ending.code, exit_refused);
}

TEST(Console, ABlockComesOutInOnePieceWhenTheOutermostEnds) {
    const std::string long_text(40'000, 'x');
    const std::string console = test::console_of([&] {
        stdout_buffer_begin();
        stdout_buffer_begin();
        console_write("a");
        stdout_buffer_end();
        // Another thread's text does not join the block. It is written at once, and the join makes
        // sure that this happens before the block ends, so it comes first.
        std::jthread(console_write, "other ").join();
        console_write(long_text);
        console_write("b");
        stdout_buffer_end();
    });
    EXPECT_EQ(console, "other a" + long_text + "b");
}

}  // namespace
}  // namespace ks::core
