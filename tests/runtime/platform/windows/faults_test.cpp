#include "platform/faults.h"

#include <gmock/gmock.h>
#include <windows.h>

#include <atomic>
#include <stdexcept>

namespace ks::platform {
namespace {

TEST(FaultsDeathTest, WhatNobodyWantsStillEndsTheProcess) {
    EXPECT_EXIT(
        {
            add_fault_handler([](const Fault&) { return false; });
            __builtin_trap();
        },
        testing::ExitedWithCode(static_cast<int>(EXCEPTION_ILLEGAL_INSTRUCTION)), "");
}

// The C++ run time throws through the system's exceptions, which pass the same handlers: a throw is
// no fault, and must reach its catch untouched.
TEST(Faults, AThrowIsNoFault) {
    static std::atomic<int> offered;
    add_fault_handler([](const Fault&) { return ++offered < 0; });
    const int before = offered;
    EXPECT_THROW(throw std::runtime_error("thrown"), std::runtime_error);
    EXPECT_EQ(offered, before);
}

}  // namespace
}  // namespace ks::platform
