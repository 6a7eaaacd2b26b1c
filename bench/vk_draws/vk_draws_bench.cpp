// A frame of 2,000 small textured draws over 50 textures, on the Vulkan renderer and on the OpenGL
// renderer side by side: the time from the submission to the end of the queue's finish, per draw.
// That is the replay on the render thread and what the software GPU does for such small draws
// (both finishes wait for the GPU); the commands are recorded before the clock starts, the same
// way for both.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tests/runtime/gfx/scenes/scene_test.h"

namespace ks::test {
namespace {

using Clock = std::chrono::steady_clock;
using Nanoseconds = std::chrono::duration<double, std::nano>;

constexpr int draws_per_frame = 2000;
constexpr int texture_count = 50;
constexpr int warm_up_frames = 3;

class DrawFrame {
public:
    explicit DrawFrame(const TestedRenderer& renderer) : scene_(renderer) {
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

    Nanoseconds run() {
        for (int i = 0; i < draws_per_frame; ++i) {
            scene_->command("BindTexture", fragment, 0, handles_[i % texture_count]);
            scene_->command("DrawArrays", triangle_strip, 4 * (i % (Scene::side * Scene::side)), 4);
        }
        const auto start = Clock::now();
        scene_->submit_and_finish();
        return Clock::now() - start;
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
    Nanoseconds best = Nanoseconds::max();
    for (auto _ : state)
        best = std::min(best, frame.run());
    state.counters["ns_per_draw"] = best.count() / draws_per_frame;
    (void)frame.output();
}

void VulkanDraws(benchmark::State& state) { measure(state, unvalidated_vulkan_renderer()); }
// The replay alone: the finish does not wait for the GPU, which works on meanwhile.
void VulkanReplayOnly(benchmark::State& state) {
    measure(state, unvalidated_vulkan_renderer(false));
}
void OpenGLDraws(benchmark::State& state) { measure(state, opengl_renderer()); }

BENCHMARK(VulkanDraws)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenGLDraws)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(VulkanReplayOnly)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks::test
