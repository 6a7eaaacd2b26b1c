/*
 * Runs compute dispatches on the GPU and keeps track of the storage buffers they write. For each
 * one a form of the program is chosen, results of earlier dispatches that it would read from
 * memory are brought back, its resources are bound, and it is run. Afterwards the ranges it wrote
 * are marked in the read-back, where a later dispatch can use them in place or have them fetched.
 * The order matters: conflicts must be settled before any buffer is streamed, and the write marks
 * reset before the dispatch and read after it.
 */
#include "gfx/gl/replay/dispatches.h"

#include "gfx/gl/counts.h"

namespace ks::gfx::gl {
namespace {

constexpr nvn_shader_stage compute = nvn_shader_stage::compute;

// One bit for each slot with a range that is not empty: with slots 0 and 3 bound the mask is
// 0b1001. It keeps unbound slots out of the masks in Form.
std::uint32_t bound_storage(const StageBindings& bound) {
    std::uint32_t mask = 0;
    for (unsigned slot = 0; slot < storage_buffer_count; ++slot)
        assign_bit(mask, slot, !bound.storage_buffers[slot].empty());
    return mask;
}

std::uint16_t image_format(const ViewedTexture& image) {
    if (!image.texture)
        return 0;
    // The view's format counts only if the view is flagged as setting one and it is not 0.
    // Otherwise the texture's own format is used.
    const bool own = image.view.has(nvn_texture_view::sets_format) && image.view.format != 0;
    return stored_format(own ? image.view.format : image.texture->description.format)
        .internal_format;
}

}  // namespace

void Dispatches::apply(const cmd::DispatchComputeIndirect& command) {
    // The group counts may themselves be the output of an earlier dispatch that is still on the
    // GPU, so they are brought back before they are loaded.
    state_.read_back.nvn_gl_compute_readback();
    const auto* groups = reinterpret_cast<const void*>(command.groups_address);
    apply(groups ? load<cmd::DispatchCompute>(groups) : cmd::DispatchCompute{});
}

void Dispatches::apply(const cmd::DispatchCompute& command) {
    const ScopedActivity activity("compute dispatch");
    const ScopedTime time(TimeCategory::dispatch);
    ++state_.frame.dispatches;
    if (nvn_program* program = state_.bindings.program(compute))
        return nvn_gl_dispatch(*program, command.groups);
    static LimitedLog log(10);
    log.print("nvn_gl: DispatchCompute with no compute program bound\n");
}

void Dispatches::nvn_gl_dispatch(nvn_program& program, const std::array<std::uint32_t, 3>& groups) {
    const auto [x, y, z] = groups;
    ProgramTotals& totals = totals_of(program);
    ++totals.dispatches;
    // Widened before multiplying, as 65536 * 65536 groups would wrap to 0 in 32 bits.
    totals.groups += std::uint64_t{x} * y * z;

    const Form form = choose_form(program);
    const StageBindings& bound = state_.bindings.of(compute);
    if (log_.nvn_gl_drawlog_active())
        log_.dispatch(form.variant != nullptr, groups, form.used_storage, form.written_storage);
    // Noted before the checks below, so a dispatch that is then skipped is listed as well.
    for (const unsigned slot : BitSet(form.written_storage))
        state_.computed.add({bound.storage_buffers[slot], program.serial, slot});
    // Already counted as a dispatch but not as run, so the two totals in the report differ by
    // those that were skipped.
    if (settings_.skip_compute || x == 0 || y == 0 || z == 0)
        return;
    if (!bind(program, form)) {
        static LimitedLog log(20);
        counts.add(Count::dispatches_skipped);
        return log.print(
            "nvn_gl: DispatchCompute skipped: compute program #%d cannot be used (state %d, "
            "machine code %d bytes)\n",
            program.serial, stage_state(&program, compute), program.stage(compute).code.size());
    }

    compare_.nvn_compute_compare({bound.uniform_buffers, bound.storage_buffers,
                                  form.written_storage, program.stage(compute).code, groups});
    glDispatchCompute(x, y, z);
    const std::uint32_t written = collect_writes(form);
    // The log needs the results in memory, so with an active log they are fetched at once instead
    // of when something needs them.
    if (form.written_storage != 0 && log_.nvn_gl_drawlog_active()) {
        state_.read_back.nvn_gl_compute_readback();
        log_.dispatch_results(written);
    }
    ++totals.run;
    counts.add(Count::dispatches_run);
}

// Assembly text is tried first if there is no machine code, or if the driver has the entry point
// for it and the settings do not prefer machine code. If the text does not load, translation is
// tried after all. An empty Form means that neither worked, and bind() then returns false.
Dispatches::Form Dispatches::choose_form(nvn_program& program) {
    const ProgramStage& stage = program.stage(compute);
    const StageBindings& bound = state_.bindings.of(compute);
    const std::uint32_t present = bound_storage(bound);
    if (!stage.has_code() || (glProgramStringARB && !settings_.prefer_compute_code)) {
        if (const GLuint assembly = nvn_gl_load_assembly_stage(program, compute)) {
            // Only slots that are bound count: a program that names 0b0111 with 0b0101 present
            // uses 0b0101, and if it writes 0b0110 the written mask is 0b0100. Written slots are
            // thus a subset of the used ones.
            const std::uint32_t used = stage.assembly.storage_mask & present;
            return {nullptr, assembly, used, stage.assembly.written_storage_mask & used};
        }
    }
    StageKey key{
        {.integer_textures = bound.integer_textures, .signed_textures = bound.signed_textures}};
    // The formats are part of the key, so the same program with an image of another format asks
    // for another variant.
    for (unsigned unit = 0; unit < image_unit_count; ++unit)
        key.image_formats[unit] = image_format(state_.bindings.image(compute, unit));
    const Variant* variant = stages_.nvn_gl_compile_stage(program, compute, key);
    if (!variant)
        return {};
    return {variant, 0, variant->facts.sb_mask & present, variant->facts.sb_write_mask & present};
}

bool Dispatches::bind(const nvn_program& program, const Form& form) {
    if (!form.variant && !form.assembly)
        return false;
    read_back_conflicts(form);
    // There are no facts about the units that assembly text samples, so all of them are refreshed
    // for it.
    state_.bindings.refresh_textures(compute,
                                     form.variant ? form.variant->facts.tex_unit_mask : ~0u);
    if (form.variant) {
        state_.active.use_stage(compute, form.variant->program());
        bind_images(program, *form.variant);
    } else {
        state_.active.use_assembly(compute, form.assembly);
    }
    // Cleared for this dispatch, or bits set by the previous one would still count. Giving the
    // buffer new data lets the driver swap its storage instead of waiting for the GPU.
    if (form.variant && form.variant->facts.sb_write_mask != 0) {
        constexpr std::uint32_t none = 0;
        glNamedBufferData(write_marks_, sizeof none, &none, GL_DYNAMIC_COPY);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, write_mark_binding, write_marks_);
    }
    return state_.stream.stream_together([&] {
        bind_storage(form);
        if (form.variant)
            bind_constants(program, *form.variant);
        else
            bind_parameter_buffers(state_.bindings, state_.stream, compute);
    });
}

