/*
 * Runs the input service's own self tests, which pass by returning 0; the six-axis one needs a
 * guest thread's context.
 */
#include <gmock/gmock.h>

#include "services/input/input.h"
#include "tests/runtime/support/guest.h"

namespace ks::input {
namespace {

TEST(InputSelfTests, PadsAndKeyboardPass) { EXPECT_EQ(pad_selftest_main(), 0); }

TEST(InputSelfTests, SixAxisAndXInputPass) {
    test::GuestThread thread;
    EXPECT_EQ(hid_sixaxis_selftest(thread.ctx()), 0);
}

}  // namespace
}  // namespace ks::input
