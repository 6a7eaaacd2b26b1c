#include "gfx/vulkan/coherence/vulkan/sync_waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "gfx/vulkan/coherence/vulkan/vulkan_gpu.h"
#include "tests/runtime/gfx/vulkan/memory/on_gpu/gpu_fixture.h"

namespace ks::gfx::vk::test {
namespace {

using SyncWaitsOnGpu = GpuTest;

// Game threads poll a sync while the renderer shuts down and destroys what the polls read: a poll
// either finishes before the shutdown or sees it (the sanitizers see any poll that reads the
// coherence object or the command stream as they go).
TEST_F(SyncWaitsOnGpu, PollsNeverMeetTheShutdownsDestruction) {
    for (int round = 0; round < 20; ++round) {
        auto stream = std::make_unique<CommandStream>(device(), FrameSettings{});
        auto gpu = std::make_unique<VulkanCoherenceGpu>(device(), allocator(), *stream,
                                                        CoherenceGpuSettings{});
        auto coherence = std::make_unique<Coherence>(*gpu, CoherenceSettings{});
        std::atomic<int> woken = 0;
        SyncWaits syncs({.coherence = *coherence,
                         .stream = *stream,
                         .poll_replay = [] {},
                         .wake_pollers = [&] { ++woken; }});
        nvn_sync sync;
        syncs.fence(sync);
        std::atomic<bool> stop = false;
        std::atomic<int> unsignalled_after_shutdown = 0, polls = 0;
        std::atomic<bool> shut = false;
        std::vector<std::jthread> pollers;
        for (int i = 0; i < 4; ++i)
            pollers.emplace_back([&] {
                while (!stop) {
                    const bool was_shut = shut;
                    const bool signalled = syncs.poll(sync);
                    ++polls;
                    if (was_shut && !signalled)
                        ++unsignalled_after_shutdown;
                }
            });
        while (polls < 100)
            std::this_thread::yield();
        syncs.shut_down();
        shut = true;
        coherence->finish();
        coherence.reset();
        gpu.reset();
        stream.reset();
        const int before = polls;
        while (polls < before + 100)
            std::this_thread::yield();
        stop = true;
        pollers.clear();
        EXPECT_EQ(unsignalled_after_shutdown, 0) << round;
        EXPECT_EQ(woken, 2) << round;  // by the fence and by the shutdown
    }
}

}  // namespace
}  // namespace ks::gfx::vk::test
