// A game's frame as the upscaler sees it, for its tests and benchmark: an HDR scene pass with
// depth and the game's camera in the vertex stage's first uniform buffer, then a tone map that
// samples the scene into a picture. The renderer runs FSR 3.1 on passes of our own (a bilinear
// upscale), and takes the scene's fragment stage for a plain one and the next for the tone map.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tests/runtime/gfx/scenes/support/scene.h"

namespace ks::test {

// fsr3_performance (the scene at half the picture's scale); `validate` as the other rows.
const TestedRenderer& upscaling_renderer(bool validate = true);
// The same on render-pass objects in place of dynamic rendering (KS_VK_RENDERPASS=1).
const TestedRenderer& upscaling_renderer_with_render_passes();
// Before each scene of that renderer: its first fragment stage is the scene's again.
void restart_upscaling_renderer();
// The same in an FSR 4 mode.
const TestedRenderer& fsr4_upscaling_renderer();
// What these renderers tell the game to render at (its game_fsr_w).
extern std::int32_t upscaler_render_width;

// A perspective projection (its last row is (0, 0, -1, 0)) with these view-projection rows.
std::vector<float> perspective_camera(const std::array<float, 16>& view_projection = {
                                          1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

struct HdrScene {
    static constexpr std::uint32_t rgba16f = 41, depth32f = 52;

    HdrScene(Scene& scene, int width, int height);

    // Binds the targets at their size, clears the depth and binds the camera, with the program
    // of coloured fragments.
    void begin(const std::vector<float>& camera);
    // The whole picture sampled from the scene.
    void tone_map();

    Scene& scene;
    int width, height;
    NvnObject colour, depth, picture;
};

}  // namespace ks::test
