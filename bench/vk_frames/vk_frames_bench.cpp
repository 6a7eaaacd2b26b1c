// What a frame slot's open and submit cost on the software GPU, in time and in allocations of our
// own code (the driver's are not counted): after the first frames there should be none. Measured
// on the bare command stream, and with what the renderer hangs on every slot and batch when it
// draws nothing: descriptor pools, counter reports, pass times, linear read-backs, and the compute
// buffers' batch, poll and Vulkan side.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/coherence/vulkan/vulkan_gpu.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/frames/counter_reports.h"
#include "gfx/vulkan/frames/descriptor_pools.h"
#include "gfx/vulkan/frames/pass_times.h"
#include "gfx/vulkan/images/linear_read_backs.h"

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

// The slot listeners and the compute buffers' object of a renderer that draws nothing.
struct EmptyRenderer {
    EmptyRenderer(const Device& device, Allocator& allocator, CommandStream& stream)
        : pools(device, stream),
          counters(device, stream, [](std::uint64_t, std::uint64_t) {}),
          pass_times(device, stream, false),
          read_backs(device, allocator, stream, [](std::uint64_t, std::uint64_t) {}),
          compute_gpu(device, allocator, stream, {}),
          coherence(compute_gpu, {}) {}

    DescriptorPools pools;
    CounterReports counters;
    PassTimes pass_times;
    LinearReadBacks read_backs;
    VulkanCoherenceGpu compute_gpu;
    Coherence coherence;
};

void FrameSlotOpenAndSubmit(benchmark::State& state) {
    const bool listeners = state.range(0) != 0;
    ValidationLog log;
    HeadlessSurface surface({64, 64});
    const auto device = Device::create({}, surface, log);
    Allocator allocator(*device, {});  // outlives what the stream releases late
    CommandStream stream(*device, {});
    std::optional<EmptyRenderer> renderer;
    if (listeners)
        renderer.emplace(*device, allocator, stream);
    const auto frame = [&] {
        if (renderer) {
            renderer->coherence.poll();
            renderer->coherence.begin_batch();
        }
        stream.recording();
        stream.barrier_to_transfer();
        if (renderer)
            renderer->coherence.end_batch();
        return stream.submit();
    };
    for (int i = 0; i < warm_up_frames; ++i)
        frame();
    const std::int64_t before = allocations;
    std::int64_t frames = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame());
        ++frames;
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations - before) / static_cast<double>(frames);
    stream.wait_all();
}
BENCHMARK(FrameSlotOpenAndSubmit)
    ->ArgName("renderer_listeners")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ks::gfx::vk
