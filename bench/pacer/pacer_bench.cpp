// How close to their ticks the frames of a game that does nothing come, on the real clock.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "display/pacer.h"

namespace ks::display {
namespace {

void frames_at_60_hz(benchmark::State& state) {
    SystemTimer timer;
    Pacer pacer(timer, 60);
    for (auto _ : state) {
        pacer.frame_done();
        pacer.wait_for_tick();
    }
    const PacingStatistics pacing = pacer.statistics();
    state.counters["percent_within_1_ms"] =
        100.0 * (pacing.held - pacing.woken_late) / pacing.frames;
}
BENCHMARK(frames_at_60_hz)->Iterations(600)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks::display

namespace ks::display {
namespace {

// A game that hands its pictures over early: each is held for its tick and shown by the refresh
// clock, as the Vulkan present does; the figure is how many were shown within 1 ms of the tick.
void planned_presents(benchmark::State& state) {
    SystemTimer timer;
    Pacer pacer(timer, static_cast<int>(state.range(0)));
    std::mutex lock;
    std::condition_variable changed;
    bool shown = false;
    pacer.start_refresh_clock([&] {
        pacer.clear_target();
        pacer.note_present(false);
        const std::scoped_lock hold(lock);
        shown = true;
        changed.notify_all();
    });
    for (auto _ : state) {
        pacer.frame_done();
        {
            const std::scoped_lock hold(lock);
            shown = false;
        }
        pacer.plan_present();
        if (pacer.target_reached()) {
            pacer.clear_target();
            pacer.note_present(false);
        } else {
            std::unique_lock hold(lock);
            changed.wait(hold, [&] { return shown; });
        }
        pacer.wait_for_tick();
    }
    const PlanStatistics plans = pacer.plan_statistics();
    state.counters["percent_within_1_ms"] = 100.0 * plans.within_1_ms / plans.held_shown;
    state.counters["percent_held"] = 100.0 * plans.held / plans.planned;
}
BENCHMARK(planned_presents)->Arg(60)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(planned_presents)->Arg(30)->Iterations(150)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks::display
