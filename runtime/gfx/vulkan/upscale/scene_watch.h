// The upscaler on the scene: at each draw the scene detection is told what the draw binds; when
// the game's tone map (or bloom downsample) is about to read the finished scene, FSR 3.1 runs
// there, and that draw samples the upscaled picture in place of the scene texture. With frame
// generation on, the window picture is copied after the game's first draw into it, before its
// head-up display, for the generator.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "gfx/model/descriptors.h"
#include "gfx/vulkan/images/textures.h"
#include "gfx/vulkan/replay/draw_watch.h"
#include "gfx/vulkan/upscale/fsr_upscaler.h"
#include "gfx/vulkan/upscale/motion_pass.h"
#include "gfx/vulkan/upscale/scene_detection.h"
#include "gfx/vulkan/upscale/tone_map_target.h"

namespace ks::gfx::vk {

struct SceneWatchParts {
    Textures& textures;
    const Descriptors& descriptors;
    FsrUpscaler& fsr;
    EffectClassifier classify;
    bool upscaler_on = false;  // the options' upscaler mode is not off
    // Frame generation's picture without the head-up display (null while frame generation is
    // off or before its first frame), and the copy into it, recorded outside any pass.
    std::function<Image*()> hudless;
    std::function<void(Image& from, Image& to)> copy;
    // KS_FG_HUDLOG: the number of frames whose first draws into the window texture are logged.
    int hud_log = 0;
    // The object motion vectors: shown every prepared draw; none while they are off.
    MotionPass* motion = nullptr;
    // The game's window origin is the upper left (its picture's first row is the top).
    std::function<bool()> upper_left;
};

class SceneWatch final : public DrawWatch {
public:
    explicit SceneWatch(SceneWatchParts parts) : parts_(std::move(parts)) {}

    // The options' upscaler mode turned on or off while the game runs.
    void set_upscaler_on(bool on) { parts_.upscaler_on = on; }

    // Every draw is looked at for the scene pass and the draw that reads the scene, which its
    // targets, program and bindings tell; the HUD count takes only draws whose counts are known.
    bool before_draw(const DrawState& state, bool counts_known) override;
    // The tone map into a target at the picture scale samples the upscaled picture (or, in a
    // frame without a run, the scene blitted to its size) in place of the last run's scene.
    Image* sampled_instead(const nvn_texture& texture, const DrawState& state,
                           StageKind stage) override;
    bool prepared(const PreparedDraw& draw) override;
    std::uint64_t ring_bytes(const DrawState& state) override {
        return parts_.motion ? parts_.motion->ring_bytes(state) : 0;
    }
    bool recorded(const RecordedDraw& draw) override;
    // The game finalized the texture: no later texture at its address is taken for it.
    void forget(const nvn_texture& texture);

    // Whether the upscaler ran in the game frame.
    bool ran(std::int64_t game_frame) const { return run_frame_ == game_frame; }
    // The scene texture the upscaler ran on in the game frame (before the tone map), or none.
    nvn_texture* scene(std::int64_t game_frame) const {
        return run_frame_ == game_frame ? const_cast<nvn_texture*>(run_scene_) : nullptr;
    }
    const SceneDetection& detection() const { return detection_; }
    // The exit's line: runs, and the draws that sampled the upscaled picture.
    std::string report() const;

private:
    std::optional<SceneTexture> facts(nvn_texture* texture);
    bool list_target(const SceneDraw& draw, const SceneDecision& decision);
    bool hud_check(const DrawState& state, const std::optional<SceneTexture>& colour);
    bool blit_without_run(const SceneDraw& draw);

    SceneWatchParts parts_;
    SceneDetection detection_;
    EffectMemo effects_{parts_.classify};
    const nvn_texture* run_scene_ = nullptr;
    std::int64_t run_frame_ = -1;
    std::uint64_t sampled_upscaled_ = 0;
    // The last run's scene blitted to the output size in a frame without a run.
    Image* blit_ = nullptr;
    std::int64_t blit_frame_ = -1;
};

}  // namespace ks::gfx::vk
