/*
 * Checks the diagnostics that report on locks and sleeps, then the spin loop and the two sources
 * of random bytes. Times are handed to the statistics and the sleep log as arguments, so the
 * expected text is exact. The spin and system generator tests put counting lambdas in place of the
 * real operations; those have no captures, which is why their counters are static.
 */
#include <gmock/gmock.h>

#include "base/text.h"
#include "os/lock_statistics.h"
#include "os/random.h"
#include "os/sleep_log.h"
#include "os/spin.h"
#include "platform/virtual_memory.h"
#include "tests/support/support.h"

namespace ks::os {
namespace {

using namespace std::chrono_literals;

TEST(LockStatistics, ReportsWhatHappenedSinceTheLastReportPoint) {
    LockStatistics statistics;
    const auto calls = [&](std::chrono::seconds now) {
        std::string printed;
        // add returns text only when a report is due; joining all results would also reveal a
        // report that came too early.
        for (int i = 0; i < LockStatistics::calls_per_report; ++i)
            printed += statistics.add(true, {10ns, 20ns, false, platform::Clock::time_point(now)});
        return printed;
    };
    // This call falls before the first report point, at 5 s, so its one-second times must not
    // appear in the report made at 7 s.
    statistics.add(false, {1s, 1s, true, {}});
    EXPECT_EQ(calls(5s), "");
    statistics.add(false, {100ns, 12ms, true, {}});
    statistics.add(false, {100ns, 0ns, false, {}});
    // Two seconds are 120 frames of 1/60 s. Main thread: 200000 / 120 = 1667 calls, and 200000 x
    // 30 ns = 6 ms, or 0.050 ms a frame. Other threads: 12 ms over two calls averages 6000000 ns,
    // and 12 ms / 120 = 0.100 ms.
    EXPECT_EQ(calls(7s),
              "os_mutexstat: main thread: 200000 lock calls in 2.0 s (1667 per 1/60 s), table "
              "look-up 10 ns per call, the lock itself 20 ns per call (0.050 ms per 1/60 s both "
              "together), found taken 0 times (0.00 %), waited 0.000 ms per 1/60 s for those, 0.0 "
              "us each | look-up without the table lock\n"
              "os_mutexstat: other threads: 2 lock calls in 2.0 s (0 per 1/60 s), table look-up "
              "100 ns per call, the lock itself 6000000 ns per call (0.100 ms per 1/60 s both "
              "together), found taken 1 times (50.00 %), waited 0.100 ms per 1/60 s for those, "
              "12000.0 us each | look-up without the table lock\n");
}

TEST(SleepLog, TellsOfLongFramesAfterLoadingAndOfLateSleeps) {
    SleepLog::Allowance allowance{.late_lines = 2};
    SleepLog log(7, allowance);
    EXPECT_EQ(log.add(1900, 9ms, 9ms, true), "");
    EXPECT_EQ(log.add(1901, 3ms, 4ms, true), "");
    // This sleep is 2.5 ms late and gets a line of its own; the one before, 1 ms late, does not.
    EXPECT_EQ(log.add(1901, 2ms, 4500us, true),
              "sleep_log: frame 1901, thread 7: asked 2.000 ms, slept 4.500 ms (high-resolution "
              "timer)\n");
    // A frame's total can only be given once a sleep of a later frame arrives: 3 + 2 = 5 ms asked,
    // 4 + 4.5 = 8.5 ms slept. Frame 1900 slept 9 ms and yet was passed over in silence.
    EXPECT_EQ(log.add(1902, 1ms, 2ms, true),
              "sleep_log: frame 1901, thread 7: 2 sleeps in the frame, asked 5.000 ms in all "
              "(longest asked 3.000), slept 8.500 ms\n");
    EXPECT_EQ(log.add(1903, 1ms, 16ms, false),
              "sleep_log: frame 1903, thread 7: asked 1.000 ms, slept 16.000 ms (Sleep)\n");
    // Just as late as the sleep before, but the allowance of two late lines is used up.
    EXPECT_EQ(log.add(1903, 1ms, 16ms, false), "");
}

// The processor is paused only after a yield that found no other thread ready, and a spin whose
// time has passed yields once.
TEST(Spin, PausesWhenTheYieldFoundNothingToRun) {
    static int yields, pauses;
    static bool another_ran;
    yields = pauses = 0;
    // The fake yield alternates, beginning with true, so every even-numbered yield reports that
    // nothing else ran and earns a pause: 5 yields give 5 / 2 = 2 pauses.
    const SpinSteps steps{
        .yield = [] { return ++yields, another_ran = !another_ran; },
        .pause = [] { ++pauses; },
    };
    spin_until(at_once, steps);
    EXPECT_EQ(yields, 1);
    spin_until(platform::deadline_after(2ms), steps);
    EXPECT_GT(yields, 2);
    EXPECT_EQ(pauses, yields / 2);
}

// A buffer larger than the system's generator is asked for at once goes in pieces of 256 MB; the
// first failure ends it. The fake generator writes nothing, so the range is only reserved.
TEST(SystemRandomBytes, AreAskedForInPiecesOf256Megabytes) {
    constexpr std::size_t megabyte = 1 << 20;
    const platform::Mapping range = test::must(platform::Mapping::reserve(600 * megabyte));
    static std::vector<std::size_t> pieces;
    static bool failing;
    const RandomSource generate = [](std::span<std::uint8_t> piece) -> Result<> {
        pieces.push_back(piece.size());
        return failing ? fail("refused") : Result<>();
    };
    // 600 MB splits into 256 + 256 + 88.
    const std::vector<std::size_t> all = {256 * megabyte, 256 * megabyte, 88 * megabyte};
    for (const bool fails : {false, true}) {
        pieces.clear();
        failing = fails;
        EXPECT_EQ(system_random_bytes({range.data(), range.size()}, generate).has_value(), !fails);
        EXPECT_EQ(pieces, fails ? std::vector{all.front()} : all);
    }
}

TEST(SeededStream, IsSplitMix64AndDropsTheRestOfAWord) {
    // The seed that gives the state 0, whose outputs are the generator's published ones:
    // e220a8397b1dcdaf, 6e789e6aa1b965f4, 06c45d188009454f.
    constexpr std::uint64_t seed = -std::uint64_t{0xF1DE83E19937733D};
    SeededStream stream(seed);
    Bytes bytes(11);
    // fill returns the number of the fill, not of words. The 11 bytes take the first word whole,
    // low byte first, and three bytes of the second; its other five are dropped, so the next fill
    // starts on the third word.
    EXPECT_EQ(stream.fill(bytes), 1u);
    EXPECT_EQ(hex(bytes), "afcd1d7b39a820e2f465b9");
    EXPECT_EQ(stream.fill(std::span(bytes).first(2)), 2u);
    EXPECT_EQ(hex(bytes), "4f451d7b39a820e2f465b9");
}

}  // namespace
}  // namespace ks::os
