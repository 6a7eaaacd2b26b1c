/*
 * Provides the steps from machine code to GLSL and to the ids under which the cache knows both.
 * The bound state goes into the translator's input along with the code, so equal input is meant to
 * give equal text, and text_id then depends on stage and text alone. No function here keeps state
 * between calls; the tables are constant.
 */
#include "gfx/gl/shaders/stage_source.h"

namespace ks::gfx::gl {
namespace {

// Ids made with these values name what is kept between runs. Changing one of them, or the steps of
// the hash, makes earlier entries impossible to find.
constexpr std::uint64_t text_seed = 0x9E3779B97F4A7C15;
constexpr std::uint64_t code_seed = 0xCBF29CE484222325;
constexpr std::uint64_t hash_prime = 0x100000001B3;

// In the order of nvn_shader_stage, whose value is the index.
constexpr StageNames stage_names[shader_stage_count] = {
    {GL_VERTEX_SHADER, GL_VERTEX_SHADER_BIT, GL_VERTEX_PROGRAM_ARB,
     GL_VERTEX_PROGRAM_PARAMETER_BUFFER_NV},
    {GL_FRAGMENT_SHADER, GL_FRAGMENT_SHADER_BIT, GL_FRAGMENT_PROGRAM_ARB,
     GL_FRAGMENT_PROGRAM_PARAMETER_BUFFER_NV},
    {GL_GEOMETRY_SHADER, GL_GEOMETRY_SHADER_BIT, GL_GEOMETRY_PROGRAM_NV,
     GL_GEOMETRY_PROGRAM_PARAMETER_BUFFER_NV},
    {GL_TESS_CONTROL_SHADER, GL_TESS_CONTROL_SHADER_BIT, GL_TESS_CONTROL_PROGRAM_NV,
     GL_TESS_CONTROL_PROGRAM_PARAMETER_BUFFER_NV},
    {GL_TESS_EVALUATION_SHADER, GL_TESS_EVALUATION_SHADER_BIT, GL_TESS_EVALUATION_PROGRAM_NV,
     GL_TESS_EVALUATION_PROGRAM_PARAMETER_BUFFER_NV},
    {GL_COMPUTE_SHADER, GL_COMPUTE_SHADER_BIT, GL_COMPUTE_PROGRAM_NV,
     GL_COMPUTE_PROGRAM_PARAMETER_BUFFER_NV},
};

}  // namespace

const StageNames& names_of(nvn_shader_stage stage) {
    return stage_names[std::to_underlying(stage)];
}

std::uint64_t nvn_gl_text_hash(std::uint64_t hash, ByteView bytes) {
    // Takes eight bytes at a time and the rest singly: 19 bytes make two words and three single
    // steps.
    for (; bytes.size() >= sizeof hash; bytes = bytes.subspan(sizeof hash)) {
        hash = (hash ^ load<std::uint64_t>(bytes.data())) * hash_prime;
        // A product carries differences only towards higher bits; this brings the high ones back
        // down.
        hash ^= hash >> 31;
    }
    for (const std::uint8_t byte : bytes)
        hash = (hash ^ byte) * hash_prime;
    return hash;
}

TextId text_id(nvn_shader_stage stage, std::string_view glsl) {
    // The stage goes into the seed, so the same text in two stages gets two ids. The length is a
    // second check beside the hash, and is 0 just for an empty text.
    return {nvn_gl_text_hash(std::to_underlying(stage) ^ text_seed, bytes_of(glsl)),
            std::uint32_t(glsl.size())};
}

std::uint64_t code_hash(const MachineCode& code) {
    const std::uint64_t hash =
        nvn_gl_text_hash(std::to_underlying(code.stage) ^ code_seed, code.code);
    // Mixing in the size marks where the constants begin. Otherwise 16 bytes of code with 8 of
    // constants would hash like the same 24 bytes split as 8 and 16. A result of 0 is raised to 1.
    return std::max<std::uint64_t>(nvn_gl_text_hash(hash ^ code.constants.size(), code.constants),
                                   1);
}

mx_stage_output translate(const MachineCode& code, const StageKey& key,
                          const ShaderSettings& settings, const ComputeSizes& sizes,
                          const TessellationState& tessellation) {
    const bool compute = code.stage == nvn_shader_stage::compute;
    // Fragment stages get bindings from 20 and 56, all others from 0 and 40. Write marks are for
    // compute only, at binding 79, the last below the limit.
    const mx_stage_input input{
        .stage = code.stage,
        .code = code.code,
        .const_data = code.constants,
        .attr_int_mask = key.variant.integer_attributes,
        .attr_signed_mask = key.variant.signed_attributes,
        .tex_int_mask = key.variant.integer_textures,
        .tex_signed_mask = key.variant.signed_textures,
        .cb_binding_base = binding_bases(code.stage).constants,
        .sb_binding_base = binding_bases(code.stage).storage,
        .frag_debug = settings.magenta_fragments && !compute,
        .local_size_x = sizes.work_group[0],
        .local_size_y = sizes.work_group[1],
        .local_size_z = sizes.work_group[2],
        .smem_size = sizes.shared_memory,
        .lmem_size = sizes.local_memory,
        .img_formats = key.image_formats,
        .wm_enabled = compute,
        .wm_binding = write_mark_binding,
        .tess_mode = tessellation.mode,
        .tess_spacing = tessellation.spacing,
        .tess_point_mode = tessellation.point_mode != 0,
        .tess_winding = tessellation.winding,
    };
    mx_stage_output output;
    mx_translate_stage(input, output);
    return output;
}

}  // namespace ks::gfx::gl
