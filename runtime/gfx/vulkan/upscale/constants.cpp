/*
 * Computes the constant blocks of an upscaler run from the camera step, the render and output
 * sizes and the values carried over from the run before. The functions keep no state: the caller
 * supplies PreviousRun, and so decides what counts as the previous frame. Sizes of 0 are caught
 * wherever they would be a divisor.
 */
#include "gfx/vulkan/upscale/constants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace ks::gfx::vk {

int jitter_phase_count(VkExtent2D render, VkExtent2D output) {
    if (render.width == 0)
        return 1;
    // Only the widths count: 1280 to 2560 gives a ratio of 2 and 32 phases, a ratio of 1.5 gives
    // 18.
    const double ratio = double(output.width) / render.width;
    return int(std::trunc(8 * ratio * ratio + 0.5));
}

std::uint32_t pyramid_mip_count(VkExtent2D render) {
    const std::uint32_t half = std::max(render.width, render.height) / 2;
    if (half == 0)
        return 0;
    // For 1920 x 1080 half the longer side is 960, which needs 10 bits, so 10 mips.
    return std::min<std::uint32_t>(12, std::bit_width(half));
}

std::array<float, 4> device_to_view_depth(const DepthRange& range, VkExtent2D render) {
    // Negative for near < far: near 1 and far 101 give q = -1.01, and the first two terms are 1.01
    // and -1.01.
    const float q = range.far / (range.near - range.far);
    const float t = range.tan_half_vertical;
    const float aspect = render.height ? float(render.width) / float(render.height) : 1.0f;
    return {-q, q * range.near, aspect * t, t};
}

NearFar near_far_of(const std::array<float, 4>& d) {
    // Undoes device_to_view_depth(): 1.01 and -1.01 give near = 1, then far = -1.01 / -0.01 = 101.
    const float near = d[0] != 0 ? d[1] / -d[0] : 0.1f;
    const float far = 1 - d[0] != 0 ? near * -d[0] / (1 - d[0]) : 5000.0f;
    // Written as a negated test so that NaN also falls back to the defaults.
    if (!(0 < near && near < far))
        return {0.1f, 5000.0f};
    return {near, far};
}

FsrConstants fsr_constants(const CameraStep& camera, VkExtent2D render, VkExtent2D output,
                           const PreviousRun& previous, bool upper_left) {
    // Signed, as the block stores them, and so that the negated jitter and the ratios are not
    // formed from unsigned values.
    const auto w = std::int32_t(render.width), h = std::int32_t(render.height);
    const auto ow = std::int32_t(output.width), oh = std::int32_t(output.height);
    const std::array<float, 4> depth = device_to_view_depth(camera.depth, render);
    const float aspect = h ? float(w) / float(h) : 1.0f;
    // NDC spans 2 units across the picture, hence the factor 0.5 on the jitter: 0.0005 at width
    // 1920 is 0.48 pixels. The frame index restarts at 0 on a reset; PreviousRun starts it at -1,
    // so a first run gets 0 either way.
    FsrConstants c{
        .render_size = {w, h},
        .previous_render_size = {std::int32_t(previous.render.width),
                                 std::int32_t(previous.render.height)},
        .upscale_size = {ow, oh},
        .previous_upscale_size = {std::int32_t(previous.output.width),
                                  std::int32_t(previous.output.height)},
        .max_render_size = {w, h},
        .max_upscale_size = {ow, oh},
        .device_to_view_depth = {depth[0], depth[1], depth[2], depth[3]},
        // In the picture's rows: clip space's y points against them with the upper-left origin
        // and along them with the lower-left one.
        .jitter_offset = {camera.jitter.x * float(w) * 0.5f,
                          (upper_left ? -1.0f : 1.0f) * camera.jitter.y * float(h) * 0.5f},
        .previous_jitter_offset = {previous.jitter_px[0], previous.jitter_px[1]},
        .motion_vector_scale = {1, 1},
        .downscale_factor = {ow ? float(w) / float(ow) : 1.0f, oh ? float(h) / float(oh) : 1.0f},
        .motion_vector_jitter_cancellation = {0, 0},
        .tan_half_fov = aspect * camera.depth.tan_half_vertical,
        .jitter_phase_count = float(jitter_phase_count(render, output)),
        .delta_time = camera.delta_seconds,
        .pre_exposure_delta = 1,
        .view_space_to_meters = 1,
        .frame_index = camera.reset ? 0.0f : previous.frame_index + 1,
        .velocity_factor = 1,
        .reactiveness_scale = 1,
        .shading_change_scale = 1,
        .accumulation_added_per_frame = 1.0f / 3,
        .min_disocclusion_accumulation = -1.0f / 3,
    };
    return c;
}

PyramidConstants pyramid_constants(VkExtent2D render) {
    // One workgroup for each 64 x 64 tile, partial tiles included: 1920 x 1080 needs 30 x 17 =
    // 510.
    return {.mips = pyramid_mip_count(render),
            .workgroups = ((render.width + 63) / 64) * ((render.height + 63) / 64),
            .workgroup_offset = {0, 0},
            .render_size = {render.width, render.height}};
}

CameraMotionConstants camera_motion_constants(const CameraStep& camera, VkExtent2D render,
                                              bool upper_left) {
    CameraMotionConstants c{};
    // Transposes the row-ordered matrix: row 0, column 3 moves from index 3 to 12.
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            c.reprojection[4 * col + r] = float(camera.reprojection[4 * r + col]);
    c.render_width = float(render.width);
    c.render_height = float(render.height) * (upper_left ? 1 : -1);
    c.jitter_x = camera.jitter.x;
    c.jitter_y = camera.jitter.y;
    return c;
}

SharpenConstants sharpen_constants(float sharpness, VkExtent2D output) {
    // Sharpness 0, 0.5 and 1 give strengths 0.25, 0.5 and 1, so the lowest setting still has a
    // strength above 0.
    return {std::exp2(2 * std::clamp(sharpness, 0.0f, 1.0f) - 2), float(output.width),
            float(output.height), 0};
}

std::array<std::int16_t, 128> lanczos_table() {
    std::array<std::int16_t, 128> table{};
    for (int i = 0; i < 128; ++i) {
        const double x = 2.0 * i / 127;
        double value = 32767;
        // At x = 0 the quotient would be 0 / 0; its limit is 1, which is the full 32767 set above.
        // The values turn negative between x = 1 and 2, hence the signed type.
        if (x >= 1e-6) {
            const double px = std::numbers::pi * x;
            value = 32767 * (std::sin(px) / px) * (std::sin(px / 2) / (px / 2));
        }
        table[i] = std::int16_t(std::lround(value));  // halves away from zero
    }
    return table;
}

}  // namespace ks::gfx::vk
