/*
 * Keeps what the game's commands bind for each stage and turns it into what shaders read: a block
 * of texture handles and sizes, and buffer ranges placed in the stream buffer. Buffer and image
 * commands are only stored, while textures are resolved when bound, and set_unit derives the block
 * and the masks from them. The stream methods fetch the data when they are called. A streamed
 * texture block is used again until set_unit empties its record or the stream buffer no longer
 * holds it.
 */
#include "gfx/gl/replay/bindings.h"

#include "base/bit_set.h"
#include "gfx/common/render_thread.h"
#include "gfx/common/statistics.h"

namespace ks::gfx::gl {
namespace {

constexpr unsigned own_constants_slot = 1;
// Added to the level count of a 3D texture: with 5 levels, the word holds 65536 + 5 = 65541.
constexpr std::int32_t is_3d_flag = 1 << 16;
constexpr int cube_faces = 6;

nvn_gl_texture_block::Size size_of(const Image& image, const ViewShape& view) {
    const CopyRegion level = image.level_region(view.base_level);
    if (view.target == GL_TEXTURE_3D)
        return {level.width, level.height, level.depth, view.levels + is_3d_flag};
    // OpenGL counts the layers of a cube array in faces, so 12 layers are 2 cubes.
    const int layers_per_element = view.target == GL_TEXTURE_CUBE_MAP_ARRAY ? cube_faces : 1;
    return {level.width, level.height, view.layers / layers_per_element, view.levels};
}

}  // namespace

Bindings::Bindings(const Descriptors& descriptors, Textures& textures, StreamBuffer& stream,
                   TextureFiltering filtering)
    : descriptors_(descriptors), textures_(textures), stream_(stream), samplers_(filtering) {
    // Units start with the dummy's handle, because sampling through an invalid bindless handle is
    // undefined.
    for (StageBindings& stage : stages_) {
        stage.texture_block.handles.fill(textures.dummy_handle());
        stage.texture_block.sizes.fill({1, 1, 1, 1});
    }
}

void Bindings::apply(const cmd::BindProgram& command) {
    // One command can set several stages: a mask of 0b101 sets stages 0 and 2.
    for (const unsigned stage : BitSet(bits(command.stage_mask, 0, shader_stage_count)))
        stages_[stage].program = command.program;
}

nvn_program* Bindings::program(nvn_shader_stage stage) const {
    nvn_program* bound = of(stage).program;
    // Tested at each call, because a program can be finalized while it is still bound.
    return bound && !bound->finalized && bound->stage(stage).present() ? bound : nullptr;
}

void Bindings::apply(const cmd::BindUniformBuffer& command) {
    // first plus the number of ranges must fit the array; slots outside that span keep their
    // ranges. The same holds for the copies into storage buffers, images and vertex buffers.
    std::ranges::copy(command.ranges, edit(command.stage).uniform_buffers.begin() + command.first);
}

void Bindings::apply(const cmd::BindStorageBuffer& command) {
    std::ranges::copy(command.ranges, edit(command.stage).storage_buffers.begin() + command.first);
}

void Bindings::apply(const cmd::BindImage& command) {
    std::ranges::copy(command.handles, edit(command.stage).images.begin() + command.first);
}

void Bindings::apply(const cmd::BindVertexBuffer& command) {
    std::ranges::copy(command.ranges, vertices_.buffers.begin() + command.first);
}

void Bindings::apply(const cmd::BindVertexAttribState& command) {
    // Attributes that the command does not list fall back to their defaults, whereas streams that
    // are not listed below keep their state.
    vertices_.attributes = {};
    std::ranges::copy(command.attributes, vertices_.attributes.begin());
}

void Bindings::apply(const cmd::BindVertexStreamState& command) {
    std::ranges::copy(command.streams, vertices_.streams.begin());
}

void Bindings::apply(const cmd::BindTexture& command) {
    const ScopedActivity activity("texture handle (view, sampler, bindless handle)");
    const ScopedTime time(TimeCategory::handle);
    // Resolved with the pools set at this moment, so a later pool change does not alter units
    // already bound. Images are resolved only when asked for.
    for (unsigned index = command.first; const nvn_texture_handle handle : command.handles)
        set_unit(command.stage, index++, {resolve(handle), handle});
}

void Bindings::set_unit(nvn_shader_stage stage, unsigned index, const TextureUnit& unit) {
    // Without a texture these values stay: the unit gets the dummy's handle, a size of zeros and
    // its bit in dummy_textures.
    GLuint64 handle = 0;
    nvn_gl_texture_block::Size size{};
    ColorKind kind = ColorKind::floating;
    if (unit.texture) {
        nvn_gl_view& view = textures_.for_reading(unit);
        handle = view.handle(sampler_of(unit));
        size = size_of(image_of(*unit.texture), view.shape());
        kind = color_kind(view.format());
    }
    StageBindings& bound = edit(stage);
    bound.units[index] = unit;
    bound.texture_block.handles[index] = handle != 0 ? handle : textures_.dummy_handle();
    bound.texture_block.sizes[index] = size;
    assign_bit(bound.dummy_textures, index, handle == 0);
    // Signed textures have their bit in both masks, unsigned ones only in this one.
    assign_bit(bound.integer_textures, index, kind != ColorKind::floating);
    assign_bit(bound.signed_textures, index, kind == ColorKind::signed_integer);
    // Empties the record, so that the next stream_texture_block copies the changed block.
    streamed_blocks_[std::to_underlying(stage)] = {};
}

void Bindings::forget(const nvn_texture& texture) {
    for (unsigned stage = 0; stage < shader_stage_count; ++stage) {
        for (unsigned index = 0; index < texture_unit_count; ++index) {
            // The unit keeps the game's handle and loses only the resolved texture and sampler.
            if (const TextureUnit& unit = stages_[stage].units[index]; unit.texture == &texture)
                set_unit(nvn_shader_stage(stage), index, {{}, unit.handle});
        }
    }
}

void Bindings::refresh_textures(nvn_shader_stage stage, std::uint32_t units) {
    // With units 0b0111 and dummy_textures 0b0010, units 0 and 2 are visited.
    for (const unsigned index : BitSet(units & ~of(stage).dummy_textures)) {
        if (const TextureUnit& unit = of(stage).units[index]; unit.live())
            textures_.nvn_gl_texture_make_current(*unit.texture);
    }
}

std::size_t Bindings::change_filtering(TextureFiltering filtering) {
    // The samplers must change first: a bindless handle joins a view with a sampler, so set_unit
    // then fetches new handles for the live units.
    const std::size_t made = samplers_.change(filtering);
    for (unsigned stage = 0; stage < shader_stage_count; ++stage) {
        for (unsigned index = 0; index < texture_unit_count; ++index) {
            if (const TextureUnit unit = stages_[stage].units[index]; unit.live())
                set_unit(nvn_shader_stage(stage), index, unit);
        }
    }
    return made;
}

StreamedRange Bindings::stream(BufferRange range) {
    return range.empty() ? StreamedRange{} : stream_.nvn_gl_stream_cached(range);
}

StreamedRange Bindings::stream_texture_block(nvn_shader_stage stage) {
    StreamedRange& streamed = streamed_blocks_[std::to_underlying(stage)];
    if (!stream_.is_current(streamed))
        streamed = stream_.nvn_gl_stream(record_bytes(of(stage).texture_block));
    return streamed;
}

StreamedRange Bindings::stream_constants(nvn_shader_stage stage, unsigned slot) {
    // Slot 5 is uniform buffer 5 - 3 = 2.
    if (slot >= first_uniform_slot)
        return stream(of(stage).uniform_buffers[slot - first_uniform_slot]);
    if (slot == mx_texture_buffer)
        return stream_texture_block(stage);
    if (slot != own_constants_slot)
        return {};
    // The stage must have a program bound here, since its constants are read straight from it.
    const ByteView constants = of(stage).program->stage(stage).constants;
    return stream({reinterpret_cast<std::uint64_t>(constants.data()), constants.size()});
}

StreamedRange Bindings::stream_assembly_buffer(nvn_shader_stage stage, unsigned number) {
    if (number != assembly_handle_buffer)
        return stream(number < uniform_buffer_count ? of(stage).uniform_buffers[number]
                                                    : BufferRange{});
    // Only the handles, without the block's head and sizes, and streamed anew at each call. Other
    // numbers index the uniform buffers directly, without the offset of 3.
    return stream_.nvn_gl_stream(record_bytes(of(stage).texture_block.handles));
}

}  // namespace ks::gfx::gl
