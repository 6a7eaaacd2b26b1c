// How close to their ticks the frames of a game that does nothing come, on the real clock.
#include <benchmark/benchmark.h>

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
