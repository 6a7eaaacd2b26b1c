/*
 * Picks the programs that a draw runs with and binds the buffers they read. Translated machine
 * code is tried for the bound stages, and if one of them fails, the whole draw falls back to
 * assembly text, so the two forms are not mixed. The variant of the vertex stage records the
 * outcome: translated() tests it, and the buffer binding and the noted pair follow from it.
 * choose() must therefore have succeeded before bind_buffers() is called.
 */
#include "gfx/gl/replay/draw_programs.h"

#include <bitset>

#include "gfx/gl/counts.h"

namespace ks::gfx::gl {
namespace {

using enum nvn_shader_stage;

constexpr GLint alpha_uniform_location = 0;

// Hands out the bindings of one draw's storage blocks. Those of the vertex and the fragment stage
// are fixed and come first; the blocks of other stages are moved to what is left.
class BlockBinder {
public:
    explicit BlockBinder(const StreamBuffer& stream) : stream_(stream) {}

    void bind(nvn_shader_stage stage, GLuint program, const char* prefix, unsigned base,
              unsigned slot, const StreamedRange& range) {
        unsigned binding = base + slot;
        // Relies on the order of draw_stages: vertex and fragment come first, so their fixed
        // bindings are already marked when another stage looks for a free one. With 0, 1 and 3 in
        // use it gets 2. The search stops at the last binding, which keeps the index in range.
        if (stage > fragment) {
            for (binding = 0; binding + 1 < used_.size() && used_[binding];)
                ++binding;
            const GLuint block = glGetProgramResourceIndex(
                program, GL_SHADER_STORAGE_BLOCK, fmt::format("{}{}", prefix, slot).c_str());
            if (block == GL_INVALID_INDEX)  // the driver has found it unused
                return;
            glShaderStorageBlockBinding(program, block, binding);
        }
        // Marked even if the range is empty, so that no other block is moved to a binding that
        // this one refers to.
        used_[binding] = true;
        if (range.size != 0)
            stream_.bind(GL_SHADER_STORAGE_BUFFER, binding, range);
    }

private:
    const StreamBuffer& stream_;
    std::bitset<block_binding_count> used_;
};

}  // namespace

bool DrawPrograms::choose(const AttributeMasks& attributes, const AlphaTest& alpha_test) {
    if (translate_stages(attributes)) {
        use_translated(alpha_test);
    } else {
        // A later stage may have failed after the vertex stage was translated. Without this reset
        // translated() would still be true and the draw would bind buffers for variants that do
        // not run.
        variants_ = {};
        if (!use_assembly())
            return false;
        // Assembly text relies on the fixed-function alpha test, while translated programs do the
        // test themselves.
        alpha_test.apply();
    }
    note_pair(attributes.available);
    set_sample_shading();
    return true;
}

bool DrawPrograms::translate_stages(const AttributeMasks& attributes) {
    // A stage with no program is passed over, but a program with no usable variant ends the
    // attempt for the whole draw. The result is also false if there is no vertex program.
    for (const nvn_shader_stage stage : draw_stages) {
        const Variant*& variant = variants_[std::to_underlying(stage)] = nullptr;
        nvn_program* program = bindings_.program(stage);
        if (!program)
            continue;
        VariantKey key{.integer_textures = bindings_.of(stage).integer_textures,
                       .signed_textures = bindings_.of(stage).signed_textures};
        // Only the vertex stage reads attributes, so their types are kept out of the other stages'
        // keys and do not cause needless variants.
        if (stage == vertex) {
            key.integer_attributes = attributes.integer;
            key.signed_attributes = attributes.is_signed;
        }
        variant = shaders_.stages.nvn_gl_compile_stage(*program, stage, {key});
        if (!variant)
            return false;
        bindings_.refresh_textures(stage, variant->facts.tex_unit_mask);
    }
    return translated();
}

// Made at the first draw that needs it and then kept. A vertex program must be bound, as the
// message reads its serial.
GLuint DrawPrograms::empty_fragment_program() {
    if (!empty_fragment_) {
        empty_fragment_ = make_empty_fragment_program();
        core::buffered_printf(
            "nvn_gl: first draw with a vertex stage only (program #%d): depth-only pass, empty "
            "fragment shader %u\n",
            bindings_.program(vertex)->serial, GLuint(empty_fragment_));
    }
    return empty_fragment_;
}

void DrawPrograms::use_translated(const AlphaTest& alpha_test) {
    const Variant* shading = variant(fragment);
    const std::pair objects(variant(vertex)->program(),
                            shading ? shading->program() : empty_fragment_program());
    counts.add(Count::translated_draws);
    // The exchange stores the new pair and returns that of the previous translated draw, so
    // equality means that nothing changed.
    if (std::exchange(objects_, objects) == objects)
        counts.add(Count::draws_with_same_programs);

    const bool plain_pair = shading && !variant(tess_control) && !variant(tess_evaluation);
    // 0 if no linked program is found for the two stages, and they are then used separately.
    const GLuint linked =
        plain_pair ? shaders_.pairs.find(*variant(vertex)->object, *shading->object) : 0;
    if (linked) {
        active_.use_linked(linked);
    } else {
        active_.use_stage(vertex, objects.first);
        active_.use_stage(fragment, objects.second);
        // Passing 0 for a missing stage clears what an earlier draw with tessellation left active.
        for (const nvn_shader_stage stage : {tess_control, tess_evaluation})
            active_.use_stage(stage, variant(stage) ? variant(stage)->program() : 0);
    }
    apply_labels();

    glDisable(GL_ALPHA_TEST);
    if (shading && shading->facts.alpha_test) {
        // Uniforms belong to a program object, so they must be set on the one that runs, linked or
        // separate. Both values go in one pair of integers, with the reference as its bits: 0.5 is
        // sent as 0x3F000000.
        glProgramUniform2ui(linked ? linked : objects.second, alpha_uniform_location,
                            alpha_test.function, std::bit_cast<GLuint>(alpha_test.reference));
    }
}

bool DrawPrograms::use_assembly() {
    std::array<GLuint, draw_stages.size()> loaded{};
    for (const nvn_shader_stage stage : draw_stages) {
        if (nvn_program* program = bindings_.program(stage))
            loaded[std::to_underlying(stage)] = nvn_gl_load_assembly_stage(*program, stage);
    }
    // Vertex and fragment are both required here, unlike in the translated form, where a missing
    // fragment stage gets an empty program. Other stages may be 0.
    if (!loaded[std::to_underlying(vertex)] || !loaded[std::to_underlying(fragment)]) {
        static LimitedLog log(10);
        const nvn_program *first = bindings_.program(vertex), *second = bindings_.program(fragment);
        log.print(
            "nvn_gl: draw skipped: no usable vertex/fragment program (vertex #%d state %d, "
            "fragment #%d state %d)\n",
            first ? first->serial : 0, stage_state(first, vertex), second ? second->serial : 0,
            stage_state(second, fragment));
        return false;
    }
    for (const nvn_shader_stage stage : draw_stages) {
        active_.use_assembly(stage, loaded[std::to_underlying(stage)]);
        bindings_.refresh_textures(stage, ~0u);
    }
    return true;
}

void DrawPrograms::note_pair(std::uint32_t available) {
    ListedPair pair{.mask = available};
    if (translated()) {
        pair.first = variant(vertex)->object->id;
        pair.fragment = variant(fragment) ? variant(fragment)->object->id : TextId{};
        // Narrowed to what the vertex variant reads: 0b1011 available and 0b0110 read leave
        // 0b0010. With assembly text the mask keeps all that are available.
        pair.mask &= variant(vertex)->facts.in_attr_mask;
    }
    // The exchange comes first in the condition so that pair_ is updated for every draw, also
    // those that are not listed. A pair is added only when it differs from the previous draw's,
    // which spares the list a call for each repeated draw.
    if (std::exchange(pair_, pair) != pair && translated() && !variant(tess_evaluation))
        shaders_.lists.add_pair(pair);
}

void DrawPrograms::apply_labels() {
    for (const nvn_shader_stage labelled_stage : {vertex, fragment}) {
        nvn_program* program = bindings_.of(labelled_stage).program;
        // The plain test spares most draws the atomic exchange, which then takes the flag so that
        // the label is applied once. The flag is cleared before the label is fetched, as the other
        // order could wipe one raised in between.
        if (!program || !program->labelled || !program->labelled.exchange(false))
            continue;
        const std::string label = labels_.nvn_label_get(program->guest_object);
        // One program can supply several stages, each with its own variant, so all that belong to
        // it get the label.
        for (const nvn_shader_stage stage : draw_stages) {
            if (variant(stage) && bindings_.of(stage).program == program)
                glObjectLabel(GL_PROGRAM, variant(stage)->program(), -1, label.c_str());
        }
    }
}

void DrawPrograms::set_sample_shading() {
    const nvn_program* program = bindings_.program(fragment);
    const bool wanted = program && program->sample_shading == 1;
    // GL is only touched when the wish changes, so nothing else may switch GL_SAMPLE_SHADING
    // without this field knowing. A minimum of 1 asks for shading of every sample.
    if (std::exchange(shades_samples_, wanted) == wanted)
        return;
    set_enabled(GL_SAMPLE_SHADING, wanted);
    glMinSampleShading(1);
}

void DrawPrograms::bind_buffers() {
    if (translated())
        bind_translated_buffers();
    else
        bind_assembly_buffers();
}

void DrawPrograms::bind_translated_buffers() {
    // Made anew for each draw, so all bindings start out free.
    BlockBinder binder(stream_);
    for (const nvn_shader_stage stage : draw_stages) {
        const Variant* used = variant(stage);
        if (!used)
            continue;
        const BindingBases bases = binding_bases(stage);
        for (const unsigned slot : BitSet(used->facts.sb_mask)) {
            // Prefix and slot together give the block's name in the program, such as SB3 for
            // storage slot 3.
            binder.bind(stage, used->program(), "SB", bases.storage, slot,
                        bindings_.stream_storage(stage, slot));
        }
        for (const unsigned slot : BitSet(used->facts.cb_mask)) {
            binder.bind(stage, used->program(), "CB", bases.constants, slot,
                        bindings_.stream_constants(stage, slot));
        }
        counts.add(Count::constant_buffer_binds, std::popcount(used->facts.cb_mask));
    }
}

// Assembly stages share one table of storage buffers, in which the first stage wins.
void DrawPrograms::bind_assembly_buffers() {
    std::uint32_t taken = 0;
    for (const nvn_shader_stage stage : draw_stages) {
        const nvn_program* program = bindings_.program(stage);
        if (!program)
            continue;
        bind_parameter_buffers(bindings_, stream_, stage);
        for (const unsigned slot : BitSet(program->stage(stage).assembly.storage_mask & ~taken)) {
            if (const StreamedRange range = bindings_.stream_storage(stage, slot);
                range.size != 0) {
                // A slot is taken only once something is bound to it. If the vertex stage names
                // slot 1 but has no data there, a later stage can still fill it.
                stream_.bind(GL_SHADER_STORAGE_BUFFER, slot, range);
                assign_bit(taken, slot, true);
            }
        }
    }
}

void bind_parameter_buffers(Bindings& bindings, const StreamBuffer& stream,
                            nvn_shader_stage stage) {
    // Used for compute dispatches as well as draws. The stage must have a program. The binding
    // index is the position in the text's list of buffers, and the target differs by stage, so
    // stages can use the same indices.
    const AssemblyText& text = bindings.of(stage).program->stage(stage).assembly;
    for (unsigned index = 0; index < text.buffers.size(); ++index) {
        const StreamedRange range = bindings.stream_assembly_buffer(stage, text.buffers[index]);
        if (range.size != 0)
            stream.bind(names_of(stage).parameter_buffer_target, index, range);
    }
    counts.add(Count::constant_buffer_binds, text.buffers.size());
}

}  // namespace ks::gfx::gl
