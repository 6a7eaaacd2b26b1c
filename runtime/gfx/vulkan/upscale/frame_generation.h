// FSR frame generation through AMD's loader: its context is made for the window picture, and in
// every upscaler run it is configured and records its preparation with the scene's depth, motion
// vectors and camera; the present path then has AMD make the picture in between from the window
// picture (`generate`). Any failure turns frame generation off for the process.
//
// Render thread only.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "gfx/vulkan/upscale/amd_runtime.h"
#include "gfx/vulkan/upscale/constants.h"
#include "gfx/vulkan/upscale/vendor_device.h"

namespace ks::gfx::vk {

// What one upscaler run hands frame generation.
struct GenerationInputs {
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    std::optional<VkExtent2D> picture;  // the window picture, once the present path has told it
    VkFormat picture_format = VK_FORMAT_UNDEFINED;
    std::optional<VendorImage> hudless;  // the picture without the head-up display
    bool hud_allowed = true;             // KS_FG_HUD, else the options' frame_generation_hud
    VkExtent2D render{};
    float jitter_px[2]{};
    float frame_ms = 0;
    bool reset = false;
    float near = 0.1f, far = 5000.0f, vertical_fov = 0;
    VendorImage depth, motion;
    std::array<float, 3> position{}, up{}, right{}, forward{};
    std::int64_t game_frame = 0;
};

// What the present path hands AMD to make the picture in between: the window picture and the
// picture without the head-up display in the shader-read layout, the picture made in the general
// layout.
struct GeneratorInputs {
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VendorImage window, picture;
    bool reset = false;
    std::int64_t upscaler_frame = -1;  // the frame of the upscaler run behind the window picture
};

class FrameGeneration {
public:
    FrameGeneration(AmdRuntime& runtime, VendorDevice device);
    ~FrameGeneration();

    // Records AMD's preparation; false when frame generation is off (it has said why).
    bool prepare(const GenerationInputs& frame);
    // Whether a context is ready for this window picture and prepared with the motion vectors of
    // the upscaler run of `upscaler_frame`; else the present path makes no picture, silently.
    bool ready_for(const VendorImage& window, std::int64_t upscaler_frame) const;
    // Records AMD's making of the picture in between; false gives none (a failure has turned
    // frame generation off and said why).
    bool generate(const GeneratorInputs& inputs);
    // Used by the present path for its own failures too.
    void turn_off(const std::string& reason, std::uint32_t result = 0);

    int state() const { return state_; }
    std::int64_t prepared_frame() const { return prepared_frame_; }
    std::uint64_t frame_id() const { return frame_id_; }

private:
    bool make_context(const GenerationInputs& frame);

    AmdRuntime& runtime_;
    VendorDevice device_;
    int state_ = 0;
    amd::Context context_ = nullptr;
    VkExtent2D picture_{};
    VkFormat format_ = VK_FORMAT_UNDEFINED;
    amd::Size max_render_{};
    std::uint64_t frame_id_ = 0;
    std::int64_t prepared_frame_ = -1;
};

}  // namespace ks::gfx::vk
