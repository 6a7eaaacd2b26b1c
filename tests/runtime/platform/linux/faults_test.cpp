/*
 * Checks in a child process that a signal which the fault handler declines still ends the process
 * with that same signal.
 */
#include "platform/faults.h"

#include <gmock/gmock.h>

#include <csignal>

namespace ks::platform {
namespace {

TEST(FaultsDeathTest, WhatNobodyWantsStillEndsTheProcess) {
    EXPECT_EXIT(
        {
            add_fault_handler([](const Fault&) { return false; });
            std::raise(SIGILL);
        },
        testing::KilledBySignal(SIGILL), "");
}

}  // namespace
}  // namespace ks::platform
