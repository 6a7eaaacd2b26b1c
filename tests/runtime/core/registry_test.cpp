/*
 * Checks how handler rows are matched with the symbols a guest imports, and how functions
 * registered at run time get guest addresses, call counts and a report. A test makes its guest
 * first, then registers rows or host functions, and then looks them up or calls them through the
 * guest. The threaded tests join their threads before they read the counts, and the call that must
 * fail runs in a process of its own.
 */
#include "core/registry.h"

#include <gmock/gmock.h>

#include <thread>
#include <vector>

#include "core/hostfn_table.h"
#include "tests/runtime/support/guest.h"

namespace ks::core {
namespace {

using testing::HasSubstr;

// The row lives only as long as this call, so the tests count on the registry taking over what it
// needs from it.
void bind(const char* name, Handler answer) {
    const host_handler_entry row{name, answer};
    register_handlers({&row, 1});
}

TEST(Registry, RowsNameSymbolsInEveryDocumentedWay) {
    const char* const open_file = "_ZN2nn2fs8OpenFileEPNS0_10FileHandleEPKci";
    const char* const first_block = "_ZNK2nn4util16BinaryFileHeader13GetFirstBlockEv";
    // A row may be the mangled name, the full name without parameters, or the name with all its
    // parameters, whose spacing does not matter. It may leave out a method's const but not add
    // one. A plain "f" must not be read as a mangled type, which would make it "float".
    const struct {
        const char* symbol;
        const char* row;
        bool matches = true;
    } cases[] = {
        {"memcpy", "memcpy"},
        {"f", "float", false},
        {open_file, open_file},
        {open_file, "nn::fs::OpenFile"},
        {open_file, "nn::fs::OpenFile(nn::fs::FileHandle *, char const *, int)"},
        {open_file, "nn::fs::OpenFile(nn::fs::FileHandle*, char const*)", false},
        {open_file, "OpenFile", false},
        {open_file, "nn::fs::Open", false},
        {first_block, "nn::util::BinaryFileHeader::GetFirstBlock()"},
        {first_block, "nn::util::BinaryFileHeader::GetFirstBlock() const"},
        {"_ZN2nn1A1fEv", "nn::A::f() const", false},
        {"_ZN2nn2os15AllocateTlsSlotEPNS0_7TlsSlotEPFvmE", "nn::os::AllocateTlsSlot"},
        {"_ZNSt3__15mutexD1Ev", "std::__1::mutex::~mutex"},
        {"_ZnwmRKSt9nothrow_t", "operator new(unsigned long, std::nothrow_t const&)"},
        {"_ZN2nn8settingseqERKNS0_12LanguageCodeES3_", "nn::settings::operator=="},
        {"_ZN1AclEi", "A::operator()"},
        {"_ZN1AlsIiEERS_T_", "A::operator<< <int>"},
        {"_ZNSt3__16__sortIRNS_6__lessIiiEEPiEEvT0_S5_T_",
         "std::__1::__sort<std::__1::__less<int, int>&, int*>"},
        {"_ZN2nn1fILm1EEEjv", "nn::f<1ul>"},
        {"_ZN2nn1fILm1EEEjv", "nn::f<2ul>", false},
        {"_ZThn8_N1A1fEv", "A::f", false},
        {"_ZTISt9exception", "typeinfo for std::exception"},
    };
    for (const auto& [symbol, row, matches] : cases) {
        // The guest imports just this one symbol, so a match can come from no other import.
        const test::Guest guest({symbol});
        bind(row, does_nothing);
        EXPECT_EQ(import_handler_lookup(symbol) != nullptr, matches) << row << " for " << symbol;
    }
}

// "A::f" covers both overloads and replaces the 1 of the `long` one with 2; then "A::f(int)" puts
// 3 on the `int` one alone. The fallback 4 comes too late for a symbol that has a handler, while
// "g" had none and takes 5.
TEST(Registry, LaterRowsWinAndFallbacksOnlyFillGaps) {
    for (const bool imported : {true, false}) {
        test::Guest guest(imported ? std::vector<std::string>{"_ZN1A1fEi", "_ZN1A1fEl", "g"}
                                   : std::vector<std::string>{});
        bind("_ZN1A1fEl", returns<1>);
        bind("A::f", returns<2>);
        bind("A::f(int)", returns<3>);
        constexpr host_handler_entry fallbacks[] = {{"_ZN1A1fEl", returns<4>}, {"g", returns<5>}};
        register_fallback_handlers(fallbacks);

        EXPECT_EQ(guest.call<int>("_ZN1A1fEi"), 3) << imported;
        EXPECT_EQ(guest.call<int>("_ZN1A1fEl"), 2) << imported;
        EXPECT_EQ(guest.call<int>("g"), 5) << imported;
        // "g" is the third import and its stub lies at 0x300; a guest without imports has no stub
        // for it.
        EXPECT_EQ(import_stub_address("g"), imported ? 0x73'0000'0300 : 0);
    }
}

TEST(HostFunctions, KeepTheirFirstHandlerAndAreReportedInOrderOfFirstCall) {
    test::Guest guest;
    const GuestAddress first = hostfn_register("first", returns<1>);
    const GuestAddress second = hostfn_register("second", handler<[](Ctx& c) {
                                                    EXPECT_STREQ(c.host_name, "second");
                                                    EXPECT_STREQ(hostfn_current_name(), "second");
                                                    return hostfn_current_calls();
                                                }>);
    hostfn_register("unused", does_nothing);
    EXPECT_EQ(second, 0x74'0000'0010);
    // Registering a name again gives back the first address and drops the new handler, so the call
    // further down still answers 1.
    EXPECT_EQ(hostfn_register("first", returns<2>), first);

    EXPECT_EQ(guest.call<long>(second), 1);
    // A function owns 16 bytes of addresses, and a call to the last of them still reaches it and
    // counts.
    EXPECT_EQ(guest.call<long>(second + 15), 2);
    EXPECT_EQ(guest.call<int>(first), 1);
    // "unused" is among the 3 handed out but has no line, as it was not called.
    EXPECT_EQ(hostfn_report(),
              "\nrun-time host functions: 3 handed out, 2 called, in order of first call:\n"
              "         2  second\n         1  first\n");
}

TEST(HostFunctions, AreAddedAndCalledFromManyThreadsUntilTheTableIsFull) {
    test::Guest guest;
    // Both threads register the same names, so whichever comes second must get the existing
    // function. That makes two calls for each row.
    const auto use_all = [] {
        test::GuestThread thread;
        for (std::size_t i = 0; i < HostfnTable::capacity; ++i)
            EXPECT_EQ(thread.call<int>(hostfn_register(std::to_string(i), returns<7>)), 7);
    };
    {
        // Leaving this block joins both threads, so the counts below are final.
        const std::jthread threads[] = {std::jthread(use_all), std::jthread(use_all)};
    }
    for (const hostfn_row& row : hostfn_table().rows())
        ASSERT_EQ(row.calls, 2) << row.name;

    // A full table still hands out an address, 0x10000 / 16 = 4096 places past 0x7400000000, and
    // the failure comes with the call.
    const test::Ending ending =
        test::ending_of([&] { guest.call(hostfn_register("one more", does_nothing)); });
    EXPECT_THAT(ending.console, HasSubstr("\"one more\" cannot be called"));
    EXPECT_THAT(ending.console, HasSubstr("bad indirect call to 0x7400010000"));
}

TEST(HostFunctions, CountEveryCallOfThreadsThatCallAtOnce) {
    test::Guest guest;
    const GuestAddress shared = hostfn_register("shared", does_nothing);
    // 6 threads with 20,000 calls each must add up to 120,000; an increment that is not atomic
    // would lose some.
    constexpr int threads = 6, calls = 20'000;
    {
        // The vector's end joins the callers before the rows are read.
        std::vector<std::jthread> callers;
        for (int i = 0; i < threads; ++i) {
            callers.emplace_back([&] {
                test::GuestThread thread;
                for (int n = 0; n < calls; ++n)
                    thread.call(shared);
            });
        }
    }
    const auto rows = hostfn_table().rows();
    const auto row = std::ranges::find(rows, std::string_view("shared"), &hostfn_row::name);
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->calls, threads * calls);
}

}  // namespace
}  // namespace ks::core
