/*
 * Keeps the table of renderers that scenes run on, and makes each one on demand. A Vulkan row
 * differs from its neighbours only in a small function that vulkan() applies to settings read from
 * the environment, so one path is changed at a time. The flags at the end of a row decide which
 * filtered lists it appears in. The OpenGL row has to stay first, since two of the accessors find
 * it, or skip it, by position.
 */
#include "tests/runtime/gfx/scenes/support/renderers.h"

#include <cstdlib>

#include "base/env.h"
#include "gfx/gl/gl_renderer.h"
#include "gfx/vulkan/renderer.h"

namespace ks::test {
namespace {

// On the software GPU with the validation layer and its synchronization checks: any message fails
// the scene, as does a feature the renderer lacks, which only warns so that the others still run.
std::unique_ptr<gfx::Renderer> vulkan(void (*path)(gfx::vk::RendererSettings&),
                                      bool validate = true) {
    // Both variables are set before the settings are read and the renderer is made. The layer's is
    // overwritten, while a KS_VK_MISSING that is already set is kept.
    setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
    setenv("KS_VK_MISSING", "warn", 0);
    gfx::vk::RendererSettings settings = gfx::vk::RendererSettings::from_environment({});
    // These two replace whatever the environment gave, so a row means the same on every run. The
    // path comes after them and has the last word: VulkanRenderPasses sets render_passes to 1
    // after the reset here.
    settings.device.validate = validate;
    settings.device.render_passes.reset();
    path(settings);
    // A subfolder of its own under the shared cache folder. Without the variable, the settings
    // keep the cache they came with.
    if (const auto folder = env::text("KS_SHADER_CACHE"))
        settings.cache = *folder + "/vk";
    return gfx::vk::make_renderer(
        std::make_unique<gfx::vk::HeadlessSurface>(gfx::vk::Extent{64, 64}), std::move(settings));
}

// Alternatives of one regular expression, searched for anywhere in the captured output: a single
// match fails the scene. The bracket takes either letter after the prefix.
constexpr const char* vulkan_complaints_text =
    "vk-validation: [ew]|NOT IMPLEMENTED|FAILED|failed:|not uploaded|not read back|outside";

constexpr const char* vulkan_complaints = vulkan_complaints_text;

// Flags left out of a row default to true, so OpenGL runs everything. The rows below it spell out
// draws, computes and complete, with the last one false, which keeps them out of
// complete_renderers().
constexpr TestedRenderer renderers[] = {
    {"OpenGL",
     [](display::Window& window) {
         return gfx::gl::make_renderer(window, gfx::gl::Settings::from_environment({}));
     },
     "GL debug|GL error 0x|FAILED|framebuffer incomplete|not translated:|refuses|not uploaded"},
    {"Vulkan", [](display::Window&) { return vulkan([](auto&) {}); }, vulkan_complaints, true, true,
     false},
    // KS_VK_RENDERPASS=1
    {"VulkanRenderPasses",
     [](display::Window&) {
         return vulkan([](auto& settings) { settings.device.render_passes = 1; });
     },
     vulkan_complaints, true, true, false},
    // KS_VK_DYNSHADOW=0
    {"VulkanWithoutShadows",
     [](display::Window&) {
         return vulkan([](auto& settings) {
             settings.replay.draws.shadow = false;
             settings.replay.descriptors.shadow = false;
         });
     },
     vulkan_complaints, true, true, false},
    // KS_VK_REC=1
    {"VulkanSecondRecorder",
     [](display::Window&) {
         return vulkan([](auto& settings) { settings.second_recorder = true; });
     },
     vulkan_complaints, true, true, false},
    // KS_VK_PUSH=0
    {"VulkanWithoutPushDescriptors",
     [](display::Window&) {
         return vulkan([](auto& settings) { settings.device.push_descriptors = 0; });
     },
     vulkan_complaints, true, true, false},
    // KS_VK_EDS3=0
    {"VulkanWithoutDynamicState3",
     [](display::Window&) {
         return vulkan([](auto& settings) { settings.device.dynamic_state3 = 0; });
     },
     vulkan_complaints, true, true, false},
    // KS_VK_TEXMEMO=2: every answer of the texture handle memo checked against the pools
    {"VulkanCheckedTextureMemo",
     [](display::Window&) {
         return vulkan([](auto& settings) { settings.replay.texture_memo = 2; });
     },
     vulkan_complaints, true, true, false},
    // KS_VK_VIDS=0
    {"VulkanWithoutDynamicVertexInput",
     [](display::Window&) {
         return vulkan([](auto& settings) { settings.device.vertex_input = 0; });
     },
     vulkan_complaints, true, true, false},
};

}  // namespace

std::span<const TestedRenderer> tested_renderers() { return renderers; }

namespace {

// The flag is passed as a pointer to member, so one filter serves all three lists. The rows are
// copied in table order.
std::vector<TestedRenderer> renderers_with(bool TestedRenderer::* can) {
    std::vector<TestedRenderer> chosen;
    std::ranges::copy_if(renderers, std::back_inserter(chosen),
                         [can](const TestedRenderer& renderer) { return renderer.*can; });
    return chosen;
}

}  // namespace

std::vector<TestedRenderer> drawing_renderers() { return renderers_with(&TestedRenderer::draws); }
std::vector<TestedRenderer> computing_renderers() {
    return renderers_with(&TestedRenderer::computes);
}
std::vector<TestedRenderer> complete_renderers() {
    return renderers_with(&TestedRenderer::complete);
}

// Starts one past the beginning to leave out OpenGL. A row of any other kind added to the table
// would be returned here too.
std::vector<TestedRenderer> vulkan_renderers() {
    return {std::begin(renderers) + 1, std::end(renderers)};
}

const TestedRenderer& opengl_renderer() { return renderers[0]; }

// Both rows are static because a reference to them is returned. They are not in the table, so the
// filtered lists never contain them. The lambdas capture nothing, as they must to convert to the
// plain function pointer in the row.
const TestedRenderer& unvalidated_vulkan_renderer(bool finish_waits) {
    static const TestedRenderer waiting{
        "VulkanUnvalidated",
        [](display::Window&) {
            return vulkan([](auto& settings) { settings.finish_waits = true; }, false);
        },
        vulkan_complaints,
        true,
        false,
        false};
    static const TestedRenderer replaying{
        "VulkanUnvalidatedReplay",
        [](display::Window&) { return vulkan([](auto&) {}, false); },
        vulkan_complaints,
        true,
        false,
        false};
    return finish_waits ? waiting : replaying;
}

// Lets other files make a renderer with settings of their own, through the same steps as the rows
// of the table.
std::unique_ptr<gfx::Renderer> vulkan_renderer_with(void (*path)(gfx::vk::RendererSettings&),
                                                    bool validate) {
    return vulkan(path, validate);
}

// Initialised from a constant expression, so the pointer is already set when rows in other files,
// such as those in hdr_scene.cpp, copy it during start-up, whatever order the files are
// initialised in.
const char* const vulkan_renderer_complaints = vulkan_complaints_text;

}  // namespace ks::test

// The drivers keep memory to the end, and are unloaded before the leak check could name them.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
