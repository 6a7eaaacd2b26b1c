// AMD's FidelityFX loader, which the player copies beside the launcher with its upscaler and
// frame-generation modules: found by name, loaded once, its five entry points taken. Shared by
// FSR 4 and FSR frame generation. Also the description of an image as AMD's resource record and
// the once-each printing of AMD's messages.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "gfx/vulkan/upscale/amd_api.h"
#include "gfx/vulkan/upscale/upscaler.h"
#include "gfx/vulkan/upscale/vendor_library.h"

namespace ks::gfx::vk {

// The file and entry-point names the runtime is reached by.
struct AmdNames {
    const char* loader = "amd_fidelityfx_loader_vk.dll";
    const char* upscaler = "amd_fidelityfx_upscaler_vk.dll";
    const char* frame_generation = "amd_fidelityfx_framegeneration_vk.dll";
    const char* create = "ffxCreateContext";
    const char* destroy = "ffxDestroyContext";
    const char* query = "ffxQuery";
    const char* configure = "ffxConfigure";
    const char* dispatch = "ffxDispatch";
};

struct AmdCalls {
    amd::Create create = nullptr;
    amd::Destroy destroy = nullptr;
    amd::Query query = nullptr;
    amd::Configure configure = nullptr;
    amd::Dispatch dispatch = nullptr;
};

class AmdRuntime {
public:
    explicit AmdRuntime(AmdNames names = {}, std::vector<Path> folders = vendor_folders());

    // Nothing, or why the loader cannot serve. Loads once; later calls answer from what it kept.
    std::optional<std::string> load();
    // Whether the loader is found (its folder is then kept).
    bool find() { return finder_.find(); }
    // Whether `file` lies beside the loader.
    bool beside(const char* file) const;
    std::string folder_text() const;

    const AmdNames& names() const { return names_; }
    const AmdCalls& calls() const { return calls_; }

private:
    AmdNames names_;
    LibraryFinder finder_;
    std::optional<platform::Library> library_;
    AmdCalls calls_;
};

// Fills AMD's record for an image; nothing when AMD has no name for its format.
std::optional<amd::Resource> amd_resource(const VendorImage& image, std::uint32_t state,
                                          bool unordered_access);
// AMD's surface format of a Vulkan format, or 0.
std::uint32_t amd_surface_format(VkFormat format);

// Prints AMD's messages under `prefix`, the first 32 only: AMD's threads may call it.
class AmdMessages {
public:
    static constexpr int cap = 32;
    explicit AmdMessages(const char* prefix) : prefix_(prefix) {}
    void print(std::uint32_t type, const wchar_t* text);
    int seen() const { return seen_.load(); }

private:
    const char* prefix_;
    std::atomic<int> seen_ = 0;
};

// The callbacks AMD is given: plain functions, so each prints through one of these.
AmdMessages& upscale_messages();
AmdMessages& frame_generation_messages();
void upscale_message(std::uint32_t type, const wchar_t* text);
void frame_generation_message(std::uint32_t type, const wchar_t* text);

}  // namespace ks::gfx::vk
