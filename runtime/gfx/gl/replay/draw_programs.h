// The programs of a draw and their buffers: the stages' machine code, translated, if all of them
// have some that can be used, and otherwise their assembly text.
#pragma once

#include "gfx/gl/replay/active_programs.h"
#include "gfx/gl/replay/fixed_state.h"
#include "gfx/gl/replay/vertex_input.h"
#include "gfx/gl/shaders/shader_cache.h"

namespace ks::gfx::gl {

inline constexpr std::array draw_stages = {
    nvn_shader_stage::vertex, nvn_shader_stage::fragment, nvn_shader_stage::geometry,
    nvn_shader_stage::tess_control, nvn_shader_stage::tess_evaluation};

class DrawPrograms {
public:
    DrawPrograms(const DebugLabels& labels, ShaderCache& shaders, Bindings& bindings,
                 StreamBuffer& stream, ActivePrograms& active)
        : labels_(labels),
          shaders_(shaders),
          bindings_(bindings),
          stream_(stream),
          active_(active) {}

    // Makes the bound programs the active ones. False if they cannot be used either way.
    bool choose(const AttributeMasks& attributes, const AlphaTest& alpha_test);

    // The rest is about the programs chosen last.
    void bind_buffers();

    // Null for a stage that is missing or runs as assembly.
    const Variant* variant(nvn_shader_stage stage) const {
        return variants_[std::to_underlying(stage)];
    }
    bool translated() const { return variant(nvn_shader_stage::vertex) != nullptr; }
    GLuint vertex_object() const { return objects_.first; }
    GLuint fragment_object() const { return objects_.second; }
    bool shades_samples() const { return shades_samples_; }

    // The available attributes that they read.
    std::uint32_t attributes() const { return pair_.mask; }
    const ListedPair& pair() const { return pair_; }

private:
    bool translate_stages(const AttributeMasks& attributes);
    void use_translated(const AlphaTest& alpha_test);
    bool use_assembly();
    GLuint empty_fragment_program();
    void note_pair(std::uint32_t available);
    void apply_labels();
    void set_sample_shading();

    void bind_translated_buffers();
    void bind_assembly_buffers();

    const DebugLabels& labels_;
    ShaderCache& shaders_;
    Bindings& bindings_;
    StreamBuffer& stream_;
    ActivePrograms& active_;
    Program empty_fragment_;

    std::array<const Variant*, draw_stages.size()> variants_{};
    std::pair<GLuint, GLuint> objects_;
    ListedPair pair_;
    bool shades_samples_ = false;
};

// Binds the buffers that a stage's assembly text names.
void bind_parameter_buffers(Bindings& bindings, const StreamBuffer& stream, nvn_shader_stage stage);

}  // namespace ks::gfx::gl
