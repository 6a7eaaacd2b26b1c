/*
 * Calls C library handlers by name through a Guest and checks sorting, small functions, times,
 * jumps and file reading. Host lambdas serve as guest functions: guest_function gives them guest
 * addresses, so that handlers can call back into the test. GuestLibc installs the handlers, and
 * GuestStdio adds a small file system on top whose handles select a failure. Calls expected to end
 * the host run inside ending_of, which yields the exit code and the console text.
 */
#include "libc/libc.h"

#include <gmock/gmock.h>
#include <malloc.h>

#include <algorithm>
#include <csetjmp>
#include <ctime>
#include <map>
#include <numeric>
#include <random>

#include "libc/broken_down_time.h"
#include "tests/runtime/support/guest.h"

namespace ks::libc {
namespace {

using core::GuestAddress;
using testing::ElementsAre;
using testing::HasSubstr;

// What the host's C library has in use of its heap. Only glibc says.
std::size_t host_heap_in_use() {
#ifdef __GLIBC__
    return mallinfo2().uordblks;
#else
    ADD_FAILURE() << "this C library does not say how much of its heap is in use";
    return 0;
#endif
}

class GuestLibc : public testing::Test {
protected:
    GuestLibc() {
        guest_libc_install();
        nnlibc2_install();
        core::register_handlers(jump_handlers());
    }

