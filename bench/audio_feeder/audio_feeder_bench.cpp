// Whether a game that keeps four buffers queued is woken in time while eight threads spin.
#include <benchmark/benchmark.h>

#include <thread>

#include "os/objects.h"
#include "services/audio/outputs.h"
#include "services/audio/sdl_device.h"
#include "tests/support/support.h"

namespace ks::audio {
namespace {

// Recycles four buffers through an output on SDL's dummy driver: the loop waits on the output's
// event, takes back a released buffer and appends it again. Eight spinning threads compete for the
// processors meanwhile, and the output's own statistics become the benchmark's counters.
constexpr GuestAddress out = 0x1000;
constexpr GuestAddress event = 0x2000;
constexpr int busy_threads = 8;
constexpr int buffers = 4;
constexpr int buffer_frames = 1024;
constexpr int buffers_in_a_minute = 60 * Format().sample_rate / buffer_frames;

void a_minute_beside_busy_threads(benchmark::State& state) {
    const test::ScopedEnv driver("SDL_AUDIO_DRIVER", "dummy");
    std::vector<std::jthread> load(busy_threads);
    for (std::jthread& thread : load) {
        thread = std::jthread([](std::stop_token stop) {
            while (!stop.stop_requested()) {
            }
        });
    }

    const Bytes sound(buffer_frames * sizeof(Frame), 1);
    Outputs outputs({}, sdl_device_opener({}));
    outputs.open(out, event, {}, 0);
    // Buffers are numbered from 1, because the loop below reads a 0 from take_released as nothing
    // released yet.
    for (GuestAddress buffer = 1; buffer <= buffers; ++buffer)
        outputs.append(out, buffer, sound, 0);
    outputs.start(out);
    for (auto _ : state) {
        GuestAddress buffer;
        // Asking before waiting picks up a buffer that is already free, and asking again after
        // each wake covers a wake that brings none.
        while ((buffer = outputs.take_released(out, 0)) == 0)
            os::os_object_find<os::Event>(event).wait();
        outputs.append(out, buffer, sound, 0);
    }
    const Statistics counted = outputs.statistics(out);
    state.counters["underruns"] = counted.underruns;
    state.counters["appends_to_empty_device"] = counted.appends_to_empty_device;
}
BENCHMARK(a_minute_beside_busy_threads)
    ->Iterations(buffers_in_a_minute)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks::audio
