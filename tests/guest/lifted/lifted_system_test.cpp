// Lifted code of shapes that compilers make, run by the real host.
#include <gmock/gmock.h>

#include "base/text.h"
#include "compile/image_reader.h"
#include "tests/guest/lifted/testdata/recursive_calls.h"
#include "tests/guest/lifted/testdata/state_machine.h"
#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

std::string expected_sums(std::initializer_list<long long> counts) {
    std::string text;
    for (const long long n : counts) {
        const long long squares = n * (n + 1) * (2 * n + 1) / 6;
        const long long cubes = n * (n + 1) / 2 * (n * (n + 1) / 2);
        text +=
            fmt::format("n {} squares {} products {} left 0\n", n, squares, (cubes + squares) / 2);
    }
    return text;
}

// The second program adds the squares from n down and throws once the sum passes a million.
std::string expected_checks(std::initializer_list<long long> counts) {
    std::string text;
    for (const long long n : counts) {
        long long sum = 0, i = n;
        for (; i != 0 && sum + i * i <= 1000000; --i)
            sum += i * i;
        text += i == 0 ? fmt::format("n {} sum {}\n", n, sum)
                       : fmt::format("n {} overflow {} at {}\n", n, sum + i * i, i);
    }
    return text;
}

// The lifted functions of the game library that are twins (named t_ and the address).
std::size_t twins_in(const Path& library) {
    const std::string symbols = output_of({llvm_tool("llvm-nm"), {"--defined-only", library}});
    std::size_t twins = 0;
    for (const std::string_view line : split_lines(symbols)) {
        if (line.contains(" t t_"))
            ++twins;
    }
    return twins;
}

// The handlers of a threaded loop are lifted as functions of their own, since their addresses
// fill a table: each handler leaves its function through a computed jump and enters the next one's.
// With the registers in locals, on Linux, each handler is a twin, which passes the registers on to
// the next; an exception thrown in a call from a handler unwinds through them to the machine's
// caller, which finds its own registers as they were.
TEST(LiftedCode, RunsAThreadedLoopWhoseHandlersAreFunctionsOfTheirOwn) {
    const GuestProgram program({"tests/guest/lifted/testdata/threaded_loop.cpp"});
    EXPECT_EQ(program.run().printed(), expected_sums({1, 7, 300}) + expected_checks({7, 300}));
    constexpr std::size_t handlers = 11;
    if (!registers_in_context() && !runs_under_wine())
        EXPECT_GE(twins_in(program.work_folder() / "build/game.so"), handlers);
}

// Functions of one file that call one another directly are twins, which pass the registers in host
// registers and take x0 back; an exception thrown deep in them unwinds to a caller that finds the
// ten values it keeps in callee-saved registers as it left them.
TEST(LiftedCode, UnwindsThroughRecursiveCallsOfTwins) {
    const GuestProgram program({"tests/guest/lifted/testdata/recursive_calls.cpp"});
    std::string expected;
    for (const auto& [n, throw_at, seed] :
         {std::tuple{1, -1, 3}, {20, -1, 5}, {20, 2, 7}, {24, 17, 11}, {24, 23, 13}})
        expected += fmt::format("{} {}: {}\n", n, throw_at, ks_catch(n, throw_at, seed));
    EXPECT_EQ(program.run().printed(), expected);
    if (!registers_in_context() && !runs_under_wine())
        EXPECT_GE(twins_in(program.work_folder() / "build/game.so"), 2u);
}

// A loop over a `switch`, whose jump table the compile step reads from the image: its dispatch
// keeps only the table's targets, few enough that the function of more than 5,000 lifted lines
// is optimised, and every state is still reached.
TEST(LiftedCode, RunsASwitchLoopWhoseDispatchTheTableBounds) {
    const GuestProgram program({"tests/guest/lifted/testdata/state_machine.cpp"});
    std::string expected;
    for (const uint64_t seed : {1ull, 0x123456789ull, 0xfedcba9876543210ull})
        expected += fmt::format("seed {:x} gives {:x}\n", seed, run_states(seed, 100000));
    EXPECT_EQ(program.run().printed(), expected);

    const compile::ImageBytes image =
        must(compile::image_bytes(program.work_folder() / "targets/exefs/main.elf"));
    std::size_t functions = 0, cases = 0;
    for (const std::string& name : must(list_folder(program.work_folder() / "build/gen_eh"))) {
        if (!name.ends_with(".c"))
            continue;
        const std::string text =
            must(read_text(program.work_folder() / "build/gen_eh" / path_of(name)));
        const compile::locals::BoundedDispatch bounded =
            compile::locals::with_bounded_dispatch(text, image.read);
        functions += bounded.functions;
        cases += bounded.cases_kept;
    }
    // The table's 65 entries name fewer blocks where the compiler has merged states that end alike.
    EXPECT_EQ(functions, 1u);
    EXPECT_GT(cases, 1u);
    EXPECT_LE(cases, 65u);
}

// The host leaves a NaN made of numbers negative and the guest positive; whichever way a NaN goes
// through the operations and the lane move between them, or into a half, it comes out with the
// guest's bits.
TEST(LiftedCode, GivesTheGuestsNaNsThroughARunOfOperations) {
    const GuestProgram program({"tests/guest/lifted/testdata/nan_runs.cpp"});
    EXPECT_EQ(program.run().printed(),
              "38d1b717\n7fc00000\n7fc00000\n7fc12345\nffc54321\n"
              "3e00\n7e00\n7e09\n");
}

}  // namespace
}  // namespace ks::test
