// The FSR 3.1 run as tables: its 25 images with their formats and sizes, the numbers by which the
// passes name what they bind, and the nine compute passes with their bindings.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

enum class SizeClass : std::uint8_t {
    render,          // the scene image's size
    half_render,     // each side halved, rounded down
    output,          // the FSR output size
    one,             // 1 x 1
    lanczos,         // 128 x 1
    natural_output,  // the natural output size, or 1 x 1 when it is the FSR output size
};

struct FsrImageRow {
    VkFormat format;  // VK_FORMAT_UNDEFINED: the output format
    SizeClass size;
    bool mip_chain;
};

inline constexpr int fsr_image_count = 25;

// Resource numbers 0 to 24 are the images; these are the numbers of the ones the host names.
namespace fsr_image {
inline constexpr int accumulation = 0;  // and 1: one per frame parity
inline constexpr int luma = 2;          // and 3
inline constexpr int farthest_depth = 4;
inline constexpr int shading_change = 5;
inline constexpr int new_locks = 6;
inline constexpr int upscaled_colour = 7;  // and 8
inline constexpr int luma_pyramid = 9;     // its levels 0 to 5 are resources 35 to 40
inline constexpr int farthest_depth_mip1 = 10;
inline constexpr int luma_history = 11;     // and 12
inline constexpr int pyramid_counter = 13;  // R32_UINT, cleared to 0 every run
inline constexpr int dilated_reactive = 14;
inline constexpr int lanczos = 15;
inline constexpr int masks = 16;  // reactive and transparency masks, always 0
inline constexpr int frame_info = 17;
inline constexpr int dilated_depth = 18;
inline constexpr int dilated_motion = 19;
inline constexpr int previous_depth = 20;  // R32_UINT, cleared to the bits of 1.0 every run
inline constexpr int motion_vectors = 21;
inline constexpr int output = 22;
inline constexpr int sharpened = 23;
inline constexpr int natural = 24;
}  // namespace fsr_image

inline constexpr std::array<FsrImageRow, fsr_image_count> fsr_images{{
    {VK_FORMAT_R8_UNORM, SizeClass::render, false},
    {VK_FORMAT_R8_UNORM, SizeClass::render, false},
    {VK_FORMAT_R16_SFLOAT, SizeClass::render, false},
    {VK_FORMAT_R16_SFLOAT, SizeClass::render, false},
    {VK_FORMAT_R16_SFLOAT, SizeClass::render, false},
    {VK_FORMAT_R8_UNORM, SizeClass::half_render, false},
    {VK_FORMAT_R8_UNORM, SizeClass::output, false},
    {VK_FORMAT_R16G16B16A16_SFLOAT, SizeClass::output, false},
    {VK_FORMAT_R16G16B16A16_SFLOAT, SizeClass::output, false},
    {VK_FORMAT_R16G16_SFLOAT, SizeClass::half_render, true},
    {VK_FORMAT_R16_SFLOAT, SizeClass::half_render, false},
    {VK_FORMAT_R16G16B16A16_SFLOAT, SizeClass::render, false},
    {VK_FORMAT_R16G16B16A16_SFLOAT, SizeClass::render, false},
    {VK_FORMAT_R32_UINT, SizeClass::one, false},
    {VK_FORMAT_R8G8B8A8_UNORM, SizeClass::render, false},
    {VK_FORMAT_R16_SNORM, SizeClass::lanczos, false},
    {VK_FORMAT_R8_UNORM, SizeClass::one, false},
    {VK_FORMAT_R32G32B32A32_SFLOAT, SizeClass::one, false},
    {VK_FORMAT_R32_SFLOAT, SizeClass::render, false},
    {VK_FORMAT_R16G16_SFLOAT, SizeClass::render, false},
    {VK_FORMAT_R32_UINT, SizeClass::render, false},
    {VK_FORMAT_R16G16_SFLOAT, SizeClass::render, false},
    {VK_FORMAT_UNDEFINED, SizeClass::output, false},
    {VK_FORMAT_UNDEFINED, SizeClass::output, false},
    {VK_FORMAT_UNDEFINED, SizeClass::natural_output, false},
}};

// Resource numbers above the images.
namespace fsr_resource {
inline constexpr int scene_colour = 25;
inline constexpr int scene_depth = 26;
inline constexpr int accumulation_now = 27, accumulation_other = 28;
inline constexpr int upscaled_now = 29, upscaled_other = 30;
inline constexpr int history_now = 31, history_other = 32;
inline constexpr int luma_now = 33, luma_other = 34;
inline constexpr int pyramid_level0 = 35;  // to 40: levels 0 to 5 of the luma pyramid
inline constexpr int pyramid_levels = 6;
inline constexpr int fsr_constants = 41;
inline constexpr int pyramid_constants = 42;
inline constexpr int camera_constants = 43;
inline constexpr int sharpen_constants = 44;
inline constexpr int count = 45;
}  // namespace fsr_resource

enum class BindingKind : std::uint8_t { sampled, storage, uniform };

struct PassBinding {
    std::uint32_t binding;
    BindingKind kind;
    std::uint8_t resource;
};

struct FsrPassRow {
    const char* file;   // the SDK's pass file; null for the host's own passes
    const char* label;  // what a compile message names
    std::span<const PassBinding> bindings;
};

inline constexpr int fsr_pass_count = 9;
inline constexpr int camera_pass = 0, accumulate_pass = 7, sharpen_pass = 8;
// Passes 1 to 8 also bind the nearest and the linear sampler, as the SDK's shaders declare them.
inline constexpr std::uint32_t nearest_sampler_binding = 1000, linear_sampler_binding = 1001;

extern const std::array<FsrPassRow, fsr_pass_count> fsr_passes;

// The sizes of one run.
struct FsrSizes {
    VkExtent2D render{};
    VkExtent2D output{};   // the FSR output size
    VkExtent2D natural{};  // the natural output size

    bool operator==(const FsrSizes& other) const;
};

VkExtent2D fsr_image_extent(int image, const FsrSizes& sizes);
std::uint32_t fsr_image_levels(int image, const FsrSizes& sizes);
VkFormat fsr_image_format(int image, VkFormat output_format);

// The image a resource number stands for in a run of the given parity (-1 for the scene images and
// the constants); `level` is the mip level it binds.
struct ResourceImage {
    int image = -1;
    std::uint32_t level = 0;
    bool whole = true;  // every level, else just `level`
};
ResourceImage fsr_resource_image(int resource, int parity);

}  // namespace ks::gfx::vk
