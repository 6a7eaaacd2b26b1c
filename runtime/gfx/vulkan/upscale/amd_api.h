// AMD's FidelityFX interface as the host calls it: five entry points that take chains of
// descriptors, each headed by its type and the next in the chain. Only the entry points, the
// descriptor types and values and the fields named here are fixed; the layouts below are what we
// assume of AMD's published interface, unverified without AMD's headers (docs/vendor-upscalers.md).
#pragma once

#include <cstdint>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk::amd {

struct Header {
    std::uint64_t type;
    Header* next;
};

namespace type {
inline constexpr std::uint64_t configure_messages = 7;
inline constexpr std::uint64_t query_versions = 4;
inline constexpr std::uint64_t override_version = 5;
inline constexpr std::uint64_t query_provider_version = 6;
inline constexpr std::uint64_t backend_vulkan = 0x1000003;
inline constexpr std::uint64_t create_upscale = 0x10000;
inline constexpr std::uint64_t dispatch_upscale = 0x10001;
inline constexpr std::uint64_t upscale_version = 0x1000b;
inline constexpr std::uint64_t create_frame_generation = 0x20001;
inline constexpr std::uint64_t configure_frame_generation = 0x20002;
inline constexpr std::uint64_t dispatch_frame_generation = 0x20003;
inline constexpr std::uint64_t prepare_frame_generation = 0x2000c;
inline constexpr std::uint64_t frame_generation_version = 0x2000e;
}  // namespace type

inline constexpr std::uint32_t upscale_api_version = 0x1001002;
inline constexpr std::uint32_t frame_generation_api_version = 0x1000002;
inline constexpr std::uint32_t frame_generation_effect = 0x20000;

using Context = void*;
// type 1 is a warning, anything else an error
using MessageCallback = void (*)(std::uint32_t type, const wchar_t* message);

using Create = std::uint32_t (*)(Context* context, Header* chain, const void* allocators);
using Destroy = std::uint32_t (*)(Context* context, const void* allocators);
using Query = std::uint32_t (*)(Context* context, Header* chain);
using Configure = std::uint32_t (*)(Context* context, const Header* chain);
using Dispatch = std::uint32_t (*)(Context* context, const Header* chain);

inline constexpr std::uint32_t ok = 0;

struct Size {
    std::uint32_t width, height;
};

// The 48-byte resource record.
struct Resource {
    void* resource;      // the VkImage
    std::uint32_t type;  // 2: a 2D texture
    std::uint32_t format;
    std::uint32_t width, height, depth, mips, flags, usage;
    std::uint32_t state;  // 2 unordered access, 4 compute read
    std::uint32_t padding;
};
static_assert(sizeof(Resource) == 48);

namespace usage {
inline constexpr std::uint32_t unordered_access = 2;
inline constexpr std::uint32_t depth_target = 4;
inline constexpr std::uint32_t depth_stencil_target = 36;
}  // namespace usage
namespace state {
inline constexpr std::uint32_t unordered_access = 2;
inline constexpr std::uint32_t compute_read = 4;
}  // namespace state

struct BackendVulkan {
    Header header{type::backend_vulkan, nullptr};
    VkDevice device;
    VkPhysicalDevice gpu;
    PFN_vkGetDeviceProcAddr get_device_proc;
};

struct Version {
    Header header;
    std::uint64_t version;
};

struct OverrideVersion {
    Header header{type::override_version, nullptr};
    std::uint64_t id;
};

struct QueryVersions {
    Header header{type::query_versions, nullptr};
    std::uint64_t create_type;
    const void* device;  // a {device, gpu, vkGetDeviceProcAddr} record
    std::uint64_t* count;
    std::uint64_t* ids;  // room for *count, or null for the count alone
    const char** names;
};

struct CreateUpscale {
    Header header{type::create_upscale, nullptr};
    std::uint32_t flags;
    Size max_render;
    Size max_upscale;
    MessageCallback message;
};
inline constexpr std::uint32_t upscale_flags = 0x60;  // plus 1 for HDR colour

struct DispatchUpscale {
    Header header{type::dispatch_upscale, nullptr};
    VkCommandBuffer cmd;
    Resource colour, depth, motion, exposure, reactive, transparency, output;
    float jitter[2];        // pixels
    float motion_scale[2];  // the vectors are in UV units: the render size
    Size render, upscale;
    bool sharpen;
    float sharpness;
    float frame_ms;
    float pre_exposure;
    bool reset;
    float near, far, vertical_fov, view_space_to_meters;
    std::uint32_t flags;
};

struct ConfigureMessages {
    Header header{type::configure_messages, nullptr};
    std::uint64_t effect;
    MessageCallback message;
    std::uint32_t level;
};

struct QueryProviderVersion {
    Header header{type::query_provider_version, nullptr};
    std::uint64_t id;
    const char* name;
};

struct CreateFrameGeneration {
    Header header{type::create_frame_generation, nullptr};
    std::uint32_t flags;
    Size display;
    Size max_render;
    std::uint32_t back_buffer_format;
};

struct ConfigureFrameGeneration {
    Header header{type::configure_frame_generation, nullptr};
    void* swapchain;
    void* present_callback;
    void* present_context;
    void* generation_callback;
    void* generation_context;
    bool enabled;
    bool hudless_given;
    Resource hudless;
    std::uint32_t rect[4];  // x, y, width, height
    std::uint64_t frame_id;
};

struct PrepareFrameGeneration {
    Header header{type::prepare_frame_generation, nullptr};
    std::uint64_t frame_id;
    VkCommandBuffer cmd;
    Size render;
    float jitter[2];
    float motion_scale[2];
    float frame_ms;
    bool reset;
    float near, far, vertical_fov, view_space_to_meters;
    Resource depth, motion;
    float position[3], up[3], right[3], forward[3];
};

// The making of the picture in between, from the window picture.
struct DispatchFrameGeneration {
    Header header{type::dispatch_frame_generation, nullptr};
    VkCommandBuffer cmd;
    Resource present_colour;
    Resource outputs[4];
    std::uint32_t generated_count;
    bool reset;
    std::uint32_t transfer_function;
    float min_luminance, max_luminance;
    std::uint32_t rect[4];  // x, y, width, height
    std::uint64_t frame_id;
};

}  // namespace ks::gfx::vk::amd
