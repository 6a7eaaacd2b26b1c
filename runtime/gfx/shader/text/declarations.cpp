/*
 * Writes the part of the GLSL text that precedes `main`, from the version line to the helper
 * functions for global memory. Most of it depends on the usage gathered from the body, so the body
 * has to be translated first. The order of the pieces matters, because GLSL wants the version and
 * extensions at the top and each name declared before it is used. Vulkan and OpenGL differ in
 * dialect, in descriptor sets and in the push constants, which only Vulkan gets.
 */
#include "gfx/shader/text/declarations.h"

#include "gfx/shader/emit/fragment_outputs.h"
#include "gfx/shader/text/global_memory.h"
#include "gfx/shader/text/image_formats.h"
#include "gfx/shader/text/main_function.h"
#include "gfx/shader/text/prelude.h"

namespace ks::gfx::shader {
namespace {

// A missing extension is an error where it says `require` but just a warning where it says
// `enable`, so text that relies on an enabled one needs a fallback or a driver known to have it.
constexpr std::string_view opengl_dialect = R"(#version 460 compatibility
#extension GL_ARB_bindless_texture : require
#extension GL_NV_gpu_shader5 : enable
#extension GL_ARB_gpu_shader_int64 : enable
#extension GL_ARB_shader_ballot : enable
#extension GL_ARB_shader_group_vote : enable
#extension GL_EXT_texture_shadow_lod : enable
)";

// The execution mode keeps signed zeros, infinities and NaNs in 32-bit floats.
constexpr std::string_view vulkan_dialect = R"(#version 460
#extension GL_ARB_gpu_shader_int64 : enable
#extension GL_EXT_texture_shadow_lod : enable
#extension GL_EXT_spirv_intrinsics : require
spirv_execution_mode(extensions = ["SPV_KHR_float_controls"], capabilities = [4466], 4461, 32);
)";

// Completes the common prefix: "vote" asks for GL_KHR_shader_subgroup_vote.
void require_subgroups(Text& out, std::initializer_list<std::string_view> features) {
    for (const std::string_view feature : features)
        out.line("#extension GL_KHR_shader_subgroup_{} : require", feature);
}

void write_dialect(Text& out, const Program& program, const ControlFlow& flow, const Usage& used) {
    out.verbatim(program.vulkan() ? vulkan_dialect : opengl_dialect);
    if (used.layer_or_viewport)
        out.line("#extension GL_ARB_shader_viewport_layer_array : require");
    if (used.subgroups)
        require_subgroups(out, {"basic", "ballot", "shuffle"});
    // The quad loop calls subgroupAny, from vote, and subgroupOr, from arithmetic. If `basic` was
    // required above already, the second line just repeats the setting.
    if (dispatches_quads(flow))
        require_subgroups(out, {"basic", "vote", "arithmetic"});
}

void write_vulkan_uniforms(Text& out, const Program& program, const Usage& used) {
    // The member has an explicit offset, so it stays in place whichever members are declared
    // before it. The string is empty when no function reads the shifts.
    const std::string shifts = reads_storage_shifts(program, used)
                                   ? fmt::format(" layout(offset = {}) uvec4 mx_sbs;",
                                                 mx_storage_shift_offset(program.input().stage))
                                   : "";
    if (program.is(Stage::vertex) || used.scaled_position ||
        alpha_test_of(program) == AlphaTest::in_text) {
        // A stage that needs one of these members declares those before it too, which fixes the
        // offsets: mx_alpha at 0, mx_point_size at 8, mx_fcs at 12 and mx_fcs_y at 16.
        out.line(
            "layout(push_constant) uniform MXPC {{ uvec2 mx_alpha; float mx_point_size;{}{} }};",
            when(used.scaled_position, " float mx_fcs; float mx_fcs_y;"), shifts);
    } else if (!shifts.empty()) {
        out.line("layout(push_constant) uniform MXPC {{{} }};", shifts);
    }
    // The optional middle piece goes with scaled_position, the same condition that declares mx_fcs
    // and mx_fcs_y above.
    if (used.scaled_fetch) {
        out.add("{}{}{}", glsl::scaled_fetch_head,
                when(used.scaled_position, glsl::scaled_fetch_own_pixel), glsl::scaled_fetch_tail);
    }
    if (program.is(Stage::vertex))
        out.line("float mx_psize;");
    // The type is part of the name, so one unit read through two sampler types gives two distinct
    // variables.
    for (const TextureBinding& sampler : used.samplers) {
        out.line("layout(set = 1, binding = {0}) uniform {1} mx_t{2}_{1};", sampler.binding,
                 sampler.type, sampler.unit);
    }
}

