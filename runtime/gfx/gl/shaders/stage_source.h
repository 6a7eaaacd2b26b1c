// From a stage's machine code to its GLSL, and the hashes by which both are known in the cache
// folder. Any thread may use these.
#pragma once

#include <compare>

#include "gfx/gl/driver/api.h"
#include "gfx/gl/settings.h"
#include "gfx/shader/translator.h"

namespace ks::gfx::gl {

// Constant and storage buffers are all storage blocks, and every binding is below this limit, which
// the drivers with the fewest still reach.
inline constexpr unsigned block_binding_count = 80;
inline constexpr unsigned write_mark_binding = block_binding_count - 1;

// A stage's first bindings. There is no room for those of the tessellation stages, whose blocks
// are moved to free bindings at each draw.
struct BindingBases {
    unsigned constants, storage;
};
constexpr BindingBases binding_bases(nvn_shader_stage stage) {
    return stage == nvn_shader_stage::fragment ? BindingBases{20, 56} : BindingBases{0, 40};
}

struct StageNames {
    GLenum shader_type;
    GLbitfield pipeline_bit;
    GLenum assembly_target;
    GLenum parameter_buffer_target;
};
const StageNames& names_of(nvn_shader_stage stage);

// Which vertex attributes and texture units hold integers, and which of those are signed.
struct VariantKey {
    std::uint32_t integer_attributes = 0;
    std::uint32_t signed_attributes = 0;
    std::uint32_t integer_textures = 0;
    std::uint32_t signed_textures = 0;

    auto operator<=>(const VariantKey&) const = default;
};

// All of the bound state that a translation depends on.
struct StageKey {
    VariantKey variant;
    std::array<std::uint16_t, mx_image_count> image_formats{};

    auto operator<=>(const StageKey&) const = default;
};

struct TextId {
    std::uint64_t hash = 0;
    std::uint32_t length = 0;

    auto operator<=>(const TextId&) const = default;
};

inline MachineCode machine_code(const nvn_program& program, nvn_shader_stage stage) {
    return {stage, program.stage(stage).code, program.stage(stage).constants};
}

std::uint64_t nvn_gl_text_hash(std::uint64_t seed, ByteView bytes);
TextId text_id(nvn_shader_stage stage, std::string_view glsl);
// Never 0.
std::uint64_t code_hash(const MachineCode& code);

// `sizes` and `tessellation` matter for their own stages only. The text is empty on a failure.
mx_stage_output translate(const MachineCode& code, const StageKey& key,
                          const ShaderSettings& settings, const ComputeSizes& sizes = {},
                          const TessellationState& tessellation = {});

}  // namespace ks::gfx::gl
