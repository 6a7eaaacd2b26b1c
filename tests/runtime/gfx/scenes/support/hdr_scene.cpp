/*
 * Builds renderers with the upscaler switched on, and the two-pass frame that gives it something
 * to upscale. Every settings function here starts from the same base and changes at most one field
 * of it, and a renderer row hands that function to vulkan_renderer_with when the scene asks for
 * its renderer. The rows share one count of classified effects, so it has to be restarted before
 * each scene. Within a scene, begin comes first, then the scene's draws, then tone_map, because
 * the classification goes by order alone.
 */
#include "tests/runtime/gfx/scenes/support/hdr_scene.h"

#include <algorithm>

#include "gfx/vulkan/renderer.h"
#include "tests/runtime/gfx/vulkan/upscale/passes/bilinear_passes.h"

namespace ks::test {

std::int32_t upscaler_render_width = 0;

namespace {

// Calls of classify_effect so far, across all renderers of the process.
int classified = 0;

void upscaling(gfx::vk::RendererSettings& settings) {
    settings.upscaler = 4;  // fsr3_performance
    settings.upscaler_exports.render_width = &upscaler_render_width;
    settings.motion.pipelines_waited = true;
    settings.fsr_passes = [] {
        return Result<gfx::vk::FsrPassTexts>(gfx::vk::test::bilinear_passes());
    };
    // The shader's bytes are ignored: the first call answers none and every later one tone_map, so
    // a scene that shows the classifier another effect first would shift the answers.
    settings.classify_effect = [](ByteView) {
        return classified++ == 0 ? gfx::vk::KnownShader::none : gfx::vk::KnownShader::tone_map;
    };
}

// fsr4_quality: FSR 4 in front of FSR 3.1's passes.
void fsr4_upscaling(gfx::vk::RendererSettings& settings) {
    upscaling(settings);
    settings.upscaler = 12;
}

const TestedRenderer fsr4{"VulkanUpscalingFsr4",
                          [](display::Window&) { return vulkan_renderer_with(fsr4_upscaling); },
                          vulkan_renderer_complaints};
void upscaling_through_render_passes(gfx::vk::RendererSettings& settings) {
    upscaling(settings);
    settings.device.render_passes = 1;
}

const TestedRenderer validated{"VulkanUpscaling",
                               [](display::Window&) { return vulkan_renderer_with(upscaling); },
                               vulkan_renderer_complaints};
const TestedRenderer unvalidated{
    "VulkanUpscalingUnvalidated",
    [](display::Window&) { return vulkan_renderer_with(upscaling, false); },
    vulkan_renderer_complaints};

const TestedRenderer through_render_passes{
    "VulkanUpscalingRenderPasses",
    [](display::Window&) { return vulkan_renderer_with(upscaling_through_render_passes); },
    vulkan_renderer_complaints};

}  // namespace

const TestedRenderer& upscaling_renderer_with_render_passes() { return through_render_passes; }

const TestedRenderer& upscaling_renderer(bool validate) {
    return validate ? validated : unvalidated;
}

const TestedRenderer& fsr4_upscaling_renderer() { return fsr4; }

void restart_upscaling_renderer() { classified = 0; }

// Four rows of four floats start at f[16], the view-projection at f[32], and the rest stays zero.
// With the third row (0, 0, -1, -0.2) and w = -z, a point at z = -0.2 gets depth 0 and one at z =
// -2 gets 1.8 / 2 = 0.9, so depth nears 1 with distance.
std::vector<float> perspective_camera(const std::array<float, 16>& view_projection) {
    std::vector<float> f(64);
    f[16] = f[21] = 1;
    f[26] = -1.0f;
    f[27] = -0.2f;
    f[30] = -1;
    std::ranges::copy(view_projection, f.begin() + 32);
    return f;
}

HdrScene::HdrScene(Scene& scene, int width, int height)
    : scene(scene),
      width(width),
      height(height),
      colour(scene->texture({.format = rgba16f, .width = width, .height = height})),
      depth(scene->texture({.format = depth32f, .width = width, .height = height})),
      picture(scene->texture({.format = rgba8, .width = width, .height = height})) {}

void HdrScene::begin(const std::vector<float>& camera) {
    scene.use({passing_vertices, colored_fragments});
    scene.render_to(colour, depth);
    scene->command("SetViewport", 0, 0, width, height);
    scene->command("SetScissor", 0, 0, width, height);
    scene->command("ClearDepthStencil", 1.0f, true, 0, 0);
    scene->command("BindUniformBuffer", vertex, 0, scene.store(camera),
                   camera.size() * sizeof(float));
}

// The target changes to the picture before the colour is bound as a texture, so the draw does not
// sample what it renders to. No viewport is set here: it relies on the one from begin.
void HdrScene::tone_map() {
    scene.use({passing_vertices, textured_fragments});
    scene.render_to(picture);
    scene.bind_texture(colour);
    scene.draw(Scene::everywhere);
}

}  // namespace ks::test
