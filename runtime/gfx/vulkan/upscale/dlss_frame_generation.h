// DLSS frame generation through NGX: the present path's generator of the picture in between in
// the dlss mode. NGX is started through the DLSS upscaler (whatever the upscaler mode); the
// generator's own library must lie beside the DLSS library. Its feature is made for the window
// picture and evaluated once a frame on the frame's depth, motion vectors and camera. Any failure
// turns DLSS frame generation off for the process, said once.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gfx/vulkan/upscale/dlss.h"
#include "gfx/vulkan/upscale/upscaler.h"
#include "gfx/vulkan/upscale/vendor_device.h"

namespace ks::gfx::vk {

// One picture in between: the window picture, its copy without the head-up display, the
// picture made, and the upscaler run's depth, motion vectors and camera.
struct DlssGenerationInputs {
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VendorImage window, hudless, picture;
    bool hud_allowed = true;  // KS_FG_HUD, else the options' frame_generation_hud
    VendorImage depth, motion;
    VkExtent2D render{};
    bool reset = false;
    float jitter_px[2]{};
    float near = 0.1f, far = 5000.0f, vertical_fov = 0;
    std::array<float, 16> view_to_clip{};  // rows
};

class DlssFrameGeneration {
public:
    // `ngx` must outlive this.
    DlssFrameGeneration(DlssUpscaler& ngx, VendorDevice device);
    ~DlssFrameGeneration();

    // Records NGX's making of the picture in between; false gives none.
    bool generate(const DlssGenerationInputs& inputs);

    // 0 not tried, 1 ready, -1 off.
    int state() const { return state_; }
    std::int64_t features_made() const { return features_made_; }

private:
    bool start();
    bool make_feature(const DlssGenerationInputs& inputs);
    void turn_off(const std::string& reason, ngx::Result result = 0);

    DlssUpscaler& ngx_;
    VendorDevice device_;
    int state_ = 0;
    ngx::Parameters* parameters_ = nullptr;
    ngx::Handle* feature_ = nullptr;
    VkExtent2D made_for_{};
    VkFormat made_format_ = VK_FORMAT_UNDEFINED;
    std::int64_t features_made_ = 0;
};

}  // namespace ks::gfx::vk
