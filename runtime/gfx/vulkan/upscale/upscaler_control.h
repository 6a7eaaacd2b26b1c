// The upscaler as the renderer runs it: which family runs, the scene's scale under its ratio,
// the live change of its quality, and its parts (FSR 3.1's run, the vendors in front of it, the
// object motion vectors and the scene watch that finds where it runs). The scene is drawn at the
// picture's scale while FSR 3.1 cannot run: its passes are missing, or it turned itself off.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gfx/common/statistics.h"
#include "gfx/model/descriptors.h"
#include "gfx/vulkan/images/framebuffers.h"
#include "gfx/vulkan/images/textures.h"
#include "gfx/vulkan/memory/allocator.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/present/generated_picture.h"
#include "gfx/vulkan/replay/bindings/dither_phases.h"
#include "gfx/vulkan/upscale/amd_runtime.h"
#include "gfx/vulkan/upscale/dlss.h"
#include "gfx/vulkan/upscale/dlss_frame_generation.h"
#include "gfx/vulkan/upscale/frame_generation.h"
#include "gfx/vulkan/upscale/fsr4.h"
#include "gfx/vulkan/upscale/fsr_passes.h"
#include "gfx/vulkan/upscale/fsr_upscaler.h"
#include "gfx/vulkan/upscale/game_exports.h"
#include "gfx/vulkan/upscale/modes.h"
#include "gfx/vulkan/upscale/motion_pass.h"
#include "gfx/vulkan/upscale/scene_watch.h"
#include "gfx/vulkan/upscale/upscaler.h"
#include "gfx/vulkan/upscale/vendor_device.h"

namespace ks::gfx::vk {

struct UpscalerControlSettings {
    int mode = 0;  // the options' upscaler mode
    float sharpness = 0;
    GenerationMode frame_generation = GenerationMode::off;
    bool generator_hud = true;  // the generators are given the picture with the head-up display
    // FSR 3.1's seven passes: those built in, or a test's own.
    FsrPassSource fsr_passes = embedded_fsr_passes;
    EffectClassifier classify;
    MotionPassSettings motion;
    UpscalerExports exports;  // what the upscaler shares with the game library
};

// What the upscaler draws with; all of it outlives the control.
struct UpscalerParts {
    const Device& device;
    Allocator& allocator;
    CommandStream& stream;
    const ShaderCompiler& compiler;
    StreamRing& ring;
    const Buffer& null_buffer;
    VkPipelineCache cache = VK_NULL_HANDLE;
    // Render-pass objects where the device draws with them, else none.
    std::function<VkRenderPass(const RenderPassKey&)> render_pass;
    Framebuffers* framebuffers = nullptr;
    Textures& textures;
    const Descriptors& descriptors;
    std::function<bool()> upper_left;  // the game's window origin is the upper left
    // Frame generation's window picture as the present last made it, and the picture without
    // the head-up display that the draws fill; both none while frame generation is off.
    std::function<Image*()> generated_picture;
    std::function<Image*()> hudless;
    // The upscaler turned itself off: the scene goes back to the picture's scale as a scale change
    // while the game runs does it, after the frame.
    std::function<void()> scene_rescaled;
    // The pass-timing mark before each run, and KS_VK_CHECKPOINTS's markers around its passes.
    std::function<void()> pass_mark;
    CheckpointRing* checkpoints = nullptr;
};

class UpscalerControl {
public:
    // Asks for FSR 3.1's passes when the options' mode names a family.
    explicit UpscalerControl(UpscalerControlSettings settings);
    ~UpscalerControl();

    // Once the device exists, before the scene's scale is first asked for: a device on which
    // FSR 3.1 cannot run draws the scene at the picture's scale, and the reason is told when the
    // upscaler starts.
    void check_device(const Device& device);

    // The scene's scale under the upscaler's ratio while FSR 3.1 can run, else the picture's.
    float scene_scale_of(float picture) const;
    // The scene's scale for a new picture scale: the upscaler's when a family was asked for,
    // else `unscaled`.
    float scene_scale_for(float picture, float unscaled) const {
        return fsr_texts_ ? scene_scale_of(picture) : unscaled;
    }

    // The game is told its own render size until the upscaler runs; says why FSR is off.
    void start(UpscalerParts parts);

    // Another mode applies now: its scene scale, and the mode the vendors are handed. Another
    // family brings its vendor in FSR 3.1's place; off leaves the tone map to read the scene
    // itself.
    void change(int mode);
    // The options' sharpness, 0 to 1, from the next run on.
    void set_sharpness(float sharpness);

