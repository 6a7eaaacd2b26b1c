#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

// The system's own word on its timer: the current resolution, in units of 100 ns, is at most a
// millisecond once the period is set. (Wine keeps no tick and always answers a millisecond.)
TEST(TimerPeriod, IsAMillisecondOnceSet) {
    using QueryResolution = LONG NTAPI(ULONG * coarsest, ULONG * finest, ULONG * current);
    const auto query =
        windows::system_function<QueryResolution>(L"ntdll.dll", "NtQueryTimerResolution");
    ASSERT_NE(query, nullptr);
    ASSERT_TRUE(use_fine_timer_period());
    ULONG coarsest = 0, finest = 0, current = 0;
    ASSERT_EQ(query(&coarsest, &finest, &current), 0);
    constexpr ULONG millisecond = 10'000;
    EXPECT_LE(current, millisecond);
}

}  // namespace
}  // namespace ks::platform
