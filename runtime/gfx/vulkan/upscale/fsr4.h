// FSR 4, AMD's upscaler, in the place of FSR 3.1's passes 1 to 7 on the same inputs and output.
// Started at the first frame in an FSR 4 mode: the GPU must be AMD's, the loader and its upscaler
// module must be beside the launcher, and AMD must offer a version 4 for this device. Any failure
// turns FSR 4 off for the process, and FSR 3.1 takes its place in the same frame.
//
// Render thread only.
#pragma once

#include <memory>
#include <string>

#include "gfx/vulkan/upscale/amd_runtime.h"
#include "gfx/vulkan/upscale/retired_contexts.h"
#include "gfx/vulkan/upscale/upscaler.h"
#include "gfx/vulkan/upscale/vendor_device.h"

namespace ks::gfx::vk {

class Fsr4Upscaler final : public VendorUpscaler {
public:
    Fsr4Upscaler(AmdRuntime& runtime, VendorDevice device);
    ~Fsr4Upscaler() override;

    std::string_view name() const override { return "FSR 4"; }
    bool evaluate(const UpscaleFrame& frame) override;
    void frame_done(std::int64_t game_frame) override { retired_.frame_done(game_frame); }

    // 0 untried, 1 ready, -1 off.
    int state() const { return state_; }
    // True when FSR 4 is ready; else it has said why and is off.
    bool start();

    const std::string& version() const { return version_name_; }
    std::int64_t contexts_made() const { return contexts_made_; }
    std::int64_t frames() const { return frames_; }
    int retired() const { return retired_.held(); }
    amd::Size max_render() const { return max_render_; }

private:
    // The context with the creation chain it was made with, which lives as long as it does.
    struct Context {
        amd::Context handle = nullptr;
        amd::CreateUpscale create;
        amd::Version version;
        amd::BackendVulkan backend;
        amd::OverrideVersion override_version;
    };

    void turn_off(const std::string& reason, std::uint32_t result = 0);
    bool make_context(const UpscaleFrame& frame, bool hdr);

    AmdRuntime& runtime_;
    VendorDevice device_;
    int state_ = 0;
    std::uint64_t version_id_ = 0;
    std::string version_name_;
    std::unique_ptr<Context> context_;
    amd::Size max_render_{}, max_upscale_{};
    bool hdr_ = false;
    std::int64_t contexts_made_ = 0;
    std::int64_t frames_ = 0;
    RetiredContexts<Context*> retired_;
};

}  // namespace ks::gfx::vk
