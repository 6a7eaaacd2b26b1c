/*
 * Builds the sample SDK's user program, runs it once in the host and compares everything it
 * printed as one string.
 */
#include <gtest/gtest.h>

#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

TEST(SampleSdk, ServesAProgramThroughLiftedCode) {
    // -fno-builtin keeps the compiler from replacing calls such as malloc, strcpy or div with code
    // of its own.
    const GuestProgram program({"tests/guest/sample_sdk/testdata/sdk_user.cpp"}, "-fno-builtin");
    EXPECT_EQ(program.run().printed(),
              "div -9 -2, handheld 20\n"
              "thread-local 42 0\n"
              "moved, reused 1, cleared 1, aligned 1, refused 1\n"
              "too large: 0\n"
              "size 4, free 27, largest 20\n"
              "0x1010 +0x70 free\n"
              "0x1080 +0x40 used\n"
              "0x10c0 +0x140 free\n"
              "records left: 0\n");
}

}  // namespace
}  // namespace ks::test
