/*
 * Feeds failure texts to failure_note and checks that the code comes from the text itself: the
 * last one named wins, and a text without a code comes back unchanged.
 */
#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/windows/win32.h"
#include "tests/support/support.h"

namespace ks::platform {
namespace {

// The code is the failing call's, whatever the thread has called since.
TEST(FailureNote, NamesTheCodeThatTheFailureCarries) {
    const test::Scratch scratch;
    const std::string missing = test::error_of(File::open(scratch / "missing"));
    const struct {
        std::string failure;
        std::string note;
    } cases[] = {
        {missing, "Windows error 2"},
        {fmt::format("C:\\save.commit: {}",
                     windows::windows_failure(ERROR_SHARING_VIOLATION).error()),
         "Windows error 32"},
        {windows::windows_failure(0x20000001).error(), "Windows error 536870913"},  // no text
        {fmt::format("{} after {}", windows::windows_failure(ERROR_DISK_FULL).error(), missing),
         "Windows error 2"},  // the last
        {"C:\\elsewhere lies outside the save data", "C:\\elsewhere lies outside the save data"},
    };
    for (const auto& [failure, note] : cases) {
        // Plants code 6 as the thread's last error before each case, so a note taken from
        // GetLastError would read "Windows error 6" and fail.
        SetLastError(ERROR_INVALID_HANDLE);
        EXPECT_EQ(failure_note(failure), note) << failure;
    }
}

}  // namespace
}  // namespace ks::platform
