// What a frame slot's open and submit cost on the software GPU, in time and in allocations of our
// own code (the driver's are not counted): after the first frames there should be none.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gfx/vulkan/frames/command_stream.h"

namespace {

thread_local std::int64_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    return std::malloc(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace ks::gfx::vk {
namespace {

constexpr int warm_up_frames = 2 * CommandStream::slot_count;

void FrameSlotOpenAndSubmit(benchmark::State& state) {
    ValidationLog log;
    HeadlessSurface surface({64, 64});
    const auto device = Device::create({}, surface, log);
    CommandStream stream(*device, {});
    for (int i = 0; i < warm_up_frames; ++i) {
        stream.recording();
        stream.barrier_to_transfer();
        stream.submit();
    }
    const std::int64_t before = allocations;
    std::int64_t frames = 0;
    for (auto _ : state) {
        stream.recording();
        stream.barrier_to_transfer();
        benchmark::DoNotOptimize(stream.submit());
        ++frames;
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations - before) / static_cast<double>(frames);
    stream.wait_all();
}
BENCHMARK(FrameSlotOpenAndSubmit)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ks::gfx::vk
