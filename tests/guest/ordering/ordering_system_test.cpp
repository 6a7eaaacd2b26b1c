// The guest's memory ordering, on two host threads that really run side by side.
#include <gtest/gtest.h>

#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

// A spin that never sees the other thread's store ends with the host's time limit instead.
TEST(GuestOrdering, PlainLoadsSeeOtherThreadsAndOrderedLoadsNeverPassAStore) {
    const GuestRun run = GuestProgram({"tests/guest/ordering/testdata/litmus.cpp"}).run();
    EXPECT_EQ(run.printed(),
              "DMB: 0 forbidden\nSTLR and LDAR: 0 forbidden\nSTLR, an exclusive loop and LDAR: 0 "
              "forbidden\n");
}

}  // namespace
}  // namespace ks::test