// Only a storage buffer with the very same range can use results that are still on the GPU.
void Dispatches::read_back_conflicts(const Form& form) {
    // Storage slots can be bound to the read-back's own buffer, but uniforms are streamed from
    // memory, so for them any overlap forces a read-back, even with the same range.
    ReadBack& read_back = state_.read_back;
    const StageBindings& bound = state_.bindings.of(compute);
    for (const unsigned slot : BitSet(form.used_storage)) {
        if (read_back.overlaps_another(bound.storage_buffers[slot]))
            read_back.nvn_gl_compute_readback();
    }
    for (const BufferRange& uniforms : bound.uniform_buffers) {
        if (!uniforms.empty() && read_back.overlaps(uniforms))
            read_back.nvn_gl_compute_readback();
    }
    // The number of ranges that bind_storage() will pass to hold(): a mask of 0b1010 reserves 2.
    read_back.reserve(std::popcount(form.written_storage));
}

void Dispatches::bind_storage(const Form& form) {
    // Translated programs have their storage blocks from a base on, while assembly text uses the
    // slot numbers as they are.
    const unsigned base = form.variant ? binding_bases(compute).storage : 0;
    for (const unsigned slot : BitSet(form.used_storage)) {
        const BufferRange range = state_.bindings.of(compute).storage_buffers[slot];
        // A written slot needs a buffer that the read-back holds, so that its results can be
        // collected later. A slot that is only read takes such a buffer if there is one for its
        // range, and otherwise a streamed copy.
        const GLuint held = BitSet(form.written_storage).contains(slot)
                                ? state_.read_back.hold(range)
                                : state_.read_back.buffer_of(range);
        if (held)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, base + slot, held);
        else
            state_.stream.bind(GL_SHADER_STORAGE_BUFFER, base + slot,
                               state_.bindings.stream_storage(compute, slot));
    }
}

