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
    bool kept_containers_left() const override {
        return containers_made && now_ - start_ < *containers_made;
    }
    void containers_first(bool first) override { firsts.push_back(first); }

    int waits = 0;
    // The kept containers are made by then; none: there are none.
    std::optional<std::chrono::milliseconds> containers_made;
    std::vector<bool> firsts;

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
    barrier.hold({.frame = 300, .draws = draws},
                 [&](float fraction) { held.fractions.push_back(fraction); });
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

// From frame 300 on a hold lasts until the kept containers are made too, the workers told to
// make them first while it lasts. Before frame 300, or with the queues empty, they are not waited
// for.
TEST(LoadingBarrier, FromFrameThreeHundredAHoldAlsoWaitsForTheKeptContainers) {
    for (const std::int64_t frame : {300, 299}) {
        FakeWork work(100ms);
        work.containers_made = 700ms;
        LoadingBarrier barrier({.on = true}, work);
        barrier.hold({.frame = frame, .draws = 10}, [](float) {});
        if (frame == 300) {
            EXPECT_EQ(barrier.counters().longest, 700ms);
            EXPECT_EQ(barrier.counters().container_waits, 1u);
            EXPECT_EQ(barrier.counters().container_time, 700ms);
            EXPECT_THAT(work.firsts, ElementsAre(true, false));
        } else {
            EXPECT_EQ(barrier.counters().longest, 100ms);
            EXPECT_EQ(barrier.counters().container_waits, 0u);
            EXPECT_TRUE(work.firsts.empty());
        }
    }
    FakeWork idle(0ms);
    idle.containers_made = 700ms;
    LoadingBarrier barrier({.on = true}, idle);
    barrier.hold({.frame = 300, .draws = 10}, [](float) {});
    EXPECT_EQ(barrier.counters().held, 0u);
}

// From frame 300 and at least 600 frames after the last fight, the driver's cache file is written:
// after a hold with the pipelines made since the last save, and in any such frame when a save is
// pending (the preparation's marker is due). A frame of play that holds nothing does not read the
// cache out for new pipelines alone.
TEST(LoadingBarrier, SavesThePipelineCacheInAFrameFarFromAFight) {
    struct Case {
        const char* name;
        BarrierFrame frame;
        bool dirty;
        bool saved;
        bool on = true;
        bool pending = false;
    };
    const Case cases[] = {
        {"never a fight", {.frame = 300, .draws = 10}, true, true},
        {"600 frames after one", {.frame = 900, .draws = 10, .since_fight = 600}, true, true},
        {"599 frames after one", {.frame = 900, .draws = 10, .since_fight = 599}, true, false},
        {"in a fight", {.frame = 900, .draws = 10, .fight = true, .since_fight = 0}, true, false},
        {"before frame 300", {.frame = 299, .draws = 10}, true, false},
        {"nothing new", {.frame = 300, .draws = 10}, false, false},
        {"a scene, not held", {.frame = 900, .draws = 500, .since_fight = 600}, true, false},
        {"a scene with a save pending",
         {.frame = 900, .draws = 500, .since_fight = 600},
         false,
         true,
         true,
         true},
        {"the barrier off", {.frame = 900, .draws = 10, .since_fight = 600}, true, false, false},
        {"the barrier off, a save pending",
         {.frame = 900, .draws = 10, .since_fight = 600},
         false,
         true,
         false,
         true},
        {"a scene near a fight, a save pending",
         {.frame = 900, .draws = 500, .since_fight = 10},
         true,
         false,
         true,
         true},
    };
    for (const Case& c : cases) {
        FakeWork work(100ms);
        int saves = 0;
        bool dirty = c.dirty;
        bool pending = c.pending;
        LoadingBarrier barrier({.on = c.on}, work,
                               {.dirty = [&] { return dirty; },
                                .pending = [&] { return pending; },
                                .save =
                                    [&] {
                                        ++saves;
                                        dirty = pending = false;
                                    }});
        barrier.hold(c.frame, [](float) {});
        EXPECT_EQ(saves, c.saved ? 1 : 0) << c.name;
        EXPECT_EQ(barrier.counters().cache_saves, c.saved ? 1u : 0u) << c.name;
    }
}

}  // namespace
}  // namespace ks::gfx::vk
