/*
 * Checks two timers that wait on a thread of their own: PresentDeadline, which posts a set delay
 * after it was armed, and DelayedStallReport, which writes one report after a number of seconds.
 * Both can be given a SteppedClock, whose waits take no real time, so the exact deadlines can be
 * compared. What the timer thread did is read after a post or a promise has shown that it got
 * there.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <vector>

#include "gfx/vulkan/diagnostics/delayed_stall_report.h"
#include "gfx/vulkan/diagnostics/present_deadline.h"

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using Time = TimerClock::Time;

// Time stands still until a wait, which lets the waiting thread's lock go, runs `during_wait` as
// if it happened meanwhile, and then ends at its deadline.
class SteppedClock final : public TimerClock {
public:
    Time now() const override { return now_; }

    void wait_until(std::condition_variable&, std::unique_lock<std::mutex>& lock,
                    Time deadline) override {
        waits.push_back(deadline);
        // Let go as a real wait would, so that `during_wait` can call the timer from this same
        // thread. Nothing here listens for a notification: an arm during the wait doesn't cut it
        // short.
        lock.unlock();
        if (during_wait)
            during_wait(waits.size());
        lock.lock();
        // Moves forward only, as `during_wait` may already have advanced the clock past the
        // deadline.
        if (now_.load() < deadline)
            now_ = deadline;
    }

    void advance(platform::Nanoseconds span) { now_ = now_.load() + span; }

    const Time start = Time(100s);
    // Read by the test's thread while the timer's thread moves it, hence atomic.
    std::atomic<Time> now_ = start;
    std::vector<Time> waits;  // the timer thread's only
    std::function<void(std::size_t wait)> during_wait;
};

// Keeps the time of each post, and lets a test wait for the n-th.
class Posts {
public:
    explicit Posts(const TimerClock& clock) : clock_(clock) {}

    void post() {
        const std::scoped_lock hold(lock_);
        times_.push_back(clock_.now());
        changed_.notify_all();
    }

    std::vector<Time> wait_for(std::size_t count) {
        std::unique_lock hold(lock_);
        // After 10 s it returns what there is, so a missing post fails the comparison instead of
        // hanging the test.
        changed_.wait_for(hold, 10s, [&] { return times_.size() >= count; });
        return times_;
    }

private:
    const TimerClock& clock_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Time> times_;
};

TEST(PresentDeadline, ArmsBeforeTheDeadlineIsTakenMoveItAndLaterOnesPostAgain) {
    SteppedClock clock;
    Posts posts(clock);
    PresentDeadline deadline([&] { posts.post(); }, clock);
    deadline.set_delay(10ms);
    // Set before the first arm, as the timer's thread calls it from then on.
    clock.during_wait = [&](std::size_t wait) {
        if (wait != 1)
            return;
        // While the thread waits for the first deadline, two arms: the second replaces the first.
        clock.advance(4ms);
        deadline.arm();
        clock.advance(2ms);
        deadline.arm();
    };
    deadline.arm();
    const Time start = clock.start;
    // The first deadline is 0 + 10 ms and was already taken, so it still posts. The arm at 4 ms
    // would be due at 14, but the one at 6 ms replaces it with 16: three arms, two posts.
    EXPECT_THAT(posts.wait_for(2), ElementsAre(start + 10ms, start + 16ms));
    EXPECT_THAT(clock.waits, ElementsAre(start + 10ms, start + 16ms));
    EXPECT_EQ(deadline.counters().arms, 3u);
    EXPECT_EQ(deadline.counters().posts, 2u);
}

TEST(PresentDeadline, ADeadlineThatHasPassedWhenTakenPostsAtOnce) {
    SteppedClock clock;
    Posts posts(clock);
    PresentDeadline deadline([&] { posts.post(); }, clock);
    deadline.set_delay(10ms);
    clock.during_wait = [&](std::size_t) {
        // Armed at 0 with 1 ms while the thread waits for 10: when that wait ends, the new
        // deadline of 1 ms is long past. The second post then comes at 10 as well, with no second
        // wait.
        deadline.set_delay(1ms);
        deadline.arm();
    };
    deadline.arm();
    const Time start = clock.start;
    EXPECT_THAT(posts.wait_for(2), ElementsAre(start + 10ms, start + 10ms));
    EXPECT_THAT(clock.waits, ElementsAre(start + 10ms));
}

TEST(PresentDeadline, PostsNoSoonerThanItsDelayOnTheRealClock) {
    std::promise<TimerClock::Time> posted;
    PresentDeadline deadline([&] { posted.set_value(platform::Clock::now()); });
    deadline.set_delay(2ms);
    // Taken before the arm, so the measured time can't come out shorter than the delay.
    const auto armed = platform::Clock::now();
    deadline.arm();
    auto when = posted.get_future();
    // Must stop the test on failure: get() would otherwise block for ever.
    ASSERT_EQ(when.wait_for(10s), std::future_status::ready);
    EXPECT_GE(when.get() - armed, 2ms);
}

TEST(PresentDeadline, OneStillWaitingIsStoppedWithoutAPost) {
    std::atomic<int> posts = 0;
    {
        PresentDeadline deadline([&] { ++posts; });
        // Far longer than the test may run, so leaving the scope has to end the wait early.
        deadline.set_delay(1h);
        deadline.arm();
    }
    {
        PresentDeadline never_armed([&] { ++posts; });
    }
    EXPECT_EQ(posts, 0);
}

TEST(DelayedStallReport, WritesOneReportAfterItsTime) {
    SteppedClock clock;
    std::promise<std::pair<double, std::int64_t>> written;
    DelayedStallReport timer(
        {2.5},
        [&](double seconds, std::int64_t attempts) { written.set_value({seconds, attempts}); },
        clock);
    EXPECT_TRUE(timer.started());
    auto report = written.get_future();
    ASSERT_EQ(report.wait_for(10s), std::future_status::ready);
    // The report gets the values 0.0 and 0 here, not the 2.5 s the timer waited.
    EXPECT_EQ(report.get(), std::make_pair(0.0, std::int64_t{0}));
    EXPECT_THAT(clock.waits, ElementsAre(clock.start + 2500ms));
}

TEST(DelayedStallReport, StartsNoThreadWithoutAPositiveTime) {
    // NaN compares false with everything, so a check for `seconds <= 0` alone would let it
    // through.
    for (const double seconds : {0.0, -3.0, std::nan("")}) {
        bool written = false;
        DelayedStallReport timer({seconds}, [&](double, std::int64_t) { written = true; });
        EXPECT_FALSE(timer.started()) << seconds;
        EXPECT_FALSE(written);
    }
}

TEST(DelayedStallReport, OneNotYetDueIsStoppedWithoutAReport) {
    std::atomic<bool> written = false;
    // Infinity is positive, so the thread does start, but the value fits no integer count of clock
    // ticks and can't simply be converted to one. Each timer is destroyed at the end of its round,
    // before it is due.
    for (const double seconds : {3600.0, std::numeric_limits<double>::infinity()}) {
        DelayedStallReport timer({seconds}, [&](double, std::int64_t) { written = true; });
        EXPECT_TRUE(timer.started());
    }
    EXPECT_FALSE(written);
}

}  // namespace
}  // namespace ks::gfx::vk
