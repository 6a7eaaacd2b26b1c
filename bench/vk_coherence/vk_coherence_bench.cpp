// What the compute buffers' look-ups cost each bound range of a draw as the live buffers grow in
// number: a read inside one of them, which passes the page filter and the live bounds and must
// find its buffer. The live list is sorted, so the cost should hardly grow with the count.
#include <benchmark/benchmark.h>

#include "gfx/vulkan/coherence/coherence.h"
#include "platform/virtual_memory.h"
#include "tests/runtime/gfx/vulkan/coherence/fake_gpu.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint64_t buffer_bytes = 4096;

void ReadInsideALiveBuffer(benchmark::State& state) {
    const auto count = static_cast<std::uint64_t>(state.range(0));
    // Every other page holds a buffer, so that no two are adjacent.
    const platform::Mapping memory = platform::Mapping::allocate(2 * count * buffer_bytes).value();
    test::FakeGpu gpu({});
    Coherence coherence(gpu, {});
    coherence.begin_batch();
    for (std::uint64_t i = 0; i < count; ++i)
        coherence.gpu_write({memory.address() + 2 * i * buffer_bytes, buffer_bytes});
    std::uint64_t step = 0;
    for (auto _ : state) {
        // A stride that visits every buffer in turn, none twice in a row.
        const std::uint64_t buffer = step++ * 7919 % count;
        benchmark::DoNotOptimize(
            coherence.gpu_read({memory.address() + 2 * buffer * buffer_bytes + 64, 64}, 4));
    }
    gpu.record([] {});
    coherence.end_batch();
    coherence.finish();
}
BENCHMARK(ReadInsideALiveBuffer)->ArgName("live_buffers")->Arg(8)->Arg(512);

}  // namespace
}  // namespace ks::gfx::vk
