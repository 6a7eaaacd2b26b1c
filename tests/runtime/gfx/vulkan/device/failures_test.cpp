/*
 * Checks how two kinds of trouble are reported: validation messages, which are printed up to a
 * limit per id but all counted, and missing features, which end the process or, in warn mode, are
 * printed and counted. Output is judged by capturing stdout and counting how often a text occurs
 * in it. The missing-feature tests run in child processes, as the mode comes from the environment
 * and the outcome may be an exit.
 */
#include "gfx/vulkan/device/failures.h"

#include <gmock/gmock.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/vulkan/device/validation.h"

namespace ks::gfx::vk {
namespace {

// Counts occurrences, not lines, and the search goes on one character after each find. Callers end
// the text with a newline where a longer number could match: "feature 6" would also be found in
// "feature 64".
std::size_t lines_with(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(ValidationLog, EachMessageIdPrintsThreeTimesThenIsOnlyCounted) {
    ValidationLog log;
    // Longer than the 95 characters the summary keeps, so the cut can be seen.
    const std::string long_id(120, 'x');
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i)
        log.note(true, "VUID-vkResetFences", "count is 0");
    log.note(false, long_id.c_str(), "a warning");
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(lines_with(printed, "vk-validation: error: VUID-vkResetFences: count is 0\n"), 3u)
        << printed;
    EXPECT_EQ(lines_with(printed, "vk-validation: warning: "), 1u) << printed;
    // Five errors and one warning: the two errors that were not printed still count.
    EXPECT_EQ(log.count(), 6u);
    const auto summary = log.summary();
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0].id, "VUID-vkResetFences");
    EXPECT_TRUE(summary[0].error);
    EXPECT_EQ(summary[0].count, 5u);
    EXPECT_EQ(summary[1].id, long_id.substr(0, 95));  // the summary keeps a cut name
    EXPECT_FALSE(summary[1].error);
}

TEST(ValidationLog, AnIdThatFindsNoRoomInTheSummaryIsAlwaysPrinted) {
    ValidationLog log;
    testing::internal::CaptureStdout();
    // 512 different ids fill the summary. The next id gets no entry to hold its own count, so the
    // limit of three cannot stop it and all five of its messages are printed.
    for (int i = 0; i < 512; ++i)
        log.note(false, ("id-" + std::to_string(i)).c_str(), "");
    for (int i = 0; i < 5; ++i)
        log.note(false, "one-too-many", "again");
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(lines_with(printed, "vk-validation: warning: one-too-many: again\n"), 5u);
    EXPECT_EQ(log.summary().size(), 512u);
    // 512 + 5: the total does not depend on having a place in the summary.
    EXPECT_EQ(log.count(), 517u);
}

TEST(MissingFeature, EndsTheHostWithCodeSevenUnlessWarned) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads KS_VK_MISSING
    // The variable is removed in the child, so a value set in the caller's shell cannot turn the
    // expected exit into a warning.
    EXPECT_EXIT(
        {
            unsetenv("KS_VK_MISSING");
            missing("a GPU without BC texture compression");
        },
        testing::ExitedWithCode(7), "");
}

// Under KS_VK_MISSING=warn a feature is reported once however often it is met; the list keeps 64
// features, so a 65th is reported at every meeting. Every meeting is counted.
TEST(MissingFeature, WarnModeReportsEachKeptFeatureOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Feature 0 prints once for its first three calls and features 1 to 63 once each, which fills
    // the 64 places. Feature 64 finds no room and prints twice, and the late feature 0 stays
    // silent: 1 + 63 + 2 = 66 prints. The calls come to 3 + 63 + 2 + 1 = 69.
    EXPECT_EXIT(
        {
            setenv("KS_VK_MISSING", "warn", 1);
            std::vector<std::string> features;
            for (int i = 0; i < 65; ++i)
                features.push_back("feature " + std::to_string(i));
            testing::internal::CaptureStdout();
            for (int i = 0; i < 3; ++i)
                missing(features[0].c_str());
            for (int i = 1; i < 64; ++i)
                missing(features[i].c_str());
            missing(features[64].c_str());
            missing(features[64].c_str());
            missing(features[0].c_str());
            const std::string printed = testing::internal::GetCapturedStdout();
            const std::string warned =
                "nvn_vk: NOT IMPLEMENTED (KS_VK_MISSING=warn: skipped, the picture is not the "
                "game's): ";
            const bool ok = lines_with(printed, warned) == 66 &&
                            lines_with(printed, warned + "feature 0\n") == 1 &&
                            lines_with(printed, warned + "feature 64\n") == 2 &&
                            failure_counts().missing == 69;
            std::fprintf(stderr, "%s", ok ? "" : printed.c_str());
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A text made for the call lies in a temporary, often at the same place each time: features are
// told apart by what they say.
TEST(MissingFeature, TextsMadeForTheCallAreToldApartByWhatTheySay) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two rounds over two formats make four calls, with 0x10 and 0x20 written in decimal as 16 and
    // 32. One print of each shows that equal texts match across rounds and different ones do not.
    EXPECT_EXIT(
        {
            setenv("KS_VK_MISSING", "warn", 1);
            testing::internal::CaptureStdout();
            for (int i = 0; i < 2; ++i)
                for (const int format : {0x10, 0x20})
                    missing(std::string("texture format ") + std::to_string(format));
            const std::string printed = testing::internal::GetCapturedStdout();
            const bool ok = lines_with(printed, "texture format 16\n") == 1 &&
                            lines_with(printed, "texture format 32\n") == 1;
            std::fprintf(stderr, "%s", ok ? "" : printed.c_str());
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ks::gfx::vk
