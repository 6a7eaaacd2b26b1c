#include "gfx/vulkan/present/loading_barrier.h"

#include <gmock/gmock.h>

#include <vector>

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// Ten stage jobs and two pipeline jobs queued; they finish evenly until `drained`, or never.
class FakeWork final : public QueuedWork {
public:
    explicit FakeWork(std::optional<std::chrono::milliseconds> drained) : drained_(drained) {}

    unsigned workers() const override { return 4; }
    Counts counts() const override {
        const auto elapsed = now_ - start_;
        std::uint64_t done = 12;
        if (!drained_ || elapsed < *drained_)
            done = drained_ ? 12 * elapsed / *drained_ : 3;
        return {.stages_queued = 10,
                .stages_done = std::min<std::uint64_t>(done, 10),
                .pipelines_queued = 2,
                .pipelines_done = done > 10 ? done - 10 : 0};
    }
    void wait_for_a_job(Clock::time_point until) override {
        ++waits;
        now_ = until;
    }
    Clock::time_point now() const override { return now_; }

    int waits = 0;

private:
    const std::optional<std::chrono::milliseconds> drained_;
    const Clock::time_point start_ = Clock::time_point(1h);
    Clock::time_point now_ = start_;
};

struct Held {
    LoadingBarrierCounters counters;
    std::vector<float> fractions;
};

Held hold(std::optional<std::chrono::milliseconds> drained, std::int64_t draws, bool on = true) {
    FakeWork work(drained);
    LoadingBarrier barrier({.on = on}, work);
    Held held;
    barrier.hold(300, draws, [&](float fraction) { held.fractions.push_back(fraction); });
    held.counters = barrier.counters();
    return held;
}

TEST(LoadingBarrier, HoldsAFrameOfFewDrawsUntilTheQueuesAreEmpty) {
    // The queues drain in half a second: the last picture is shown again with a filling bar.
    Held held = hold(500ms, 60);
    EXPECT_EQ(held.counters.held, 1u);
    EXPECT_EQ(held.counters.longest, 500ms);
    EXPECT_EQ(held.counters.time_outs, 0u);
    // Pictures at 160, 260, 360 and 460 ms, done jobs against those outstanding at the start.
    EXPECT_THAT(held.fractions, ElementsAre(3.0f / 12, 6.0f / 12, 8.0f / 12, 11.0f / 12));

    // Drained in 80 ms: held, but no picture shown again.
    held = hold(80ms, 10);
    EXPECT_EQ(held.counters.held, 1u);
    EXPECT_TRUE(held.fractions.empty());

    // A frame of 61 draws, or the barrier off: not held.
    EXPECT_EQ(hold(500ms, 61).counters.held, 0u);
    EXPECT_EQ(hold(500ms, 10, false).counters.held, 0u);
}

TEST(LoadingBarrier, StuckWorkersAreLeftAfterTwentySeconds) {
    const Held held = hold(std::nullopt, 5);
    EXPECT_EQ(held.counters.time_outs, 1u);
    EXPECT_EQ(held.counters.longest, 20s);
    EXPECT_EQ(held.fractions.size(), 199u);  // every 100 ms from 150 ms on
}

}  // namespace
}  // namespace ks::gfx::vk
