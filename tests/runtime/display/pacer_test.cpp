#include "display/pacer.h"

#include <gtest/gtest.h>

#include <future>

namespace ks::display {
namespace {

using namespace std::chrono_literals;
using options::PacerMode;

// Every sleep overshoots, as real ones do.
struct FakeTimer : Timer {
    TimePoint now() override { return time; }
    void sleep_until(TimePoint end) override { time = end + 300us; }

    TimePoint time;
};

// Plays frames that each take `work`; answers the milliseconds they took in all.
double play(Pacer& pacer, FakeTimer& timer, int frames, platform::Nanoseconds work) {
    const TimePoint start = timer.time;
    for (int frame = 0; frame < frames; ++frame) {
        pacer.frame_done();
        timer.time += work;
        pacer.wait_for_tick();
    }
    return std::chrono::duration<double, std::milli>(timer.time - start).count();
}

TEST(Pacer, KeepsItsRateWithoutDrift) {
    const struct {
        int cap, interval;
        PacerMode mode;
        double refresh_hz, expected_rate;
    } cases[] = {
        {60, 1, PacerMode::automatic, 0, 60},  {144, 0, PacerMode::automatic, 144, 60},
        {60, 2, PacerMode::automatic, 60, 30}, {40, 1, PacerMode::automatic, 60, 40},
        {60, 9, PacerMode::clock, 59.94, 12},  {60, 1, PacerMode::automatic, 119.88, 59.94},
        {60, 1, PacerMode::automatic, 58, 60}, {60, 1, PacerMode::display, 58, 58},
    };
    for (const auto& [cap, interval, mode, refresh_hz, expected_rate] : cases) {
        FakeTimer timer;
        Pacer pacer(timer, cap);
        pacer.set_present_interval(interval);
        pacer.follow_display(mode, refresh_hz);
        EXPECT_NEAR(play(pacer, timer, 600, 2ms), 600'000 / expected_rate, 0.5)
            << cap << " at " << refresh_hz;
    }
}

// The settings panel's vertical sync changes the mode while the game runs; the display's rate,
// learnt before, still counts, and the very next frames keep the new pace.
TEST(Pacer, TakesANewModeAtOnce) {
    FakeTimer timer;
    Pacer pacer(timer, 60);
    pacer.set_mode(PacerMode::clock);
    pacer.note_refresh_rate(58);
    EXPECT_NEAR(play(pacer, timer, 60, 2ms), 1000, 0.5) << "the clock ignores the display";
    pacer.set_mode(PacerMode::display);
    EXPECT_EQ(pacer.locked_refresh_hz(), 58);
    EXPECT_NEAR(play(pacer, timer, 58, 2ms), 1000, 0.5) << "58 Hz sets the pace";
    pacer.set_mode(PacerMode::automatic);
    EXPECT_EQ(pacer.locked_refresh_hz(), 0) << "58 Hz is too far from 60 to follow";
    pacer.note_refresh_rate(120);
    EXPECT_EQ(pacer.locked_refresh_hz(), 120);
}

TEST(Pacer, DoesNotRaceAfterAStall) {
    FakeTimer timer;
    Pacer pacer(timer, 60);
    play(pacer, timer, 1, 500ms);
    EXPECT_NEAR(play(pacer, timer, 6, 1ms), 100, 0.5);
    EXPECT_EQ(pacer.statistics().missed, 1u);
}

TEST(Pacer, HoldsOnceAFrame) {
    FakeTimer timer;
    Pacer pacer(timer, 60);
    EXPECT_FALSE(pacer.wait_for_tick());
    pacer.frame_done();
    EXPECT_TRUE(pacer.wait_for_tick());
    EXPECT_FALSE(pacer.wait_for_tick());
}

}  // namespace
}  // namespace ks::display

namespace ks::display {
namespace {

// A present that comes before its frame's tick waits for it; one that comes after goes at once.
TEST(PacerPlans, HoldAnEarlyPictureForItsTickAndShowALateOneAtOnce) {
    FakeTimer timer;
    Pacer pacer(timer, 60);
    pacer.frame_done();  // the next tick is 16.7 ms away
    timer.time += 5ms;
    pacer.plan_present();
    EXPECT_TRUE(pacer.next_present_plan());
    EXPECT_FALSE(pacer.target_reached());
    timer.time += 11ms;
    EXPECT_FALSE(pacer.target_reached());
    timer.time += 1ms;
    EXPECT_TRUE(pacer.target_reached());
    pacer.clear_target();
    EXPECT_FALSE(pacer.next_present_plan());
    pacer.note_present(false);  // 0.3 ms after the tick

    pacer.wait_for_tick();  // the tick has passed: not held
    pacer.frame_done();
    timer.time += 30ms;  // a slow frame misses its tick
    pacer.wait_for_tick();
    pacer.plan_present();
    EXPECT_TRUE(pacer.target_reached());
    pacer.note_present(true);

    const PlanStatistics plans = pacer.plan_statistics();
    EXPECT_EQ(plans.planned, 2u);
    EXPECT_EQ(plans.held, 1u);
    EXPECT_EQ(plans.shown, 2u);
    EXPECT_EQ(plans.held_shown, 1u);
    EXPECT_EQ(plans.within_1_ms, 1u);  // of the held one only
    EXPECT_EQ(plans.fights, 1u);
}

TEST(PacerPlans, TheRefreshClockShowsAHeldPictureAtItsTick) {
    SystemTimer timer;
    Pacer pacer(timer, 60);
    std::promise<TimePoint> shown;
    pacer.start_refresh_clock([&] {
        pacer.clear_target();
        shown.set_value(timer.now());
    });
    pacer.frame_done();
    pacer.plan_present();
    auto when = shown.get_future();
    ASSERT_EQ(when.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(pacer.target_reached());
    EXPECT_FALSE(pacer.next_present_plan());
}

}  // namespace
}  // namespace ks::display
