/*
 * Tests three observers of a running guest by the text they produce: the watch on slow imports,
 * the sampling of indirect calls and the comparison of libm functions. The import watch is first
 * fed calls by hand and then through a guest's import stubs. Indirect calls take their settings
 * from environment variables, which must be set before the start. The self-test ends its process,
 * so it runs in one of its own.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

#include "core/printf.h"
#include "diagnostics/import_watch.h"
#include "diagnostics/indirect_calls.h"
#include "diagnostics/sdk_selftest.h"
#include "libc/boot_handlers.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::diagnostics {
namespace {

using core::guest_address;
using core::string_printf;
using testing::HasSubstr;

// A frame is judged when a call of a later one arrives. Frame 1, with 1.9 ms, yields nothing;
// frame 2 adds up to 0.5 + 1.5 + 0.5 = 2.5 ms and is described. The 9 ms call that closes it
// belongs to frame 3 and is not yet among the 4 calls counted.
TEST(ImportWatch, DescribesOnlySlowFramesAndOnlyOnceTheyAreOver) {
    const char text[80] = "file.bin\n";
    ImportWatch watch;
    EXPECT_EQ(watch.add({1, Milliseconds(1.9), 0, 0, 0xA}), "");
    EXPECT_EQ(watch.add({2, Milliseconds(0.5), 1, 0, 0xA}), "");
    EXPECT_EQ(watch.add({2, Milliseconds(1.5), 2, guest_address(text), 0xB}), "");
    EXPECT_EQ(watch.add({2, Milliseconds(0.5), 3, 0, 0xA}), "");
    EXPECT_EQ(watch.add({3, Milliseconds(9), 0, 0, 0xC}),
              "import_watch: frame 2: 3 calls, 2.50 ms; slowest 1.500 ms (argument 1 = 2, argument "
              "2 as text \"file.bin\", called from b); 2 different return addresses, the first: a "
              "b 0 0; 4 calls since the start\n");
}

TEST(ImportWatch, SeesEveryCallOfItsImportAndNoOther) {
    test::Guest guest({"strcmp", "strlen"});
    libc::boot_libc_install();
    // The frame callback captures nothing, so its counter is static. It is asked once for each
    // watched call: 10 times, although 20 calls are made.
    static std::uint64_t frames_asked;
    EXPECT_EQ(test::console_of([] { import_watch_start("len", [] { return ++frames_asked; }); }),
              "import_watch: watching \"strlen\"\n");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(guest.call<int>(core::import_stub_address("strlen"), "abc"), 3);
        guest.call(core::import_stub_address("strcmp"), "a", "b");
    }
    EXPECT_EQ(frames_asked, 10);
}

TEST(IndirectCalls, AreSampledPokedAndFollowed) {
    test::Guest guest;
    const core::GuestAddress method = test::guest_function([](Ctx&) {});
    // The chain starts at x0, which is outer. Offset 8 leads to inner, and offset 8 there holds
    // 0x10, which is not mapped, so the walk ends with that message. The second chain names a
    // function that is never called and reports x0=0.
    std::uint64_t inner[38] = {0xABC, 0x10};
    std::uint64_t outer[38] = {0, guest_address(inner)};
    const test::ScopedEnv window("KS_ICALLS", "0,3600");
    const test::ScopedEnv poke("KS_EXPERIMENT_POKE", string_printf("%llx:1=7f", method));
    const test::ScopedEnv chain("KS_CHAIN", string_printf("%llx:8,8,0;123", method));
    indirect_calls_start(IndirectCallSettings::from_environment());

    // The poke sets the byte at x0 + 1, which turns outer[0] into 0x7F00 on a little-endian host.
    // The second call finds 7f there already, and the change is told once.
    const std::string console = test::console_of([&] {
        guest.call(method, &outer, 1);
        guest.call(method, &outer, 2);
    });
    // One line. No regular expression: GoogleTest's own for Windows has no brackets.
    EXPECT_EQ(std::ranges::count(console, '\n'), 1) << console;
    EXPECT_THAT(console, testing::AllOf(HasSubstr("x0+0x1 "), testing::EndsWith(" 00 -> 7f\n")));
    EXPECT_EQ(outer[0], 0x7F00);
    // Two calls are counted, but the arguments shown are those of the first: x1 is 1, not 2.
    EXPECT_THAT(icall_report(&guest.ctx()),
                HasSubstr(string_printf("[icall] M f_%llx lr=7100001238 n=2 x0=%llx x1=1 ", method,
                                        guest_address(outer))));
    EXPECT_THAT(chain_report(), HasSubstr("\n[chain]     0000000000000abc 0000000000000010 "));
    EXPECT_THAT(chain_report(),
                testing::EndsWith("[+8] = 10\n[chain]   10 not mapped\n[chain] 123: x0=0\n"));

    // Refused are a window without a second number, one whose second number is 0, and one that
    // does not start with a number.
    for (const char* off : {"5", "5,0", "x,1"})
        EXPECT_FALSE(TimeWindow::parse(off)) << off;
}

TEST(LibcSelftest, CountsAWrongFunctionAndStopsAtAMissingOne) {
    test::Guest guest;
    libc::boot_libc_install();
    // These replace two of the installed functions. One step of nextafter is 1 ulp and still
    // passes; a factor of 1.00001 is off by roughly 84 to 168 ulp and fails. The run goes on to
    // asinf after that failure and ends with 3, with exp2 reported as missing.
    constexpr core::host_handler_entry rows[] = {
        {"cosf", core::handler<[](float x) { return std::nextafter(std::cos(x), 2.0F); }>},
        {"tanf", core::handler<[](float x) { return std::tan(x) * 1.00001F; }>},
    };
    core::register_handlers(rows);
    const test::Ending ending = test::ending_of([&] { libc_selftest(guest.ctx()); });
    EXPECT_THAT(ending.console, HasSubstr("sinf    0 of 4001 results differ"));
    EXPECT_THAT(ending.console, HasSubstr("(largest 1 ulp): ok\n  libm: tanf "));
    EXPECT_THAT(ending.console, HasSubstr("ulp): FAILED\n  libm: asinf "));
    EXPECT_THAT(ending.console, HasSubstr("  no handler registered for exp2\n"));
    EXPECT_EQ(ending.code, 3);
}

}  // namespace
}  // namespace ks::diagnostics
