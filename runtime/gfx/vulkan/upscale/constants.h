// The constant blocks of one upscaler run, laid out as the passes read them, and the values that
// follow from the sizes: jitter phases, pyramid mips and the Lanczos table.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/vulkan/upscale/camera.h"

namespace ks::gfx::vk {

// The FSR 3.1.4 upscaler's constant block.
struct FsrConstants {
    std::int32_t render_size[2];
    std::int32_t previous_render_size[2];
    std::int32_t upscale_size[2];
    std::int32_t previous_upscale_size[2];
    std::int32_t max_render_size[2];
    std::int32_t max_upscale_size[2];
    float device_to_view_depth[4];
    float jitter_offset[2];  // pixels
    float previous_jitter_offset[2];
    float motion_vector_scale[2];
    float downscale_factor[2];
    float motion_vector_jitter_cancellation[2];
    float tan_half_fov;  // the horizontal half-angle
    float jitter_phase_count;
    float delta_time;  // seconds
    float pre_exposure_delta;
    float view_space_to_meters;
    float frame_index;
    float velocity_factor;
    float reactiveness_scale;
    float shading_change_scale;
    float accumulation_added_per_frame;
    float min_disocclusion_accumulation;
};
static_assert(sizeof(FsrConstants) == 148);

struct PyramidConstants {
    std::uint32_t mips;
    std::uint32_t workgroups;
    std::uint32_t workgroup_offset[2];
    std::uint32_t render_size[2];
};
static_assert(sizeof(PyramidConstants) == 24);

struct CameraMotionConstants {
    float reprojection[16];  // column-major
    // The render height is negative when the picture's first row is its bottom (the lower-left
    // window origin); the jitter is in NDC.
    float render_width, render_height, jitter_x, jitter_y;
};
static_assert(sizeof(CameraMotionConstants) == 80);

struct SharpenConstants {
    float strength, output_width, output_height, unused;
};
static_assert(sizeof(SharpenConstants) == 16);

// trunc(8 (output width / render width)^2 + 0.5).
int jitter_phase_count(VkExtent2D render, VkExtent2D output);

// min(12, floor(log2(floor(max side / 2))) + 1); 0 below 2.
std::uint32_t pyramid_mip_count(VkExtent2D render);

// (-Q, Q near, (W / H) t, t) with Q = far / (near - far) and t the tangent of half the vertical
// field of view.
std::array<float, 4> device_to_view_depth(const DepthRange& range, VkExtent2D render);

// The near and far planes computed back from the device-to-view terms, as the vendor upscalers
// take them; 0.1 and 5000 unless 0 < near < far.
struct NearFar {
    float near, far;
};
NearFar near_far_of(const std::array<float, 4>& device_to_view);

// What a run carries over from the one before.
struct PreviousRun {
    VkExtent2D render{}, output{};
    float jitter_px[2]{};
    float frame_index = -1;
};

// `upper_left`: the game's window origin, so that its picture's first row is the top. The jitter
// in pixels counts down the picture's rows, as the upscalers take it.
FsrConstants fsr_constants(const CameraStep& camera, VkExtent2D render, VkExtent2D output,
                           const PreviousRun& previous, bool upper_left);
PyramidConstants pyramid_constants(VkExtent2D render);
CameraMotionConstants camera_motion_constants(const CameraStep& camera, VkExtent2D render,
                                              bool upper_left);
// `sharpness` is the options' value, 0 to 1.
SharpenConstants sharpen_constants(float sharpness, VkExtent2D output);

// The Lanczos-2 table of the upscaler: 128 entries over x = 0 to 2, in 16-bit signed norm.
std::array<std::int16_t, 128> lanczos_table();

}  // namespace ks::gfx::vk
