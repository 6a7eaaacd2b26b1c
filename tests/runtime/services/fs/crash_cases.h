// The crash cases, which the test file of each system includes: Linux's runs them as a long
// system test beside the others, Windows's under wine with the rest.
#pragma once

#include <gtest/gtest.h>

#include "tests/runtime/services/fs/crash.h"

namespace ks::fs::crash {
namespace {

class SaveCrash : public testing::TestWithParam<Fault> {};

TEST_P(SaveCrash, ACommitLeavesTheOldSaveOrTheNew) {
    check_that_a_commit_leaves_the_old_save_or_the_new(GetParam());
}

TEST_P(SaveCrash, ARecoveryLosesNothing) { check_that_a_recovery_loses_nothing(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Faults, SaveCrash,
                         testing::Values(Fault::kill, Fault::fail_once, Fault::fail_from_then_on));

TEST(SaveCrashes, AGameCanGoOnAfterAFailedCommit) {
    check_that_a_game_can_go_on_after_a_failed_commit();
}

}  // namespace
}  // namespace ks::fs::crash
