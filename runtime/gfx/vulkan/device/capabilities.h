// What the renderer makes of a GPU: which extensions it enables, which feature structures it
// chains, and the capability flags that the drawing code reads. Pure functions of what the driver
// reports and of the switches, so that every GPU we have heard of can be a row of a test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/vulkan/device/features.h"
#include "gfx/vulkan/device/settings.h"

namespace ks::gfx::vk {

inline constexpr std::uint32_t vendor_amd = 0x1002;
inline constexpr std::uint32_t vendor_nvidia = 0x10de;
inline constexpr std::uint32_t vendor_qualcomm = 0x5143;

// Why the start cannot go on: the message and the exit code it ends with.
struct Refusal {
    int exit_code = 5;
    std::string message;
};

// What one physical device reports before it is chosen.
struct DriverFacts {
    VkPhysicalDeviceProperties properties{};
    VkDriverId driver_id{};
    std::string driver_name;
    std::string driver_info;
    VkShaderStageFlags subgroup_stages = 0;
    std::vector<std::string> extensions;
    bool extension_list_cut = false;  // the driver had more than we made room for

    bool offers(std::string_view extension) const;
};

// Intel's Windows driver below 101.5000 crashes in dynamic rendering and drops dynamic vertex
// input; the renderer avoids both there.
bool old_intel_driver(const DriverFacts& facts);

struct ExtensionPlan {
    std::vector<const char*> enable;  // in the order the table gives
    std::uint32_t chained = 0;        // Chained bits
    bool render_passes = false;       // VkRenderPass in place of dynamic rendering, so far
    bool pipeline_library = false;    // both pipeline-library extensions enabled
    int fsr4_extensions = 0;
    std::vector<std::string> lines;  // reports of the extension phase

    bool enables(std::string_view extension) const;
};

ExtensionPlan plan_extensions(const DriverFacts& facts, const DeviceSettings& settings);

struct Capabilities {
    bool vertex_input_dynamic = false;
    bool custom_border_colour = false;
    bool provoking_vertex_last = false;
    bool index_uint8 = false;
    bool list_restart = false;
    bool attribute_divisor = false;
    bool dynamic_state3 = false;
    bool depth_clip_dynamic = false;  // the depth mode of -1 to 1 as dynamic state
    bool pipeline_library_offered = false;
    bool shader_object_offered = false;
    bool pipeline_libraries = false;
    bool device_fault = false;
    bool checkpoints = false;
    bool memory_budget = false;
    bool push_descriptors = false;
    bool render_passes = false;
    bool dynamic_alpha_to_coverage = false;
    bool dlss_extensions = false;
    bool fsr4_extensions = false;
};

struct CapabilityVerdict {
    Capabilities caps;
    std::vector<std::string> lines;  // the reports after the feature query, in order
    std::optional<Refusal> refusal;  // a device the renderer cannot use at all
    bool lacks_bc = false;           // a missing feature: the host stops unless warned
    std::string features_line;       // the last report, once the missing feature let it go on
};

// `features` is the chain as the driver filled it for `plan`; deviceFaultVendorBinary is cleared
// in it, as the device is created without it.
CapabilityVerdict decide_capabilities(const DriverFacts& facts, const ExtensionPlan& plan,
                                      FeatureChain& features, const DeviceSettings& settings);

// The first entry point of extended dynamic state 3 that the drawing code records and the device
// did not give, while the capability is on (depth clamp's only where the device has depthClamp);
// null when none is lacking.
const char* lacking_dynamic_state3_call(const DeviceCalls& calls, bool dynamic_state3,
                                        bool depth_clamp);

}  // namespace ks::gfx::vk
