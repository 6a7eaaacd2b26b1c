// Where the game's 3D scene ends: the draws are watched for the scene pass (an HDR colour target
// with a depth target of its size), from which the scene depth and the game's camera are taken;
// for the draw that reads the finished scene (the tone map or the bloom downsample), before which
// the upscaler runs; for the tone map's own targets, which are made at the picture scale while
// the scene stays at the scene scale; and for the draws into the window texture, where the
// picture without the head-up display is taken for frame generation.
//
// Pure: the draw's facts come in, the decisions go out. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gfx/vulkan/device/calls.h"
#include "gfx/vulkan/stages/desc/stage_desc.h"
#include "gfx/vulkan/upscale/camera.h"

namespace ks::gfx::vk {

// A texture as the detection sees it; `texture` is its identity only.
struct SceneTexture {
    const void* texture = nullptr;
    bool live = false;  // not finalized, with an image
    VkExtent2D size{};  // of its image
    VkFormat format = VK_FORMAT_UNDEFINED;
    bool single_sampled = true;
    bool depth_aspect = false;
    bool game_size = false;         // kept at the game's size
    bool scaled = false;            // its image is made at a scale
    bool at_picture_scale = false;  // at the picture scale
    bool window = false;            // the game's window texture
};

struct SceneDraw {
    std::int64_t game_frame = 0;
    std::optional<SceneTexture> colour;  // target 0
    std::optional<SceneTexture> depth;
    // The vertex stage's constant buffer 3 as the draw reads it: the game's camera.
    std::span<const std::byte> camera;
    KnownShader effect = KnownShader::none;
    std::vector<SceneTexture> sampled;  // the fragment stage's textures that resolved
};

// What the draw code does before it records the draw.
struct SceneDecision {
    const void* upscale_scene = nullptr;  // run the upscaler on this texture now
    KnownShader kind = KnownShader::none;
    const void* tone_map_target = nullptr;  // listed now: made again at the picture scale
    std::string line;                       // said when a target was listed or refused
};

struct SceneCounters {
    std::uint64_t scene_passes = 0, camera_copies = 0, runs = 0;
    std::uint64_t refused_targets = 0;  // past the 64 of the list
    std::uint64_t hudless_copies = 0;
};

class SceneDetection {
public:
    static constexpr std::size_t most_tone_map_targets = 64;
    static constexpr std::size_t camera_bytes = 256;

    // `upscaler_on`: the options' upscaler mode is not off and FSR is not off.
    SceneDecision draw(const SceneDraw& draw, bool upscaler_on);

    // The upscaler ran on `scene`: its natural output size differs from its render size when
    // `enlarges`.
    void upscaler_ran(std::int64_t game_frame, const void* scene, bool enlarges);
    // A tone map that reads the upscaler's last scene lists its target, which is to be made again
    // at the picture scale (also after the draw's own run, once it is told).
    SceneDecision list_target(const SceneDraw& draw);

    // Whether a draw of `effect` into `colour` reads the upscaler's result in place of its last
    // scene: a tone map into a listed target, or one at the picture scale, while the result is
    // larger than the scene (of the same size, the scene holds the result itself).
    bool reads_result_into(KnownShader effect, const std::optional<SceneTexture>& colour) const;

    // A tone map of a frame the upscaler did not run in, reading its last scene into a listed
    // target: the scene is to be blitted to the upscaler's output size for it, as the draw's
    // target is at the picture scale.
    bool blit_without_run(const SceneDraw& draw) const;

    // With frame generation on, at a draw into `target`: whether the picture without the HUD is
    // to be copied now (at the second draw into the window texture of a frame the upscaler ran
    // in, when the HUD-less image has the target's size and format).
    bool hud_check(std::int64_t game_frame, const SceneTexture& target,
                   std::optional<std::pair<VkExtent2D, VkFormat>> hudless);

    // The camera copied in this frame's scene pass, and the scene depth texture.
    std::optional<CameraBlock> camera(std::int64_t game_frame) const;
    const void* scene_depth(std::int64_t game_frame) const;
    bool listed(const void* texture) const;
    // A finalized texture leaves the list.
    void forget(const void* texture);
    std::int64_t hudless_frame() const { return hudless_frame_; }
    // The number of the last draw `hud_check` counted in the window texture (0 for the first),
    // -1 when it counted none.
    int hud_draw() const { return hud_draw_; }
    const SceneCounters& counters() const { return counters_; }

private:
    bool scene_pass(const SceneDraw& draw);

    const void* depth_ = nullptr;
    VkExtent2D depth_size_{};
    std::int64_t depth_frame_ = -1, camera_frame_ = -1;
    CameraBlock camera_{};
    bool camera_jittered_ = false;
    std::int64_t run_frame_ = -1;
    const void* run_scene_ = nullptr;
    bool run_enlarges_ = false;
    std::vector<const void*> targets_;
    std::int64_t hud_frame_ = -1;
    const void* hud_target_ = nullptr;
    int hud_draws_ = 0;
    int hud_draw_ = -1;
    std::int64_t hudless_frame_ = -1;
    SceneCounters counters_;
};

}  // namespace ks::gfx::vk
