// The FSR 3.1 run: the scene, drawn at the scene scale, becomes a picture at the picture scale
// just before the game's tone map reads it. Nine compute passes: the host's camera motion vectors,
// the seven passes of the FidelityFX upscaler (or a vendor's evaluation in their place) and the
// host's sharpening, then the copies to the natural size and back into the scene texture.
//
// Render thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gfx/vulkan/diagnostics/device_fault.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/images/image.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/stages/shader_compiler.h"
#include "gfx/vulkan/upscale/camera.h"
#include "gfx/vulkan/upscale/constant_ring.h"
#include "gfx/vulkan/upscale/constants.h"
#include "gfx/vulkan/upscale/frame_generation.h"
#include "gfx/vulkan/upscale/fsr_passes.h"
#include "gfx/vulkan/upscale/fsr_tables.h"
#include "gfx/vulkan/upscale/game_exports.h"
#include "gfx/vulkan/upscale/output_size.h"
#include "gfx/vulkan/upscale/upscaler.h"

namespace ks::gfx::vk {

struct FsrSettings {
    int fixed_output = 1;       // KS_FSR_FIXOUT
    bool object_motion = true;  // KS_FSR_MV
    float sharpness = 0;        // the options' sharpness, 0 to 1
    int mode = 1;               // the options' upscaler mode
    // KS_FSR_MVDUMP: the game frame whose motion vectors are written to files in KS_SHOT_DIR.
    std::optional<std::int64_t> motion_dump_frame;
    Path dump_folder = ".";

    static FsrSettings from_environment(int mode, float sharpness);
};

// The window picture as the present path last told it, for frame generation's preparation.
struct WindowPicture {
    std::optional<VkExtent2D> size;  // none before the first present
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::optional<VendorImage> hudless;  // the picture without the head-up display
    bool hud_allowed = true;             // KS_FG_HUD, else the options' frame_generation_hud
};

// The camera of the last run, as the generators of the present path ask for it.
struct RunCamera {
    float near = 0.1f, far = 5000.0f, vertical_fov = 0;
    float jitter_px[2]{};
    std::array<float, 16> view_to_clip{};  // the projection, rows
};

enum class FsrDrawKind : std::uint8_t { tone_map = 1, bloom_downsample = 2 };

// What one run takes.
struct FsrScene {
    Image& colour;
    Image& depth;
    // The scene texture's size at the picture scale when its image is made at a scale.
    std::optional<VkExtent2D> scaled_size;
    float picture_scale = 1;
    CameraBlock camera;
    std::int64_t game_frame = 0;
    double seconds = 0;
    FsrDrawKind kind = FsrDrawKind::tone_map;
    // The game's window origin: its picture's first row is the top (else the bottom, and up is
    // +y in both the picture and clip space).
    bool upper_left = false;
};

// What the renderer gives every run: its pipeline cache, for the passes' pipelines; the pass-timing
// mark placed before the run; and, with KS_VK_CHECKPOINTS, the ring the markers around each pass
// go to, so that a lost device names the pass.
struct FsrHooks {
    VkPipelineCache cache = VK_NULL_HANDLE;
    std::function<void()> pass_mark;
    CheckpointRing* checkpoints = nullptr;
};

struct FsrCounters {
    std::int64_t runs = 0;
    std::int64_t resets = 0;
    std::int64_t vendor_frames = 0;
    std::int64_t resources_made = 0;
    std::int64_t tone_maps_without = 0;  // tone maps of frames without a run, given a blit
};

// Why the device cannot run the passes (push descriptors, storage writes without a format, the
// images' storage formats, atomics on R32_UINT), or nothing.
std::optional<std::string> fsr_device_refusal(const Device& device);
// The same from what the device has: `features` answers a format's optimal-tiling features.
std::optional<std::string> fsr_refusal(
    bool push_descriptors, bool write_without_format,
    const std::function<VkFormatFeatureFlags(VkFormat)>& features);

class FsrUpscaler {
public:
    FsrUpscaler(const Device& device, Allocator& allocator, CommandStream& stream,
                const ShaderCompiler& compiler, FsrPassSource passes, FsrSettings settings,
                UpscalerExports exports);
    ~FsrUpscaler();

    FsrUpscaler(const FsrUpscaler&) = delete;
    FsrUpscaler& operator=(const FsrUpscaler&) = delete;

    // Records the run on the frame being recorded. Nothing when the images differ in size or when
    // FSR is off: the first time it turns off it says why, once, and calls `on_off`.
    void run(const FsrScene& scene);

