// The programs, buffers and textures that the game has bound. They last from one list to the next.
#pragma once

#include "gfx/gl/resources/samplers.h"
#include "gfx/gl/resources/stream_buffer.h"
#include "gfx/gl/resources/textures.h"
#include "gfx/gl/shaders/stage_source.h"

namespace ks::gfx::gl {

// Constant buffer 2, in which a translated stage finds its textures.
struct nvn_gl_texture_block {
    struct Size {
        std::int32_t width, height, layers, levels;
    };

    std::array<std::uint32_t, 8> unused_head{};
    std::array<GLuint64, texture_unit_count> handles{};
    std::array<std::uint32_t, 24> unused_images{};
    std::array<Size, texture_unit_count> sizes{};
};
static_assert(offsetof(nvn_gl_texture_block, handles) == 4 * mx_texture_handle_word(0));
static_assert(offsetof(nvn_gl_texture_block, sizes) == 4 * mx_texture_size_word(0));

struct TextureUnit : ResolvedTexture {
    nvn_texture_handle handle;
};

struct StageBindings {
    nvn_program* program = nullptr;
    std::array<BufferRange, uniform_buffer_count> uniform_buffers;
    std::array<BufferRange, storage_buffer_count> storage_buffers;
    std::array<nvn_texture_handle, image_unit_count> images;
    std::array<TextureUnit, texture_unit_count> units;

    // What follows from the units; the masks have a bit for each.
    nvn_gl_texture_block texture_block;
    std::uint32_t integer_textures = 0;
    std::uint32_t signed_textures = 0;
    std::uint32_t dummy_textures = ~0u;
};

struct VertexBindings {
    std::array<VertexAttribState, vertex_attribute_count> attributes;
    std::array<VertexStreamState, vertex_stream_count> streams;
    std::array<BufferRange, vertex_stream_count> buffers;
};

class Bindings {
public:
    // Of a translated stage's constant buffers; 1 holds its own constants and 2 its textures.
    static constexpr unsigned first_uniform_slot = 3;
    // The buffer number by which assembly text asks for the texture handles.
    static constexpr unsigned assembly_handle_buffer = 14;

    Bindings(const Descriptors& descriptors, Textures& textures, StreamBuffer& stream,
             TextureFiltering filtering = {});

    void apply(const cmd::SetTexturePool& command) { texture_pool_ = command.pool; }
    void apply(const cmd::SetSamplerPool& command) { sampler_pool_ = command.pool; }
    void apply(const cmd::BindProgram& command);
    void apply(const cmd::BindUniformBuffer& command);
    void apply(const cmd::BindStorageBuffer& command);
    void apply(const cmd::BindTexture& command);
    void apply(const cmd::BindImage& command);
    void apply(const cmd::BindVertexBuffer& command);
    void apply(const cmd::BindVertexAttribState& command);
    void apply(const cmd::BindVertexStreamState& command);

    // Before a finalized texture's handles go: its units get the dummy texture.
    void forget(const nvn_texture& texture);

    const StageBindings& of(nvn_shader_stage stage) const {
        return stages_[std::to_underlying(stage)];
    }
    // Null unless the bound program still has this stage.
    nvn_program* program(nvn_shader_stage stage) const;
    const VertexBindings& vertices() const { return vertices_; }

    ResolvedTexture resolve(nvn_texture_handle handle) const {
        return descriptors_.nvn_resolve_texture_handle(texture_pool_, sampler_pool_, handle);
    }
    ViewedTexture image(nvn_shader_stage stage, unsigned unit) const {
        return descriptors_.resolve_image(texture_pool_, of(stage).images[unit]);
    }
    GLuint sampler_of(const ResolvedTexture& resolved) {
        return samplers_.nvn_gl_sampler(resolved.sampler);
    }

    // The game may have rewritten a texture that has stayed bound since an earlier batch.
    void refresh_textures(nvn_shader_stage stage, std::uint32_t units);

    // graphics.ini's texture filtering changed while the game runs: the textures bound now and
    // those bound from now on are sampled with it. Answers how many samplers are made again.
    std::size_t change_filtering(TextureFiltering filtering);

    // A storage buffer, a constant buffer of the stage's translation, and a buffer of its assembly
    // text, in the stream buffer. The size is 0 where nothing is bound.
    StreamedRange stream_storage(nvn_shader_stage stage, unsigned slot) {
        return stream(of(stage).storage_buffers[slot]);
    }
    StreamedRange stream_constants(nvn_shader_stage stage, unsigned slot);
    StreamedRange stream_assembly_buffer(nvn_shader_stage stage, unsigned number);

private:
    StageBindings& edit(nvn_shader_stage stage) { return stages_[std::to_underlying(stage)]; }
    void set_unit(nvn_shader_stage stage, unsigned index, const TextureUnit& unit);
    StreamedRange stream_texture_block(nvn_shader_stage stage);
    StreamedRange stream(BufferRange range);

    const Descriptors& descriptors_;
    Textures& textures_;
    StreamBuffer& stream_;
    Samplers samplers_;

    const nvn_texture_pool* texture_pool_ = nullptr;
    const nvn_sampler_pool* sampler_pool_ = nullptr;
    std::array<StageBindings, shader_stage_count> stages_;
    std::array<StreamedRange, shader_stage_count> streamed_blocks_;
    VertexBindings vertices_;
};

}  // namespace ks::gfx::gl
