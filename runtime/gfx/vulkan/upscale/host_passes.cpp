/*
 * Keeps two GLSL compute shaders as raw strings: one turns depth and a reprojection matrix into
 * motion per pixel, the other sharpens a source image into a target. Both run in 8 by 8 groups and
 * return early outside the size in their uniform block, so a dispatch rounded up to whole groups
 * writes nothing past the picture.
 */
#include "gfx/vulkan/upscale/host_passes.h"

namespace ks::gfx::vk {

// The jitter is taken off the position before the reprojection, and the NDC difference is halved
// into UV units: a shift of 0.2 in x is stored as 0.1. A negative height makes down -1, so row 0
// lies near y = -1 instead of +1.
const char* const camera_motion_source = R"(#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform texture2D depth_image;
layout(binding = 1) uniform writeonly image2D motion;
layout(binding = 2) uniform Camera {
    mat4 reprojection;
    // Render width, height (negative when the picture's first row is its bottom), jitter x, y
    // in NDC.
    vec4 size_jitter;
};
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    vec2 size = abs(size_jitter.xy);
    if (p.x >= int(size.x) || p.y >= int(size.y))
        return;
    float down = sign(size_jitter.y);  // clip space's y against the picture's rows
    vec2 uv = (vec2(p) + 0.5) / size;
    vec2 ndc = vec2(2.0 * uv.x - 1.0, down * (1.0 - 2.0 * uv.y)) - size_jitter.zw;
    float depth = texelFetch(depth_image, p, 0).r;
    vec4 q = reprojection * vec4(ndc, depth, 1.0);
    vec2 pn = q.xy / q.w;
    imageStore(motion, p, vec4((pn.x - ndc.x) * 0.5, down * (ndc.y - pn.y) * 0.5, 0.0, 0.0));
}
)";

// Colours are squeezed to c / (1 + max) so that HDR values stay below 1, and the end reverses
// this: 3 becomes 0.75, then 0.75 / 0.25 = 3. With a strength from 0 to 1 the lobe is at least
// -0.1875, which keeps the divisor 4 * lobe + 1 at 0.25 or more; strength 0 leaves the colour
// unsharpened.
const char* const sharpen_source = R"(#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform texture2D source;
layout(binding = 1) uniform writeonly image2D target;
layout(binding = 2) uniform Sharpen {
    vec4 k;  // strength, output width, output height, 0
};
layout(binding = 1000) uniform sampler nearest_sampler;
layout(binding = 1001) uniform sampler linear_sampler;
ivec2 size;
vec3 compressed(ivec2 p) {
    vec3 c = max(texelFetch(source, clamp(p, ivec2(0), size - 1), 0).rgb, vec3(0.0));
    return c / (1.0 + max(c.r, max(c.g, c.b)));
}
void main() {
    size = ivec2(k.yz);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y)
        return;
    float alpha = texelFetch(source, p, 0).a;
    vec3 e = compressed(p);
    vec3 n = compressed(p + ivec2(0, -1));
    vec3 w = compressed(p + ivec2(-1, 0));
    vec3 r = compressed(p + ivec2(1, 0));
    vec3 s = compressed(p + ivec2(0, 1));
    vec3 mn = min(min(n, w), min(r, s));
    vec3 mx = max(max(n, w), max(r, s));
    vec3 m = max(mx, e);
    vec3 peak = 2.0 * m / (1.0 + m);
    vec3 lo = min(mn, e) / max(4.0 * mx, vec3(1e-6));
    vec3 hi = (peak - m) / min(4.0 * mn - 4.0 * peak, vec3(-1e-6));
    vec3 l = max(-lo, hi);
    float lobe = clamp(max(l.r, max(l.g, l.b)), -0.1875, 0.0) * k.x;
    vec3 c = max((lobe * (n + w + r + s) + e) / (4.0 * lobe + 1.0), vec3(0.0));
    c = c / max(1.0 - max(c.r, max(c.g, c.b)), 1.0 / 65536.0);
    imageStore(target, p, vec4(c, alpha));
}
)";

}  // namespace ks::gfx::vk
