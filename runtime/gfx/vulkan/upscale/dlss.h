// DLSS, NVIDIA's upscaler, in the place of FSR 3.1's passes 1 to 7 on the same inputs and output.
// NGX comes with NVIDIA's driver and DLSS in the player's copy of its library beside the launcher;
// started at the first frame in a DLSS mode. Any failure turns DLSS off for the process, and
// FSR 3.1 takes its place in the same frame.
//
// Render thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "gfx/vulkan/upscale/ngx_api.h"
#include "gfx/vulkan/upscale/retired_contexts.h"
#include "gfx/vulkan/upscale/upscaler.h"
#include "gfx/vulkan/upscale/vendor_library.h"
#include "platform/driver_folders.h"

namespace ks::gfx::vk {

// The file and entry-point names NGX is reached by.
struct NgxNames {
    const char* dlss = "nvngx_dlss.dll";
    std::vector<const char*> runtimes = {"_nvngx.dll", "nvngx.dll"};
    const char* init_ext = "NVSDK_NGX_VULKAN_Init_ProjectID_Ext";
    const char* init = "NVSDK_NGX_VULKAN_Init_ProjectID";
    const char* shutdown = "NVSDK_NGX_VULKAN_Shutdown1";
    const char* capabilities = "NVSDK_NGX_VULKAN_GetCapabilityParameters";
    const char* allocate = "NVSDK_NGX_VULKAN_AllocateParameters";
    const char* destroy = "NVSDK_NGX_VULKAN_DestroyParameters";
    const char* create = "NVSDK_NGX_VULKAN_CreateFeature1";
    const char* release = "NVSDK_NGX_VULKAN_ReleaseFeature";
    const char* evaluate = "NVSDK_NGX_VULKAN_EvaluateFeature";
    const char* set_pointer = "NVSDK_NGX_Parameter_SetVoidPointer";
    const char* set_int = "NVSDK_NGX_Parameter_SetI";
    const char* set_uint = "NVSDK_NGX_Parameter_SetUI";
    const char* set_float = "NVSDK_NGX_Parameter_SetF";
    const char* get_int = "NVSDK_NGX_Parameter_GetI";
    const char* generator = "nvngx_dlssg.dll";  // frame generation, beside the DLSS library
};

struct NgxCalls {
    ngx::InitExt init_ext = nullptr;
    ngx::Init init = nullptr;
    ngx::Shutdown shutdown = nullptr;
    ngx::GetParameters capabilities = nullptr;
    ngx::GetParameters allocate = nullptr;
    ngx::DestroyParameters destroy = nullptr;
    ngx::CreateFeature create = nullptr;
    ngx::ReleaseFeature release = nullptr;
    ngx::EvaluateFeature evaluate = nullptr;
    ngx::SetPointer set_pointer = nullptr;
    ngx::SetInt set_int = nullptr;
    ngx::SetUint set_uint = nullptr;
    ngx::SetFloat set_float = nullptr;
    ngx::GetInt get_int = nullptr;
};

// NGX's record of an image, one level and one layer of it.
ngx::ImageResource ngx_image(const VendorImage& image, bool read_write);

struct DlssSettings {
    int jitter_sign = 0;       // KS_DLSS_JSIGN: bit 0 negates x, bit 1 y
    bool motion_sign = false;  // KS_DLSS_MVSIGN

    static DlssSettings from_environment();
};

class DlssUpscaler final : public VendorUpscaler {
public:
    // `runtime_folders`: where the driver's runtime is looked for, in order. None: by name in the
    // system's folder alone, then in the folder that `driver_folder` tells, which is the one that
    // the display driver names in the system's settings.
    DlssUpscaler(VendorDevice device, DlssSettings settings, NgxNames names = {},
                 std::vector<Path> dlss_folders = vendor_folders(),
                 std::vector<Path> runtime_folders = {},
                 std::function<std::optional<Path>()> driver_folder = platform::ngx_runtime_folder);
    ~DlssUpscaler() override;

    std::string_view name() const override { return "DLSS"; }
    bool evaluate(const UpscaleFrame& frame) override;
    void frame_done(std::int64_t game_frame) override { retired_.frame_done(game_frame); }

    // True when NGX is ready for DLSS; else it has said why and DLSS is off. Frame generation
    // starts NGX through here too.
    bool start();
    int state() const { return state_; }
    // NGX's entry points and the names they were taken by, once started.
    const NgxCalls& calls() const { return calls_; }
    const NgxNames& names() const { return names_; }
    // The folder of the DLSS library, once found.
    const std::optional<Path>& folder() const { return dlss_.folder(); }
    std::int64_t features_made() const { return features_made_; }
    std::int64_t frames() const { return frames_; }
    int retired() const { return retired_.held(); }

private:
    struct Feature {
        ngx::Handle* handle = nullptr;
        VkExtent2D max_render{}, output{};
        int mode = 0;
        VkFormat format = VK_FORMAT_UNDEFINED;
    };

    void plain_off(const std::string& reason);
    void off(const std::string& reason, ngx::Result result);
    std::optional<std::string> load_runtime();
    bool make_feature(const UpscaleFrame& frame);
    void set_image(const char* name, const VendorImage& image, bool read_write,
                   ngx::ImageResource& record);

    VendorDevice device_;
    DlssSettings settings_;
    NgxNames names_;
    LibraryFinder dlss_;
    std::vector<Path> runtime_folders_;
    std::function<std::optional<Path>()> driver_folder_;
    std::optional<platform::Library> runtime_;
    NgxCalls calls_;
    int state_ = 0;
    bool started_ = false;  // NGX runs and is shut down with the upscaler
    ngx::Parameters* parameters_ = nullptr;
    std::wstring dlss_folder_;
    Feature feature_;
    std::int64_t features_made_ = 0;
    std::int64_t frames_ = 0;
    RetiredContexts<ngx::Handle*> retired_;
};

}  // namespace ks::gfx::vk
