// A frame of 2,000 small textured draws over 50 textures, on the Vulkan renderer and on the OpenGL
// renderer side by side. Three figures a draw, each the best of the measured frames:
//   replay_cpu_ns_per_draw   the CPU time of the render thread while it replays the frame (the
//                            renderer's `submit_commands`), without what the GPU does meanwhile;
//   process_cpu_ns_per_draw  the CPU time of every thread from the submission to the end of the
//                            queue's finish: the replay, the drivers' own threads and the
//                            software GPU's;
//   ns_per_draw              the time from the submission to the end of the queue's finish: the
//                            replay and, where the finish waits for it, what the software GPU does.
// The commands are recorded before the clocks start, the same way for both.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/vk_draws/timed_renderer.h"
#include "tests/runtime/gfx/scenes/scene_test.h"

namespace ks::test {
namespace {

using Clock = std::chrono::steady_clock;
using Nanoseconds = std::chrono::duration<double, std::nano>;

constexpr int draws_per_frame = 2000;
constexpr int texture_count = 50;
constexpr int warm_up_frames = 3;

// The renderer under measurement, as the scene sees it; benchmarks run one at a time.
const TestedRenderer* measured = nullptr;
TestedRenderer timed;
std::atomic<std::int64_t> replay_ns = 0;

const TestedRenderer& timed_renderer(const TestedRenderer& renderer) {
    measured = &renderer;
    timed = renderer;
    timed.make = [](display::Window& window) -> std::unique_ptr<gfx::Renderer> {
        return std::make_unique<TimedRenderer>(measured->make(window), replay_ns);
    };
    return timed;
}

struct FrameTimes {
    Nanoseconds wall;
    Nanoseconds replay_cpu;
    Nanoseconds process_cpu;

    FrameTimes best(const FrameTimes& other) const {
        return {std::min(wall, other.wall), std::min(replay_cpu, other.replay_cpu),
                std::min(process_cpu, other.process_cpu)};
    }
};

class DrawFrame {
public:
    explicit DrawFrame(const TestedRenderer& renderer) : scene_(timed_renderer(renderer)) {
        scene_.use({passing_vertices, textured_fragments});
        std::vector<Vertex> vertices;
        for (int i = 0; i < Scene::side * Scene::side; ++i)
            std::ranges::copy(Scene::corners({{i % Scene::side, i / Scene::side, 1, 1}}),
                              std::back_inserter(vertices));
        scene_.bind_vertices(scene_.store(vertices), vertices.size());
        for (int i = 0; i < texture_count; ++i)
            handles_.push_back(scene_.handle_of(
                scene_.painted(4, 4, [i](int x, int y) { return gradient(x + i, y + i); })));
    }

    FrameTimes run() {
        for (int i = 0; i < draws_per_frame; ++i) {
            scene_->command("BindTexture", fragment, 0, handles_[i % texture_count]);
            scene_->command("DrawArrays", triangle_strip, 4 * (i % (Scene::side * Scene::side)), 4);
        }
        const std::int64_t replayed = replay_ns;
        const auto process_start = process_cpu_time();
        const auto start = Clock::now();
        scene_->submit_and_finish();
        return {Clock::now() - start, Nanoseconds(double(replay_ns - replayed)),
                process_cpu_time() - process_start};
    }

    std::string output() { return scene_.output(); }

private:
    Scene scene_;
    std::vector<std::uint64_t> handles_;
};

void measure(benchmark::State& state, const TestedRenderer& renderer) {
    DrawFrame frame(renderer);
    for (int i = 0; i < warm_up_frames; ++i)
        frame.run();
    FrameTimes best{Nanoseconds::max(), Nanoseconds::max(), Nanoseconds::max()};
    for (auto _ : state)
        best = best.best(frame.run());
    state.counters["ns_per_draw"] = best.wall.count() / draws_per_frame;
    state.counters["replay_cpu_ns_per_draw"] = best.replay_cpu.count() / draws_per_frame;
    state.counters["process_cpu_ns_per_draw"] = best.process_cpu.count() / draws_per_frame;
    (void)frame.output();
}

void VulkanDraws(benchmark::State& state) { measure(state, unvalidated_vulkan_renderer()); }
// The finish does not wait for the GPU, which works on meanwhile.
void VulkanReplayOnly(benchmark::State& state) {
    measure(state, unvalidated_vulkan_renderer(false));
}
void OpenGLDraws(benchmark::State& state) { measure(state, opengl_renderer()); }

BENCHMARK(VulkanDraws)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenGLDraws)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(VulkanReplayOnly)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks::test
