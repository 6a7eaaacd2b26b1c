/*
 * Holds the GLSL text of seven small compute passes and hands them out as plain strings, compiling
 * nothing itself. Two passes do real work, the first and the last: motion vectors written by one
 * are read by the other. The five between are made by one helper and differ only in the binding
 * they write.
 */
#include "tests/runtime/gfx/vulkan/upscale/passes/bilinear_passes.h"

#include <fmt/format.h>

namespace ks::gfx::vk::test {
namespace {

// Goes in front of every pass, since a version directive must come before the rest of a shader.
// The extension lets texelFetch read a texture2D that has no sampler.
constexpr const char* head = R"(#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8) in;
)";

// Writes zero into the storage image at `binding`: proves that the binding is there.
std::string touch(int binding, const char* type, const char* zero) {
    // The doubled braces come out of fmt as single ones. The two longer passes are joined to the
    // head without fmt and so keep single braces.
    return fmt::format(R"({}layout(binding = {}) uniform writeonly {} target;
void main() {{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (all(lessThan(p, imageSize(target))))
        imageStore(target, p, {});
}}
)",
                       head, binding, type, zero);
}

// Dilated motion vectors (19) are the motion vectors (21).
constexpr const char* prepare_inputs = R"(layout(binding = 0) uniform texture2D motion;
layout(binding = 3) uniform writeonly image2D dilated;
layout(binding = 8) uniform Fsr { ivec2 render_size; };
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (all(lessThan(p, render_size)))
        imageStore(dilated, p, texelFetch(motion, p, 0));
}
)";

// Motion is fetched from the nearest render pixel: at 1280 to 1920 wide, output x = 3 gives 3.5 /
// 1920 * 1280 = 2.33, so column 2. The min keeps a rounded-up coordinate inside the render size.
constexpr const char* accumulate = R"(layout(binding = 2) uniform texture2D dilated;
layout(binding = 8) uniform texture2D scene;
layout(binding = 9) uniform writeonly image2D history;
layout(binding = 10) uniform writeonly image2D result;
layout(binding = 12) uniform Fsr { ivec2 render_size; ivec2 previous_render; ivec2 upscale_size; };
layout(binding = 1001) uniform sampler linear_sampler;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, upscale_size)))
        return;
    vec2 uv = (vec2(p) + 0.5) / vec2(upscale_size);
    imageStore(result, p, textureLod(sampler2D(scene, linear_sampler), uv, 0.0));
    ivec2 r = min(ivec2(uv * vec2(render_size)), render_size - 1);
    imageStore(history, p, vec4(texelFetch(dilated, r, 0).rg, 0.0, 1.0));
}
)";

}  // namespace

// The strings fill the result by position, so their order must stay that of its members.
FsrPassTexts bilinear_passes() {
    return {
        std::string(head) + prepare_inputs, touch(3, "image2D", "vec4(0.0)"),  // frame information
        touch(5, "image2D", "vec4(0.0)"),                                      // pyramid level 0
        touch(1, "image2D", "vec4(0.0)"),                                      // shading change
        touch(9, "image2D", "vec4(0.0)"),  // dilated reactive masks
        touch(8, "image2D", "vec4(0.0)"),  // farthest depth
        std::string(head) + accumulate,
    };
}

}  // namespace ks::gfx::vk::test
