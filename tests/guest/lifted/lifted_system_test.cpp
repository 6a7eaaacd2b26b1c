// Lifted code of shapes that compilers make, run by the real host.
#include <gmock/gmock.h>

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

// The handlers of a threaded loop are lifted as functions of their own, since their addresses
// fill a table: each handler leaves its function through a computed jump and enters the next one's,
// with the registers in locals written back and taken in again on the way.
TEST(LiftedCode, RunsAThreadedLoopWhoseHandlersAreFunctionsOfTheirOwn) {
    const GuestProgram program({"tests/guest/lifted/testdata/threaded_loop.cpp"});
    EXPECT_EQ(program.run().printed(), expected_sums({1, 7, 300}));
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
