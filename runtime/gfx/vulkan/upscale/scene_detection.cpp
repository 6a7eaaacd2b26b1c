/*
 * Follows each frame from its scene pass to its window draws. A scene-pass draw leaves its depth
 * target and camera, stamped with the frame number; a later effect draw of the same frame that
 * samples a matching HDR texture gets the decision to upscale it. The caller reports the run
 * through upscaler_ran, and the tone-map listing, the blit and the HUD check all work from that
 * report. Nothing is reset between frames: the stamps tell whether a value is current. Textures
 * are compared by address only, so forget has to be told when one goes.
 */
#include "gfx/vulkan/upscale/scene_detection.h"

#include <algorithm>
#include <cstring>

#include "fmt/format.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t narrowest_scene = 640;

bool hdr_scene_format(VkFormat format) {
    return format == VK_FORMAT_B10G11R11_UFLOAT_PACK32 || format == VK_FORMAT_R16G16B16A16_SFLOAT;
}

bool same_size(VkExtent2D a, VkExtent2D b) { return a.width == b.width && a.height == b.height; }

// Floats 28 to 31 are the projection's last row: (0, 0, -1, 0) in a perspective one.
bool perspective(const CameraBlock& camera) {
    // An orthographic last row of (0, 0, 0, 1) fails here, so such a pass cannot supply the
    // camera.
    return camera.f[28] == 0 && camera.f[29] == 0 && camera.f[30] < -0.5f && camera.f[31] == 0;
}

}  // namespace

bool SceneDetection::scene_pass(const SceneDraw& draw) {
    if (!draw.colour || !draw.depth)
        return false;
    const SceneTexture& colour = *draw.colour;
    const SceneTexture& depth = *draw.depth;
    if (!colour.live || !depth.live || !same_size(colour.size, depth.size) ||
        colour.size.width < narrowest_scene || colour.game_size ||
        !hdr_scene_format(colour.format) || !depth.depth_aspect || !colour.single_sampled ||
        !depth.single_sampled)
        return false;
    // The depth is noted before the camera is examined, so a pass with a short or orthographic
    // camera still updates it. The two therefore carry separate frame stamps.
    depth_ = depth.texture;
    depth_size_ = depth.size;
    depth_frame_ = draw.game_frame;
    ++counters_.scene_passes;
    // Still a scene pass, so the result stays true; the length test also keeps the copy below from
    // reading past the span.
    if (draw.camera.size() < camera_bytes)
        return true;
    CameraBlock block;
    std::memcpy(block.f.data(), draw.camera.data(), camera_bytes);
    if (!perspective(block))
        return true;
    // A jittered projection taken in this frame is kept over a later one without jitter (a pass
    // of the scene that the game draws unjittered).
    const bool jittered = block.f[22] != 0;
    // Only this one order is held back: a jittered camera replaces any earlier one, and an
    // unjittered one replaces another unjittered one.
    if (camera_frame_ == draw.game_frame && camera_jittered_ && !jittered)
        return true;
    camera_ = block;
    camera_jittered_ = jittered;
    camera_frame_ = draw.game_frame;
    ++counters_.camera_copies;
    return true;
}

SceneDecision SceneDetection::draw(const SceneDraw& draw, bool upscaler_on) {
    SceneDecision decision;
    // With the upscaler off, scene_pass is not called, so neither depth nor camera is recorded.
    if (!upscaler_on || scene_pass(draw))
        return decision;
    if (draw.effect == KnownShader::none)
        return decision;
    const std::int64_t frame = draw.game_frame;
    // Once upscaler_ran has stamped the frame, no second run is decided in it. Both stamps must be
    // of this frame, or the upscaler would get depth or camera from an older one.
    if (run_frame_ != frame && depth_ && depth_frame_ == frame && camera_frame_ == frame) {
        const void* own_target = draw.colour ? draw.colour->texture : nullptr;
        const auto scene = std::ranges::find_if(draw.sampled, [&](const SceneTexture& t) {
            return t.live && t.texture != own_target && same_size(t.size, depth_size_) &&
                   t.single_sampled && hdr_scene_format(t.format);
        });
        if (scene != draw.sampled.end()) {
            decision.upscale_scene = scene->texture;
            decision.kind = draw.effect;
            ++counters_.runs;
            return decision;
        }
    }
    return list_target(draw);
}