void Dispatches::bind_constants(const nvn_program& program, const Variant& variant) {
    const BitSet slots(variant.facts.cb_mask);
    if (slots.contains(0)) {
        static LimitedLog log(10);
        log.print(
            "nvn_gl: compute program #%d reads the driver's constant buffer 0 outside the storage "
            "buffer descriptors: not provided\n",
            program.serial);
    }
    // Constants are bound as storage blocks too, after their own base. A slot with no data is not
    // bound.
    for (const unsigned slot : slots) {
        if (const StreamedRange range = state_.bindings.stream_constants(compute, slot); range.size)
            state_.stream.bind(GL_SHADER_STORAGE_BUFFER, binding_bases(compute).constants + slot,
                               range);
    }
}

void Dispatches::bind_images(const nvn_program& program, const Variant& variant) {
    const mx_stage_output& facts = variant.facts;
    for (const unsigned unit : BitSet(facts.img_mask)) {
        const ViewedTexture image = state_.bindings.image(compute, unit);
        if (!image.texture) {
            static LimitedLog log(10);
            log.print("nvn_gl: compute program #%d uses image %d but none is bound\n",
                      program.serial, unit);
            continue;
        }
        const bool reads = BitSet(facts.img_read_mask).contains(unit);
        const bool writes = BitSet(facts.img_write_mask).contains(unit);
        const nvn_gl_view& view =
            writes ? state_.textures.for_writing(image) : state_.textures.for_reading(image);
        // An image that is not written is bound for reading only, whether or not the facts list it
        // as read.
        const GLenum access = !writes ? GL_READ_ONLY : reads ? GL_READ_WRITE : GL_WRITE_ONLY;
        const GLenum format = facts.img_format[unit];
        // The level and layer are relative to the view, and GL_TRUE binds all of its layers. The
        // format that the program declares goes before the view's, with 0 meaning that it declares
        // none.
        glBindImageTexture(unit, view.name(), 0, GL_TRUE, 0, access,
                           format != 0 ? format : view.format().internal_format);
    }
}

std::uint32_t Dispatches::collect_writes(const Form& form) {
    if (form.variant && form.variant->facts.img_write_mask != 0)
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    if (form.written_storage == 0)
        return 0;
    // The first bit makes the marks visible to the query below, the second makes the results
    // visible to later dispatches that bind the same buffers.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
    // Assembly text sets no marks, so all of its written slots count. For a translated program
    // with written slots 0b0110 and marks 0b0010, only slot 1 is reported. The query waits until
    // the GPU has finished the dispatch.
    std::uint32_t marked = ~0u;
    if (form.variant)
        glGetNamedBufferSubData(write_marks_, 0, sizeof marked, &marked);
    for (const unsigned slot : BitSet(form.written_storage & marked))
        state_.read_back.mark_written(state_.bindings.of(compute).storage_buffers[slot]);
    return form.written_storage & marked;
}

Dispatches::ProgramTotals& Dispatches::totals_of(const nvn_program& program) {
    // The search leaves out the last entry, so when nothing matches it ends exactly there: 63
    // programs get an entry of their own and the rest share the last, which shows the latest
    // serial. Serial 0 marks a free entry, so no program may have it.
    ProgramTotals& found =
        *std::find_if(totals_.begin(), totals_.end() - 1, [&](const ProgramTotals& entry) {
            return entry.serial == program.serial || entry.serial == 0;
        });
    found.serial = program.serial;
    return found;
}

std::string Dispatches::report() const {
    std::string text;
    // Entries are filled from the front, so the first free one ends the list.
    for (const auto& [serial, dispatches, run, groups] : totals_) {
        if (serial == 0)
            break;
        text += core::string_printf(
            "nvn_gl:   compute program #%d: %lld dispatches (%lld run), %lld groups\n",
            serial.load(), dispatches.load(), run.load(), groups.load());
    }
    return text;
}

}  // namespace ks::gfx::gl
