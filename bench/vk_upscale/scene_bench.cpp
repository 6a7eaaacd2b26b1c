// A frame of an HDR scene and its tone map at a 1280 x 720 picture, on the Vulkan renderer: drawn
// at half the picture's size and taken to it by the upscale path (with passes of our own in the
// place of the upscaler's seven), against drawn at the picture's size directly. Each frame is
// timed from its submission until the GPU is done; the ratio is of the best frames.
#include <benchmark/benchmark.h>

#include <chrono>

#include "gfx/common/statistics.h"
#include "gfx/vulkan/renderer.h"
#include "tests/runtime/gfx/scenes/scene_test.h"
#include "tests/runtime/gfx/scenes/support/hdr_scene.h"

namespace ks::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int width = 640, height = 360;  // the game's size; the picture is twice as large
constexpr int warm_up_frames = 3, frames = 12;

const TestedRenderer direct{
    "VulkanDirect",
    [](display::Window&) { return vulkan_renderer_with([](gfx::vk::RendererSettings&) {}, false); },
    vulkan_renderer_complaints};

// The best frame's seconds, and what the host printed.
std::pair<double, std::string> best_frame(const TestedRenderer& renderer) {
    const ScopedEnv scale("KS_VK_SCALE", "2");
    restart_upscaling_renderer();
    Scene scene(renderer);
    HdrScene frame(scene, width, height);
    const std::vector<float> camera = perspective_camera();
    double best = 1e9;
    for (int number = 0; number < warm_up_frames + frames; ++number) {
        gfx::nvn_set_presented_frames(number);
        frame.begin(camera);
        for (int i = 0; i < 8; ++i)
            scene.draw({{i * 4, 0, 4, Scene::side}}, Pixel{std::uint8_t(30 * i), 80, 200, 255});
        frame.tone_map();
        const auto start = Clock::now();
        scene->submit_and_finish();
        if (number >= warm_up_frames)
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    gfx::nvn_set_presented_frames(0);
    return {best, scene.output()};
}

void upscaled_vs_direct(benchmark::State& state) {
    double ratio = 0;
    for ([[maybe_unused]] auto iteration : state) {
        const auto [ours, printed] = best_frame(upscaling_renderer(false));
        if (printed.find("nvn_vk_fsr: first run at 640x360 to 1280x720") == std::string::npos)
            state.SkipWithError("the upscaler did not run");
        ratio = ours / best_frame(direct).first;
    }
    state.counters["upscaled_vs_direct"] = ratio;
}
BENCHMARK(upscaled_vs_direct)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks::test