SceneDecision SceneDetection::list_target(const SceneDraw& draw) {
    SceneDecision decision;
    // The run's frame is not compared here: a tone map can be listed in a later frame too, as long
    // as it samples the last upscaled scene.
    if (draw.effect != KnownShader::tone_map || !draw.colour || !draw.colour->live ||
        !draw.colour->scaled || draw.colour->at_picture_scale || !run_scene_ || !run_enlarges_)
        return decision;
    const bool reads_the_result = std::ranges::any_of(
        draw.sampled, [&](const SceneTexture& t) { return t.texture == run_scene_; });
    if (!reads_the_result || listed(draw.colour->texture))
        return decision;
    if (targets_.size() == most_tone_map_targets) {
        // Each refusal is counted, but only the first, when the counter was still 0, brings a
        // line.
        if (counters_.refused_targets++ == 0)
            decision.line = "nvn_vk_scale: a 65th tonemap target stays at the scene's scale\n";
        return decision;
    }
    targets_.push_back(draw.colour->texture);
    decision.tone_map_target = draw.colour->texture;
    decision.line =
        fmt::format("nvn_vk_scale: tonemap target {}x{} at the picture's scale ({} listed)\n",
                    draw.colour->size.width, draw.colour->size.height, targets_.size());
    return decision;
}

bool SceneDetection::reads_result_into(KnownShader effect,
                                       const std::optional<SceneTexture>& colour) const {
    return effect == KnownShader::tone_map && run_scene_ && run_enlarges_ && colour &&
           colour->live && (listed(colour->texture) || colour->at_picture_scale);
}

bool SceneDetection::blit_without_run(const SceneDraw& draw) const {
    if (run_frame_ == draw.game_frame || !reads_result_into(draw.effect, draw.colour))
        return false;
    return std::ranges::any_of(draw.sampled,
                               [&](const SceneTexture& t) { return t.texture == run_scene_; });
}

void SceneDetection::upscaler_ran(std::int64_t game_frame, const void* scene, bool enlarges) {
    run_frame_ = game_frame;
    run_scene_ = scene;
    run_enlarges_ = enlarges;
}

bool SceneDetection::hud_check(std::int64_t game_frame, const SceneTexture& target,
                               std::optional<std::pair<VkExtent2D, VkFormat>> hudless) {
    hud_draw_ = -1;
    if (run_frame_ != game_frame || !(target.window || target.game_size) || !target.live)
        return false;
    // The count starts again for a new frame or another target, also on returning to a target
    // drawn into earlier in the frame.
    if (hud_frame_ != game_frame || hud_target_ != target.texture) {
        hud_frame_ = game_frame;
        hud_target_ = target.texture;
        hud_draws_ = 0;
    }
    // The first draw composes the scene into the window; the HUD follows from the second on.
    hud_draw_ = hud_draws_;
    // The increment comes first in the condition, so the draw is counted whatever the other tests
    // say. The first draw sees 0 and the second 1; if the second fails on size or format, the
    // third sees 2 and no copy is made in this count.
    if (hud_draws_++ != 1 || !hudless || !same_size(hudless->first, target.size) ||
        hudless->second != target.format || !target.single_sampled)
        return false;
    hudless_frame_ = game_frame;
    ++counters_.hudless_copies;
    return true;
}

std::optional<CameraBlock> SceneDetection::camera(std::int64_t game_frame) const {
    if (camera_frame_ != game_frame)
        return std::nullopt;
    return camera_;
}

const void* SceneDetection::scene_depth(std::int64_t game_frame) const {
    return depth_frame_ == game_frame ? depth_ : nullptr;
}

bool SceneDetection::listed(const void* texture) const {
    return std::ranges::find(targets_, texture) != targets_.end();
}

void SceneDetection::forget(const void* texture) {
    std::erase(targets_, texture);
    // A null depth blocks further runs until a scene pass sets it again. Without this, a new
    // texture at the same address would pass for the old one.
    if (depth_ == texture)
        depth_ = nullptr;
    // Listing and blitting stop until the next reported run, but run_frame_ stays, so the current
    // frame does not run twice.
    if (run_scene_ == texture)
        run_scene_ = nullptr;
    if (hud_target_ == texture)
        hud_target_ = nullptr;
}

}  // namespace ks::gfx::vk
