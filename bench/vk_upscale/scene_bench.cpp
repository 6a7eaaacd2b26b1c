// A frame of an HDR scene and its tone map at a 1280 x 720 picture, on the Vulkan renderer: drawn
// at half the picture's size and taken to it by the upscale path (with passes of our own in the
// place of the upscaler's seven), against drawn at the picture's size directly. Each frame is
// timed from its submission until the GPU is done; the ratio is of the best frames.
#include <benchmark/benchmark.h>

#include <chrono>

#include "gfx/common/statistics.h"
#include "gfx/vulkan/renderer.h"
#include "tests/runtime/gfx/scenes/scene_test.h"
#include "tests/runtime/gfx/vulkan/upscale/passes/bilinear_passes.h"

namespace ks::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t rgba16f = 41, depth32f = 52;
constexpr int width = 640, height = 360;  // the game's size; the picture is twice as large
constexpr int warm_up_frames = 3, frames = 12;

int classified = 0;  // the scene's fragment stage is the first classified, the tone map's next

void upscaling(gfx::vk::RendererSettings& settings) {
    settings.upscaler = 4;  // fsr3_performance: the scene at half the picture's scale
    settings.fsr_passes = [] {
        return Result<gfx::vk::FsrPassTexts>(gfx::vk::test::bilinear_passes());
    };
    settings.classify_effect = [](ByteView) {
        return classified++ == 0 ? gfx::vk::KnownShader::none : gfx::vk::KnownShader::tone_map;
    };
}

const TestedRenderer upscaled{
    "VulkanUpscaled", [](display::Window&) { return vulkan_renderer_with(upscaling, false); },
    vulkan_renderer_complaints};
const TestedRenderer direct{
    "VulkanDirect",
    [](display::Window&) { return vulkan_renderer_with([](gfx::vk::RendererSettings&) {}, false); },
    vulkan_renderer_complaints};

// The best frame's seconds, and what the host printed.
std::pair<double, std::string> best_frame(const TestedRenderer& renderer) {
    const ScopedEnv scale("KS_VK_SCALE", "2");
    classified = 0;
    Scene scene(renderer);
    const NvnObject colour = scene->texture({.format = rgba16f, .width = width, .height = height});
    const NvnObject depth = scene->texture({.format = depth32f, .width = width, .height = height});
    const NvnObject picture = scene->texture({.format = rgba8, .width = width, .height = height});
    std::vector<float> camera(64);
    camera[16] = camera[21] = camera[32] = camera[37] = camera[42] = camera[47] = 1;
    camera[26] = -1;
    camera[27] = -0.2f;
    camera[30] = -1;
    double best = 1e9;
    for (int frame = 0; frame < warm_up_frames + frames; ++frame) {
        gfx::nvn_set_presented_frames(frame);
        scene.use({passing_vertices, colored_fragments});
        scene.render_to(colour, depth);
        scene->command("SetViewport", 0, 0, width, height);
        scene->command("SetScissor", 0, 0, width, height);
        scene->command("ClearDepthStencil", 1.0f, true, 0, 0);
        scene->command("BindUniformBuffer", vertex, 0, scene.store(camera),
                       camera.size() * sizeof(float));
        for (int i = 0; i < 8; ++i)
            scene.draw({{i * 4, 0, 4, Scene::side}}, Pixel{std::uint8_t(30 * i), 80, 200, 255});
        scene.use({passing_vertices, textured_fragments});
        scene.render_to(picture);
        scene.bind_texture(colour);
        scene.draw(Scene::everywhere);
        const auto start = Clock::now();
        scene->submit_and_finish();
        if (frame >= warm_up_frames)
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    gfx::nvn_set_presented_frames(0);
    return {best, scene.output()};
}

void upscaled_vs_direct(benchmark::State& state) {
    double ratio = 0;
    for ([[maybe_unused]] auto iteration : state) {
        const auto [ours, printed] = best_frame(upscaled);
        if (printed.find("nvn_vk_fsr: first run at 640x360 to 1280x720") == std::string::npos)
            state.SkipWithError("the upscaler did not run");
        ratio = ours / best_frame(direct).first;
    }
    state.counters["upscaled_vs_direct"] = ratio;
}
BENCHMARK(upscaled_vs_direct)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks::test
