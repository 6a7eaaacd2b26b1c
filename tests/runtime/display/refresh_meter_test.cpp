#include "display/refresh_meter.h"

#include <gtest/gtest.h>

#include <future>

namespace ks::display {
namespace {

using namespace std::chrono_literals;

constexpr double ntsc_hz = 60000.0 / 1001;

// A display of 59.94 Hz (60000 / 1001) on a clock that only its blanks move, whose wait fails after
// `left`.
struct FakeBlanks : VerticalBlank, Timer {
    explicit FakeBlanks(int left) : left(left) {}

    bool wait() override {
        if (left-- <= 0) {
            if (left == -1)
                failed.set_value();
            return false;
        }
        time += std::chrono::duration_cast<platform::Nanoseconds>(
            std::chrono::duration<double>(1 / ntsc_hz));
        return true;
    }
    TimePoint now() override { return time; }
    void sleep_until(TimePoint) override {}

    int left;
    TimePoint time;
    std::promise<void> failed;
};

TEST(RefreshMeter, MeasuresTheSpanOfTheBlanksItCounts) {
    FakeBlanks blanks(100);
    EXPECT_NEAR(RefreshMeter::measure(blanks, blanks, 60).value(), ntsc_hz,
                1e-5);  // the clock counts whole nanoseconds
    // The 39 blanks left are too few for a second measure.
    EXPECT_EQ(RefreshMeter::measure(blanks, blanks, 60), std::nullopt);
}

TEST(RefreshMeter, TellsEachMeasureAndStopsAtTheFirstFailedWait) {
    const int one_measure = RefreshMeter::blanks_per_measure + 1;
    auto owned = std::make_unique<FakeBlanks>(2 * one_measure + 5);
    FakeBlanks& blanks = *owned;
    std::future<void> failed = blanks.failed.get_future();
    std::vector<double> rates;
    {
        RefreshMeter meter(std::move(owned), [&](double hz) { rates.push_back(hz); }, blanks);
        ASSERT_EQ(failed.wait_for(10s), std::future_status::ready);
    }
    ASSERT_EQ(rates.size(), 2u);
    for (const double hz : rates)
        EXPECT_NEAR(hz, ntsc_hz, 1e-5);  // the clock counts whole nanoseconds
}

}  // namespace
}  // namespace ks::display
