/*
 * Builds text about the bound state and prints it for each draw and dispatch while the log is
 * active. The constructor or end_frame picks the one frame to log, and chosen_ keeps a second one
 * from being picked. For a draw, nvn_gl_samples_begin prints the targets, stages and attributes
 * and opens a samples query, which nvn_gl_samples_end closes after the draw. For a dispatch, one
 * call hashes the storage buffers before it and another hashes the written ones after it, so that
 * the two can be compared. Some textures are also written to files on the way.
 */
#include "gfx/gl/diagnostics/draw_log.h"

#include "gfx/texture/format.h"

namespace ks::gfx::gl {
namespace {

using core::string_printf;

constexpr nvn_shader_stage compute = nvn_shader_stage::compute;
// Limits what nvn_gl_log_buffer counts and hashes: for a larger buffer the figures describe its
// first 8 MiB, and the line shows both sizes.
constexpr std::size_t max_examined_bytes = 8 << 20;
constexpr std::uint32_t max_dumped_id = 16383;
constexpr int max_dumped_width = 4096;

// Takes whole floats only, so 10 bytes give two values, and an empty view gives an empty string.
std::string floats(ByteView bytes, std::size_t most) {
    std::string text;
    for (std::size_t i = 0; i < std::min(most, bytes.size() / sizeof(float)); ++i)
        text += string_printf(" %g", load<float>(&bytes[i * sizeof(float)]));
    return text;
}

std::string nvn_gl_log_buffer(const std::string& label, BufferRange range) {
    const ByteView bytes = range.bytes().first(std::min(range.size, max_examined_bytes));
    // The size goes into the seed and the contents follow in words of eight bytes. Of 20 bytes the
    // hash covers 16, while the count of non-zero bytes covers all 20.
    std::uint64_t hash = 0x9E3779B97F4A7C15 ^ bytes.size();
    for (std::size_t at = 0; at + sizeof hash <= bytes.size(); at += sizeof hash) {
        hash = (hash ^ load<std::uint64_t>(&bytes[at])) * 0x100000001B3;
        hash ^= hash >> 29;
    }
    return string_printf("    %s %llx+%llu: %zu of %zu bytes non-zero, hash %016llx, first:%s\n",
                         label, range.address, range.size,
                         bytes.size() - std::ranges::count(bytes, 0), bytes.size(), hash,
                         floats(bytes, 12));
}

std::string describe_texture(const std::string& label, std::uint32_t id,
                             const ViewedTexture& viewed) {
    const TextureDescription& d = viewed.texture->description;
    // The attachment need not be an Image; the line then shows 0 as its GL name.
    const Image* image = viewed.texture->attachment.get<Image>();
    const TextureTracking& tracking = tracking_of(*viewed.texture);
    return string_printf(
        "    %s: id 0x%x target %d format 0x%x %dx%dx%d levels %d flags 0x%x gl %u uploaded %d "
        "rendered %d view set 0x%x format 0x%x\n",
        label, id, d.target, d.format, d.width, d.height, d.depth, d.levels, d.flags,
        image ? image->name() : 0, tracking.uploaded, tracking.gpu_written, viewed.view.flags,
        viewed.view.format);
}

std::string describe_sampler(std::uint32_t id, const nvn_sampler_desc& s) {
    // The colour is shown as four floats whatever its kind, which is printed last so that a reader
    // can tell how to take the values.
    const auto border = std::bit_cast<std::array<float, 4>>(s.border_color);
    return string_printf(
        "      sampler 0x%x: min %d mag %d wrap %d %d %d lod %g..%g border %g %g %g %g (kind %d)\n",
        id, s.min_filter, s.mag_filter, s.wrap[0], s.wrap[1], s.wrap[2], s.min_lod, s.max_lod,
        border[0], border[1], border[2], border[3], s.border_kind);
}

std::string uniform_line(unsigned index, BufferRange range, std::size_t values) {
    return string_printf("    c%d:%s\n", index, floats(range.bytes(), values));
}

}  // namespace

// end_frame can only choose the frame after the one that ends, so a log of frame 0 has to be
// active from the start. chosen_ is initialised from active_ and must stay declared after it.
DrawLog::DrawLog(const DrawLogSettings& settings, const nvn_gl_replay_state& state)
    : settings_(settings),
      state_(state),
      active_(settings.frame == 0 && settings.min_draws <= 0),
      chosen_(active_) {}

// Decides from the frame that ends whether the next one is logged. An active log is switched off
// first, which limits it to one frame, and once a frame was chosen nothing can switch it on again.
void DrawLog::end_frame(const FrameCounts& frame) {
    active_ = false;
    if (!settings_.frame || chosen_)
        return;
    frames_with_dispatches_ += frame.dispatches >= settings_.min_dispatches;
    // With a minimum of dispatches, the frame setting counts frames that reach that minimum: for
    // frame 3 and 10 dispatches, the log covers the frame after the third one with at least 10.
    // Otherwise it is compared with the frame number, and the ending frame must also have had
    // enough draws.
    chosen_ = active_ = settings_.min_dispatches > 0 ? frames_with_dispatches_ >= *settings_.frame
                                                     : nvn_frame_number() >= *settings_.frame &&
                                                           frame.draws >= settings_.min_draws;
}

void DrawLog::nvn_gl_samples_begin(const Draw& draw) {
    std::string text = framebuffer_line();
    for (const nvn_shader_stage stage : draw_stages) {
        if (state_.bindings.program(stage))
            text += stage_lines(stage);
    }
    text += attribute_lines();
    text += draw.indexed() ? string_printf("  DrawElements mode %d type %d count %d base vertex %d",
                                           draw.mode, draw.index_type, draw.count, draw.first)
                           : string_printf("  DrawArrays mode %d first %d count %d", draw.mode,
                                           draw.first, draw.count);
    core::buffered_printf("%s base instance %d instances %d\n", text, draw.base_instance,
                          draw.instances);
    // OpenGL allows one active query for a target, so while the replayed commands count samples
    // themselves none is begun here. samples_ then stays empty and nvn_gl_samples_end prints
    // nothing.
    if (state_.queries.counts_samples())
        return;
    samples_ = make<Query>(glGenQueries);
    glBeginQuery(GL_SAMPLES_PASSED, samples_);
}

void DrawLog::nvn_gl_samples_end() {
    // Moving the query into a local ends its life with this call, and the next draw starts with a
    // new one.
    if (const Query query = std::move(samples_))
        core::buffered_printf("  -> %u samples passed\n",
                              Queries::end_query(GL_SAMPLES_PASSED, query));
}

// It asks the driver, so that it shows what is really in force.
std::string DrawLog::framebuffer_line() const {
    GLfloat viewport[4];
    GLint scissor[4];
    GLboolean mask[4];
    glGetFloatv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    // Prints 0 for a stage without a program.
    const auto serial = [&](nvn_shader_stage stage) {
        const nvn_program* program = state_.bindings.program(stage);
        return program ? program->serial : 0;
    };
    const RenderTargets& targets = state_.targets;
    return string_printf(
        "draw: fbo %u (%dx%d) viewport %.0f,%.0f %.0fx%.0f scissor %d,%d %dx%d vs #%d fs #%d depth "
        "%d(func %x) stencil %d blend %d cull %d alpha %d mask %d%d%d%d\n",
        targets.framebuffer(), targets.width(), targets.height(), viewport[0], viewport[1],
        viewport[2], viewport[3], scissor[0], scissor[1], scissor[2], scissor[3],
        serial(nvn_shader_stage::vertex), serial(nvn_shader_stage::fragment),
        glIsEnabled(GL_DEPTH_TEST), get_integer(GL_DEPTH_FUNC), glIsEnabled(GL_STENCIL_TEST),
        glIsEnabled(GL_BLEND), glIsEnabled(GL_CULL_FACE), state_.fixed.kept().alpha_test.function,
        mask[0], mask[1], mask[2], mask[3]);
}

// The stage must have a program bound, as nvn_gl_samples_begin checks before it calls. A variant
// may be missing, and then the program's own assembly tells which buffers are read.
std::string DrawLog::stage_lines(nvn_shader_stage stage) {
    const StageBindings& bound = state_.bindings.of(stage);
    const Variant* variant = state_.programs.variant(stage);
    const ProgramStage& source = bound.program->stage(stage);
    std::string text =
        string_printf("  %s buffers:", shader_stage_names[std::to_underlying(stage)]);
    std::string values;
    for (unsigned i = 0; i < uniform_buffer_count; ++i) {
        const BufferRange range = bound.uniform_buffers[i];
        if (range.empty())
            continue;
        text += string_printf(" c%d=%llx+%llu", i, range.address, range.size);
        // All bound buffers are listed with address and size, but values follow only for those the
        // stage reads. The variant's mask also has bits for other slots, so buffer i is bit i +
        // first_uniform_slot, while the assembly lists plain indices.
        if (variant ? BitSet(variant->facts.cb_mask).contains(i + Bindings::first_uniform_slot)
                    : std::ranges::count(source.assembly.buffers, i) != 0)
            values += uniform_line(i, range, settings_.full ? 1024 : 24);
    }
    // Unlike uniform buffers, storage buffers that the stage does not read still show their first
    // 16 values, with a mark.
    const BitSet used(variant ? variant->facts.sb_mask : source.assembly.storage_mask);
    for (unsigned i = 0; i < storage_buffer_count; ++i) {
        if (const BufferRange range = bound.storage_buffers[i]; !range.empty()) {
            text += string_printf(" storage%d=%llx+%llu%s [%s ]", i, range.address, range.size,
                                  used.contains(i) ? "" : "(unused)", floats(range.bytes(), 16));
        }
    }
    return text + "\n" + values + texture_lines(stage);
}

// Gathers two texts in one pass: the handles, which share a line, and the details, which follow
// below it. A handle without a texture appears in the first only.
std::string DrawLog::texture_lines(nvn_shader_stage stage) {
    const StageBindings& bound = state_.bindings.of(stage);
    std::string text = "  textures:", details;
    for (unsigned i = 0; i < texture_unit_count; ++i) {
        const TextureUnit& unit = bound.units[i];
        if (unit.handle.value == 0)
            continue;
        text += string_printf(" %d:%llx%s", i, unit.handle.value,
                              BitSet(bound.dummy_textures).contains(i) ? "(dummy)" : "");
        if (!unit.texture)
            continue;
        details +=
            describe_texture(string_printf("texture %d", i), unit.handle.texture_index(), unit);
        if (unit.sampler)
            details += describe_sampler(unit.handle.sampler_index(), *unit.sampler);
        dump_once(unit.handle.texture_index(), *unit.texture);
    }
    return text + "\n" + details;
}

// Writes the texture's texels as bare RGBA8 rows without a header, so the size is in the file
// name: id 0x2a at 64x32 becomes tex_002a_64x32.rgba. An id is written once, and later changes to
// its contents are not.
void DrawLog::dump_once(std::uint32_t id, const nvn_texture& texture) {
    const Image& image = image_of(texture);
    const CopyRegion level = image.level_region(0);
    // The insert must stay the last condition. An id is then remembered only when its texture
    // passed the other tests, and one turned down now can still be written when a suitable texture
    // has that id.
    if (image.shape().target != GL_TEXTURE_2D || image.shape().levels != 1 || id > max_dumped_id ||
        level.width > max_dumped_width || image.format().has_depth_or_stencil() ||
        color_kind(image.format()) != ColorKind::floating || !dumped_textures_.insert(id).second)
        return;
    const texture::nvn_format_desc rgba8 = stored_format(texture::format_rgba8);
    Bytes texels(row_bytes(rgba8, level) * level.height);
    image.download_region(0, level, rgba8, texels);
    (void)write_file(string_printf("tex_%04x_%dx%d.rgba", id, level.width, level.height), texels);
}

std::string DrawLog::attribute_lines() const {
    const VertexBindings& vertices = state_.bindings.vertices();
    std::string text;
    for (const unsigned i : BitSet(AttributeMasks::of(vertices).available)) {
        const VertexAttribState attribute = vertices.attributes[i];
        const BufferRange buffer = vertices.buffers[attribute.stream];
        text +=
            string_printf("  attr %d: format 0x%x stream %d offset %u stride %u buffer %llx+%llu",
                          i, +attribute.format, +attribute.stream, +attribute.offset,
                          vertices.streams[attribute.stream].stride, buffer.address, buffer.size);
        // Shows 16 bytes of the first vertex as floats, whatever the attribute's format is. The
        // slice is empty when they do not fit in the buffer, and the values are then left out.
        if (const auto first = buffer.bytes().slice(attribute.offset, 4 * sizeof(float)))
            text += "  first:" + floats(*first, 4);
        // Names the compute program that wrote into this buffer, which leads from a wrong vertex
        // back to the dispatch behind it.
        if (const ComputedRanges::Entry* from = state_.computed.overlapping(buffer)) {
            text += string_printf("  <- storage %d written by compute program #%d (%llx+%llu)",
                                  from->slot, from->program_serial, from->range.address,
                                  from->range.size);
        }
        text += "\n";
    }
    return text;
}

// Has to run before the dispatch, since its hashes stand for the contents before it, and needs a
// compute program bound. The caller passes the masks: used_storage selects the buffers to print
// and written_storage only marks them.
void DrawLog::dispatch(bool translated, const std::array<std::uint32_t, 3>& groups,
                       std::uint32_t used_storage, std::uint32_t written_storage) {
    const StageBindings& bound = state_.bindings.of(compute);
    std::string text = string_printf(
        "dispatch %lld: compute program #%d (%s) groups %u x %u x %u, storage used 0x%x written "
        "0x%x\n",
        state_.frame.dispatches, bound.program->serial, translated ? "machine code" : "assembly",
        groups[0], groups[1], groups[2], used_storage, written_storage);
    for (unsigned i = 0; i < uniform_buffer_count; ++i) {
        if (!bound.uniform_buffers[i].empty())
            text += uniform_line(i, bound.uniform_buffers[i], 20);
    }
    for (const unsigned i : BitSet(used_storage)) {
        const char* mark = BitSet(written_storage).contains(i) ? " (written)" : "";
        text += nvn_gl_log_buffer(string_printf("storage %d%s before", i, mark),
                                  bound.storage_buffers[i]);
    }
    text += texture_lines(compute);
    // Images have their own binding table, so texture_lines does not cover them.
    for (unsigned i = 0; i < image_unit_count; ++i) {
        if (const ViewedTexture image = state_.bindings.image(compute, i); image.texture)
            text += describe_texture(string_printf("image %d", i), bound.images[i].texture_index(),
                                     image);
    }
    core::console_write(text);
}

// Call it after the dispatch with the same mask and bindings. A buffer whose hash equals the one
// printed before was most likely left as it was.
void DrawLog::dispatch_results(std::uint32_t written_storage) const {
    std::string text =
        string_printf("    storage buffers written by this dispatch: 0x%x\n", written_storage);
    for (const unsigned i : BitSet(written_storage)) {
        text += nvn_gl_log_buffer(string_printf("storage %d after ", i),
                                  state_.bindings.of(compute).storage_buffers[i]);
    }
    core::console_write(text);
}

}  // namespace ks::gfx::gl