// With std430 an array of uint has a stride of four bytes, so the index into a buffer is the byte
// offset divided by four. OpenGL's GLSL has no descriptor sets, so `set` is left out there.
std::string buffer_layout(const Program& program, unsigned binding) {
    return fmt::format("layout(std430, {}binding = {})", when(program.vulkan(), "set = 0, "),
                       binding);
}

void write_images(Text& out, const Program& program, const Usage& used) {
    // Indexed by the numeric value of the image's dimension, so the order must match that enum.
    constexpr std::string_view dimensions[] = {"1D", "Buffer", "1DArray", "2D", "2DArray", "3D"};
    for (const unsigned slot : set_bits(used.images())) {
        const ImageFormat format = image_format(used.image_formats[slot]);
        // For OpenGL, a 2D rgba8ui image in slot 2 that is not read, with a binding base of 8,
        // gives `layout(binding = 10, rgba8ui) uniform writeonly uimage2D mx_img2;`.
        out.line("layout({}binding = {}{}{}) uniform {}{}image{} mx_img{};",
                 when(program.vulkan(), "set = 1, "), program.input().img_binding_base + slot,
                 when(!format.name.empty(), ", "), format.name,
                 when(!has_bit(used.images_read, slot), "writeonly "), format.prefix,
                 dimensions[static_cast<unsigned>(used.image_dimensions[slot])], slot);
    }
}

void write_storage_buffers(Text& out, const Program& program, const Usage& used) {
    const mx_stage_input& input = program.input();
    for (const unsigned k : set_bits(used.storage_buffers)) {
        // A store picks its buffer from the address at run time, so one store anywhere in the
        // stage takes `readonly` off all the buffers.
        out.line("{0} {1}buffer SB{2} {{ uint s{2}[]; }};",
                 buffer_layout(program, input.sb_binding_base + k),
                 when(!used.stores_global, "readonly "), k);
    }
    // The store functions set bits in mx_wm under the same wm_enabled, so the two conditions must
    // stay in step.
    if (used.stores_global && input.wm_enabled)
        out.line("{} buffer WM {{ uint mx_wm; }};", buffer_layout(program, input.wm_binding));
}

}  // namespace

void write_declarations(Text& out, const Program& program, const ControlFlow& flow,
                        const Usage& used) {
    // Has to come first: `#version` may follow nothing but comments and white space, and the
    // extension lines go before any declaration.
    write_dialect(out, program, flow, used);
    out.verbatim(glsl::prelude);
    if (used.offset_choice)
        out.verbatim(glsl::offset_choice);
    if (used.shadow_lod) {
        // The extension is enabled but not required, so the choice between it and the replacement
        // functions is left to the GLSL preprocessor.
        out.line("#ifdef GL_EXT_texture_shadow_lod\n{}#else\n{}{}#endif", glsl::shadow_extension,
                 glsl::shadow_lod, when(program.is(Stage::fragment), glsl::shadow_bias));
    }
    write_quad_functions(out, flow);
    if (program.vulkan())
        write_vulkan_uniforms(out, program, used);
    for (const unsigned k : set_bits(used.constant_buffers)) {
        out.line("{0} readonly buffer CB{1} {{ uint c{1}[]; }};",
                 buffer_layout(program, program.input().cb_binding_base + k), k);
    }
    write_stage_interface(out, program, used);
    write_images(out, program, used);
    if (used.local_memory)
        out.line("uint lmem[{}];", program.local_words());
    // These buffers, and the constant buffers above, must precede the global memory functions,
    // whose bodies name s0, c3 and the like.
    write_storage_buffers(out, program, used);
    write_global_memory_functions(out, program, used);
}

}  // namespace ks::gfx::shader