    test::Guest guest;
};

TEST_F(GuestLibc, AComparatorMaySortAndSearchItself) {
    // Only the low half of the answer counts.
    const GuestAddress ascending = test::guest_function<[](int& a, int& b) {
        // For a - b = -1 this is 0x100FFFFFFFF: positive when read as 64 bits, -1 in the low 32.
        return std::uint64_t{1} << 40 | unsigned(a - b);
    }>();
    const GuestAddress descending = test::guest_function([&](Ctx& c) {
        int inner[] = {3, 1, 2};
        guest.call("qsort", &inner[0], 3UL, sizeof(int), ascending);
        const int present = 3, absent = 0;
        EXPECT_EQ(guest.call<int*>("bsearch", &present, &inner[0], 3UL, 4UL, ascending), inner + 2);
        EXPECT_EQ(guest.call<int*>("bsearch", &absent, &inner[0], 3UL, 4UL, ascending), nullptr);
        // The outer elements are read only after the nested calls, so x0 and x1 must still hold
        // their addresses here. Second minus first sorts in descending order.
        c.x[0] = *core::guest_pointer<int>(c.x[1]) - *core::guest_pointer<int>(c.x[0]);
        // A called function may overwrite the link register, so qsort must find its way back
        // without it.
        c.x[core::link_register] = 0;
    });
    int values[] = {2, 9, -4, 5};
    guest.call("qsort", &values[0], 4UL, sizeof(int), descending);
    EXPECT_THAT(values, ElementsAre(9, 5, 2, -4));
}

TEST_F(GuestLibc, SortsStablyAndInFewComparisons) {
    using Record = std::array<std::uint8_t, 3>;  // the first byte is the key
    std::size_t comparisons = 0;
    const GuestAddress by_key = test::guest_function([&](Ctx& c) {
        ++comparisons;
        c.x[0] =
            *core::guest_pointer<std::uint8_t>(c.x[0]) - *core::guest_pointer<std::uint8_t>(c.x[1]);
    });
    // The default seed is fixed, so each run sorts the same data.
    std::mt19937 random;
    for (const std::size_t count : {0, 1, 2, 3, 7, 64, 65, 3000}) {
        std::vector<Record> records(count);
        std::multimap<int, Record> by_arrival;
        for (Record& record : records) {
            // Few distinct values force equal keys: 3000 records share at most 3000 / 16 + 3 = 190
            // of them.
            std::ranges::generate(record, [&] { return random() % (count / 16 + 3); });
            // A multimap keeps equal keys in the order of insertion, which is exactly the order a
            // stable sort must give.
            by_arrival.emplace(record[0], record);
        }
        std::vector<Record> expected;
        for (const auto& [key, record] : by_arrival)
            expected.push_back(record);

        comparisons = 0;
        guest.call("qsort", records.data(), count, sizeof(Record), by_key);
        EXPECT_EQ(records, expected) << count;
        // For 3000 records the limit is 2 * 3000 * 12 = 72000 comparisons, which a quadratic sort
        // would far exceed; for none it is zero.
        EXPECT_LE(comparisons, 2 * count * std::bit_width(count)) << count;
    }
}

// The jump is how a guest exception leaves.
TEST_F(GuestLibc, AComparatorThatLiesAndThenThrowsCostsNoElementAndNoMemory) {
    std::jmp_buf handler;
    std::mt19937 random;
    const GuestAddress erratic = test::guest_function([&](Ctx& c) {
        // Sorting 4000 numbers takes tens of thousands of comparisons, so nearly every round is
        // left in the middle of a sort.
        if (random() % 2000 == 0)
            std::longjmp(handler, 1);
        c.x[0] = random();
    });
    std::vector<int> numbers(4000);
    std::iota(numbers.begin(), numbers.end(), 0);
    const std::vector<int> original = numbers;

    const std::size_t heap_before = host_heap_in_use();
    // The numbers are not reset between rounds, so an element lost or doubled in one round would
    // still show at the end.
    for (int round = 0; round < 50; ++round) {
        if (setjmp(handler) == 0)
            guest.call("qsort", numbers.data(), numbers.size(), sizeof(int), erratic);
    }
    // The limit for all rounds together is 16000 bytes, the size of one copy of the array, so even
    // a single leaked copy would reach it.
    EXPECT_LT(host_heap_in_use(), heap_before + numbers.size() * sizeof(int));
    std::ranges::sort(numbers);
    EXPECT_EQ(numbers, original);
}

TEST_F(GuestLibc, SmallFunctionsAnswerAsOnTheConsole) {
    for (const int expected : {0, 740882966, 1616430695, 1708849955})
        EXPECT_EQ(guest.call<int>("rand"), expected);
    // The argument is not cut to a byte, which would turn 256 + 'a' into a letter.
    EXPECT_EQ(guest.call<long>("isalnum", 256 + 'a'), 0);
    EXPECT_EQ(guest.call<long>("isalnum", -1), 0);
    EXPECT_EQ(guest.call<long>("isspace", 32), 1);
    // 2^64 does not fit, so strtoul gives its largest value, which reads as -1 in a signed long.
    EXPECT_EQ(guest.call<long>("strtoul", "18446744073709551616", nullptr, 10), -1);
    float whole = 0;
    EXPECT_EQ(guest.call<float>("modff", -2.5F, &whole), -0.5F);
    EXPECT_EQ(whole, -2.0F);

    EXPECT_STREQ(guest.call<char*>("strdup", "text"), "text");
    EXPECT_EQ(guest.live_blocks(), 1);
}

TEST_F(GuestLibc, SplitsTimesLikeTheHostLibrary) {
    // The sign alternates while the size grows by about half each step: -1, -86398, 43198, -151196
    // and so on, up to a billion days either way.
    for (std::time_t time = -1; std::abs(time) < 86'400'000'000'000;
         time = time * -3 / 2 - 86'399) {
        std::tm host;
        BrokenDownTime split;
        const std::tm* const split_by_host = std::gmtime(&time);  // one thread: ours alone
        ASSERT_NE(split_by_host, nullptr) << time;
        host = *split_by_host;
        ASSERT_EQ(guest.call<BrokenDownTime*>("gmtime_r", &time, &split), &split);
        // Compares the bytes before tm_isdst, so the two structures must share the layout of those
        // fields.
        EXPECT_EQ(std::memcmp(&split, &host, offsetof(std::tm, tm_isdst)), 0) << time;
    }
    const std::int64_t too_late = std::int64_t{1'000'000'001} * 86'400;
    // The null output shows that a time out of range is refused before anything is stored.
    EXPECT_EQ(guest.call<void*>("gmtime_r", &too_late, nullptr), nullptr);
}

TEST_F(GuestLibc, JumpsThatCannotBeServedEndTheHost) {
    std::uint64_t buffer[2] = {};
    const test::Ending inactive = test::ending_of([&] { guest.call("longjmp", &buffer); });
    EXPECT_EQ(inactive.code, 3);
    EXPECT_THAT(inactive.console, HasSubstr("still active (guest caller 0x7100001234)\n"));

    // The first word matches the call site accepted in the next test; the zeros after it make
    // setjmp refuse.
    const std::uint32_t other_code[4] = {0x35000080};
    guest.ctx().x[core::link_register] = core::guest_address(other_code);
    EXPECT_THAT(test::ending_of([&] { guest.call("setjmp", &buffer); }).console,
                HasSubstr("setjmp: call site is not"));
}

TEST_F(GuestLibc, ALongjmpPastASetjmpEndsThatSetjmp) {
    static constexpr std::uint32_t call_site[] = {0x35000080, 0xAA1303E0, 0xAA1503E1, 0xD63F0280};
    std::uint64_t outer[2] = {}, inner[2] = {};
    Ctx& c = guest.ctx();
    // call_raw takes no arguments, so the registers are filled by hand: the buffer, the function
    // to run under the setjmp, and a return address that points at the expected code.
    const auto protect = [&](std::uint64_t* buffer, GuestAddress function) {
        c.x[0] = core::guest_address(buffer);
        c.x[20] = function;
        c.x[core::link_register] = core::guest_address(call_site);
        guest.call_raw("setjmp");
    };
    const GuestAddress jump_out = test::guest_function([&](Ctx&) { guest.call("longjmp", outer); });
    const GuestAddress descend = test::guest_function([&](Ctx& c) {
        c.x[core::stack_pointer] -= 64;
        protect(inner, jump_out);
    });
    // descend runs under the outer setjmp and starts the inner one, whose function jumps straight
    // to outer. Both have ended when this returns, though inner still holds what its setjmp
    // stored.
    protect(outer, descend);

    const test::Ending ending = test::ending_of([&] { guest.call("longjmp", inner); });
    EXPECT_EQ(ending.code, 3);
    EXPECT_THAT(ending.console, HasSubstr("was not filled by a setjmp that is still active"));
}

// One file of 30 bytes, whose handle tells which operation fails on it.
class GuestStdio : public GuestLibc {
protected:
    enum Handle : long { good, missing, without_size, unreadable };

    static constexpr std::string_view contents = "abcdefghijklmnopqrstuvwxyz0123";
    // Static because the handlers are plain functions without access to the fixture; the
    // destructor expects it back at zero after each test.
    static inline int open_handles;

    static int open(long& handle, const char* path) {
        // The path is the handle's number as text, as the fixture's fopen writes it.
        handle = std::atoi(path);
        open_handles += handle != missing;
        return handle == missing;
    }
    static int measure(long& size, long handle) {
        size = contents.size();
        return handle == without_size;
    }
    static int read(std::size_t& count, long handle, long offset, char* to, std::size_t size) {
        // The copy stops at the end of the contents. An offset beyond 30 would throw, so fread
        // must not ask past the end.
        count = contents.copy(to, size, offset);
        return handle == unreadable;
    }

    GuestStdio() {
        const core::host_handler_entry file_system[] = {
            {"nn::fs::OpenFile", core::handler<open>},
            {"nn::fs::GetFileSize", core::handler<measure>},
            {"nn::fs::ReadFile", core::handler<read>},
            {"nn::fs::CloseFile", core::handler<[] { --open_handles; }>},
        };
        core::register_handlers(file_system);
    }
    ~GuestStdio() { EXPECT_EQ(open_handles, 0); }

    void* fopen(Handle handle, const char* mode = "rb") {
        return guest.call<void*>("fopen", std::to_string(handle).c_str(), mode);
    }
    std::size_t fread(void* file, std::size_t size, std::size_t count) {
        return guest.call<std::size_t>("fread", buffer.data(), size, count, file);
    }

    // Ten bytes longer than the file, so that a store past its end shows.
    std::string buffer = std::string(40, '#');
};

TEST_F(GuestStdio, ReadsWholeElementsToTheEnd) {
    void* const file = fopen(good);
    EXPECT_EQ(fread(file, 1, 1), 1);
    // After one byte 29 are left: seven whole elements of 4 are counted, yet the odd last byte is
    // stored too.
    EXPECT_EQ(fread(file, 4, 10), 7);
    EXPECT_EQ(buffer.substr(0, 30), "bcdefghijklmnopqrstuvwxyz0123#");
    EXPECT_EQ(fread(file, 4, 10), 0);
    EXPECT_EQ(guest.call<int>("ferror", file), 0);
    EXPECT_EQ(guest.call<int>("fclose", file), 0);
    // Closing again must fail without reaching CloseFile, or the count of open handles would fall
    // below zero.
    EXPECT_EQ(guest.call<int>("fclose", file), -1);
}

TEST_F(GuestStdio, FailuresAreReported) {
    EXPECT_EQ(fopen(missing), nullptr);
    // The file was opened before its size failed, so fopen must close it again to keep the count
    // at zero.
    EXPECT_EQ(fopen(without_size), nullptr);
    EXPECT_EQ(fopen(good, "w"), nullptr);
    EXPECT_THAT(test::trace_of([&] { fopen(good, "r+"); }), HasSubstr("only read modes"));
    // Two times 2^63 + 1 wraps to 2 in 64 bits, so without an overflow check the second case would
    // look like a read of 2 bytes.
    for (const auto& [handle, count] :
         {std::pair(unreadable, std::uint64_t{1}), {good, (std::uint64_t{1} << 63) + 1}}) {
        void* const file = fopen(handle);
        EXPECT_EQ(fread(file, 2, count), 0);
        EXPECT_EQ(guest.call<int>("ferror", file), 1);
        guest.call("fclose", file);
    }
}

}  // namespace
}  // namespace ks::libc