    // 0 untried, 1 ready, -1 off for the process.
    int state() const { return state_; }
    // The picture of the last run: image 22, 23 or 24, and its size.
    Image* result() const { return result_ >= 0 ? images_[result_].get() : nullptr; }
    int result_number() const { return result_; }
    Image* image(int number) const { return images_[number].get(); }
    const FsrSizes& sizes() const { return sizes_; }
    VkFormat output_format() const { return output_format_; }
    std::int64_t run_frame() const { return run_frame_; }
    // Whether the last run dropped the history; its camera; the scene depth it read.
    bool run_reset() const { return run_reset_; }
    const RunCamera& run_camera() const { return run_camera_; }
    Image* scene_depth() const { return scene_depth_; }
    const FsrConstants& constants() const { return constants_; }
    const FsrCounters& counters() const { return counters_; }

    // Called when FSR turns itself off, so the scene goes back to the picture scale.
    void on_off(std::function<void()> callback) { on_off_ = std::move(callback); }
    // Another quality of the same family, from the next run on.
    void set_mode(int mode) { settings_.mode = mode; }
    // The options' sharpness, 0 to 1, from the next run on (0: no sharpening pass).
    void set_sharpness(float sharpness) { settings_.sharpness = sharpness; }
    // Before the first run.
    void use_hooks(FsrHooks hooks) { hooks_ = std::move(hooks); }
    // Draws the object motion vectors into image 21 (unless the history was reset) with the
    // scene's depth; the number of velocity draws.
    using ObjectMotionPass =
        std::function<int(VkCommandBuffer, Image& motion, Image& depth, std::int64_t game_frame)>;
    void on_object_motion(ObjectMotionPass pass) { object_motion_ = std::move(pass); }
    // The vendor that takes the place of passes 1 to 7, or none.
    void use_vendor(VendorUpscaler* vendor) { vendor_ = vendor; }
    // FSR frame generation, prepared in every run after the object motion and before the
    // upscale, once `window` tells the window picture.
    void use_frame_generation(FrameGeneration* generation, std::function<WindowPicture()> window) {
        generation_ = generation;
        window_ = std::move(window);
    }

    // A tone map in a frame without a run (no scene pass, no camera) reads the last run's scene at
    // the render size while its target is at the picture scale: the scene is blitted with linear
    // filtering into the image of the runs' output size (24 when the natural size differs from the
    // FSR output size, else 22), outside the pass, and counted. The image to sample in its place;
    // null when no run made the images or the scene cannot be blitted so.
    Image* blit_scene(Image& scene);

    // While no upscaler runs: the images go and their sizes are forgotten.
    void retire_images();

private:
    bool prepare();
    void turn_off(const std::string& reason);
    void make_resources(VkCommandBuffer cmd, const FsrSizes& sizes, VkFormat scene_format);
    void dispatch(VkCommandBuffer cmd, int pass, std::uint32_t x, std::uint32_t y);
    void clear(VkCommandBuffer cmd, int image, float a, float b, std::uint32_t u = 0);
    void copy_results(VkCommandBuffer cmd, Image& scene);
    // The motion-vector image as it is now, into a host buffer.
    Buffer copy_motion(VkCommandBuffer cmd);
    void write_motion(const Buffer& vectors, std::int64_t frame, int after) const;
    VkImageView resource_view(int resource, BindingKind kind);
    void prepare_generation(VkCommandBuffer cmd, const FsrScene& scene, const CameraStep& camera,
                            const NearFar& planes);

    const Device& device_;
    Allocator& allocator_;
    CommandStream& stream_;
    const ShaderCompiler& compiler_;
    FsrPassSource passes_;
    FsrSettings settings_;
    UpscalerExports exports_;
    FsrHooks hooks_;

    int state_ = 0;
    std::array<VkSampler, 2> samplers_{};
    std::array<VkDescriptorSetLayout, fsr_pass_count> set_layouts_{};
    std::array<VkPipelineLayout, fsr_pass_count> layouts_{};
    std::array<VkPipeline, fsr_pass_count> pipelines_{};
    std::unique_ptr<ConstantRing> ring_;
    std::array<VkDeviceSize, fsr_resource::count> block_offsets_{};

    std::array<std::shared_ptr<Image>, fsr_image_count> images_;
    FsrSizes sizes_;
    VkFormat output_format_ = VK_FORMAT_UNDEFINED;
    VkFormat made_for_scene_ = VK_FORMAT_UNDEFINED;
    Image* scene_colour_ = nullptr;
    Image* scene_depth_ = nullptr;
    int parity_ = 0;
    int frame_counter_ = 0;
    int result_ = -1;

    FixedOutput fixed_output_;
    CameraHistory camera_;
    PreviousRun previous_;
    FsrConstants constants_{};
    std::int64_t run_frame_ = -1;
    bool run_reset_ = false;
    RunCamera run_camera_;
    FsrCounters counters_;
    VendorUpscaler* vendor_ = nullptr;
    FrameGeneration* generation_ = nullptr;
    std::function<WindowPicture()> window_;
    std::function<void()> on_off_;
    ObjectMotionPass object_motion_;
};

}  // namespace ks::gfx::vk