    // The upscaler as the draws' bindings see it: running, and the width the game jitters for.
    UpscalerView view() const;
    // The game frame the present finished: the vendor's books.
    void frame_done(std::int64_t frame);
    // The vendor's picture in between, from the frame's upscaler run.
    bool generate(const GeneratorCall& call);
    // The frame went out without an upscaler run: the game is told its own render size.
    void publish_unscaled() const { settings_.exports.publish(0, 0); }

    // The draw code's watch for the whole run: the scene watch once the upscaler has started,
    // which the panel may do after the draw code was made.
    DrawWatch& draw_watch() { return watch_; }
    SceneWatch* scene_watch() { return scene_watch_ ? &*scene_watch_ : nullptr; }
    // The frame's scene with its highlights, before the game's tone map: what the upscaler ran on,
    // or else the tone map's widest target.
    nvn_texture* hdr_scene(std::int64_t frame) const {
        nvn_texture* ran_on = scene_watch_ ? scene_watch_->scene(frame) : nullptr;
        return ran_on ? ran_on : tone_map_.target(frame);
    }
    // The game finalized the texture: nothing here names it any more.
    void forget(const nvn_texture& texture) {
        tone_map_.forget(texture);
        if (scene_watch_)
            scene_watch_->forget(texture);
    }
    const SceneWatch* scene_watch() const { return scene_watch_ ? &*scene_watch_ : nullptr; }
    MotionPass* motion_pass() { return motion_pass_ ? &*motion_pass_ : nullptr; }
    const MotionPass* motion_pass() const { return motion_pass_ ? &*motion_pass_ : nullptr; }

private:
    void start_fsr();
    void start_vendors(UpscalerFamily family, const VendorDevice& vendor_device);
    // The upscaler of a family in FSR 3.1's place, or none for FSR 3.1 itself. Each vendor is made
    // once for the run and kept when another family runs: one that turned itself off stays off,
    // having said why once, and DLSS frame generation keeps the NGX it shares with DLSS.
    void open_upscaler_vendor(UpscalerFamily family, const VendorDevice& vendor_device);
    WindowPicture window_picture() const;

    class Forward final : public DrawWatch {
    public:
        Forward(std::optional<SceneWatch>& watch, ToneMapTarget& tone_map)
            : watch_(watch), tone_map_(tone_map) {}
        bool before_draw(const DrawState& state, bool counts_known) override {
            tone_map_.before_draw(state, nvn_frame_number());
            return watch_ && watch_->before_draw(state, counts_known);
        }
        Image* sampled_instead(const nvn_texture& texture, const DrawState& state,
                               StageKind stage) override {
            return watch_ ? watch_->sampled_instead(texture, state, stage) : nullptr;
        }
        bool prepared(const PreparedDraw& draw) override {
            return watch_ && watch_->prepared(draw);
        }
        bool recorded(const RecordedDraw& draw) override {
            return watch_ && watch_->recorded(draw);
        }

    private:
        std::optional<SceneWatch>& watch_;
        ToneMapTarget& tone_map_;
    };

    UpscalerControlSettings settings_;
    int mode_;                                   // the running mode, as the panel set it
    std::optional<std::string> device_refusal_;  // why the device cannot run FSR 3.1
    std::optional<UpscalerParts> parts_;         // from the start
    std::function<Image*()> generated_picture_, hudless_;
    std::optional<Result<FsrPassTexts>> fsr_texts_;  // asked for while an upscaler mode is on
    // Destroyed from the bottom up: NGX and AMD's loader last, as the generators and the
    // upscaler use them.
    std::optional<AmdRuntime> amd_;
    std::optional<DlssUpscaler> ngx_;   // DLSS, and NGX for DLSS frame generation
    std::optional<Fsr4Upscaler> fsr4_;  // FSR 4, once its family ran
    VendorUpscaler* vendor_ = nullptr;  // FSR 4 or DLSS in FSR 3.1's place
    std::optional<DlssFrameGeneration> dlss_generation_;
    std::optional<FrameGeneration> amd_generation_;
    std::optional<FsrUpscaler> fsr_;
    std::optional<MotionPass> motion_pass_;  // object motion vectors, while they are possible
    std::optional<SceneWatch> scene_watch_;
    ToneMapTarget tone_map_{settings_.classify};
    Forward watch_{scene_watch_, tone_map_};
};

}  // namespace ks::gfx::vk
