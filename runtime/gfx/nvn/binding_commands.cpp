// The commands that bind pools, programs, buffers, textures and render targets.
#include "gfx/nvn/command_buffer.h"
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

using namespace gfx;

// Serves both kinds of pool. The table below spells out both types, as a template argument offers
// no call from which Object could be deduced. The command carries the host's record rather than
// the game's object.
template <class Command, class Object>
void set_pool(Ctx& c, CommandBufferObject& object, const Object* pool) {
    nvn_cmd_append(c, object, Command{record_of(pool)});
}

// The command keeps the program's record, which outlives the program, so a list that runs after
// the program's end can still look at `finalized`. The stage mask is passed on as the game gave
// it.
void bind_program(Ctx& c, CommandBufferObject& object, const ProgramObject* program,
                  std::uint32_t stage_mask) {
    nvn_cmd_append(c, object, cmd::BindProgram{record_of(program), stage_mask});
}

// One of the tables that each stage has. A BufferRange arrives as an address and a size.
template <class Command, std::size_t size, class Entry>
struct StageTable {
    static void bind_many(Ctx& c, CommandBufferObject& object, std::uint32_t stage,
                          std::uint32_t first, std::int32_t count, const Entry* array) {
        // A stage number of 6 or more, or a range of which no entry is left, records no command at
        // all. The stage is tested before it is used as an nvn_shader_stage.
        const auto entries = fitted<size>(first, count, array);
        if (stage < shader_stage_count && !entries.empty())
            nvn_cmd_append(c, object, Command{nvn_shader_stage{stage}, first, entries});
    }

    static void bind(Ctx& c, CommandBufferObject& object, std::uint32_t stage, std::uint32_t index,
                     Entry entry) {
        // A single binding is a range of one, so it obeys the same limits as bind_many. The
        // pointer leads to this function's own parameter: whatever nvn_cmd_append records must not
        // refer to it after the return.
        bind_many(c, object, stage, index, 1, &entry);
    }
};

using Uniforms = StageTable<cmd::BindUniformBuffer, uniform_buffer_count, BufferRange>;
using Storage = StageTable<cmd::BindStorageBuffer, storage_buffer_count, BufferRange>;
using Textures = StageTable<cmd::BindTexture, texture_unit_count, nvn_texture_handle>;
using Images = StageTable<cmd::BindImage, image_unit_count, nvn_texture_handle>;

// Vertex buffers belong to no stage, so they need a table without a stage argument. Giving the
// instantiation a name lets the table of rows use it and bind_vertex_buffer call it.
constexpr auto bind_vertex_buffers =
    record_table<cmd::BindVertexBuffer, vertex_stream_count, BufferRange>;

void bind_vertex_buffer(Ctx& c, CommandBufferObject& object, std::uint32_t index,
                        BufferRange range) {
    // As in StageTable::bind, the pointer is good only during this call.
    bind_vertex_buffers(c, object, index, 1, &range);
}

// A count of 0 is a state too.
template <class Command, std::size_t size, class State>
void bind_vertex_states(Ctx& c, CommandBufferObject& object, std::int32_t count,
                        const State* states) {
    // Unlike bind_many, this does not drop an empty list: a count of 0 records a command without
    // entries, and only a negative count is ignored. The range starts at 0, so the game cannot
    // change just a later part of the list.
    if (count >= 0)
        nvn_cmd_append(c, object, Command{fitted<size>(0, count, states)});
}

void set_render_targets(Ctx& c, CommandBufferObject& object, std::int32_t count,
                        const TextureObject* const* colors, const nvn_texture_view* const* views,
                        const TextureObject* depth, const nvn_texture_view* depth_view) {
    // Every target costs the game's command memory, bound or not.
    constexpr std::size_t target_size = 32;
    // Eight colour targets and the depth target make 9 * 32 = 288 bytes, also when the game binds
    // only two.
    constexpr std::size_t data_size = (color_target_count + 1) * target_size;
    std::array<ViewedTexture, color_target_count> targets;
    // A count of -1 becomes 0 and 12 becomes 8, which keeps the loop inside `targets`.
    const std::size_t used = std::clamp<std::int32_t>(count, 0, color_target_count);
    // Either array may be null, and then each of its entries counts as null. A null colour among
    // the others keeps its place, so the targets behind it keep their numbers. Only the first
    // `used` entries go into the command.
    for (std::size_t i = 0; i < used; ++i)
        targets[i] = viewed(colors ? colors[i] : nullptr, views ? views[i] : nullptr);
    nvn_cmd_append(c, object,
                   cmd::SetRenderTargets{viewed(depth, depth_view), std::span(targets).first(used)},
                   data_size);
}

// The group whose notices are counted apart from those of the combined textures.
constexpr int separate = 1;

// Pairs the name of each procedure with its handler. The Deferred and Separate variants run the
// same functions as the plain ones and so record the same commands; they differ in going through
// `noticed`, where `separate` selects the group. Textures and images share a handle type, so a
// mix-up between Textures and Images would still compile.
constexpr host_handler_entry rows[] = {
    {"nvnCommandBufferSetTexturePool", handler<set_pool<cmd::SetTexturePool, TexturePoolObject>>},
    {"nvnCommandBufferSetSamplerPool", handler<set_pool<cmd::SetSamplerPool, SamplerPoolObject>>},
    {"nvnCommandBufferBindProgram", handler<bind_program>},
    {"nvnCommandBufferSetRenderTargets", handler<set_render_targets>},

    {"nvnCommandBufferBindUniformBuffer", handler<Uniforms::bind>},
    {"nvnCommandBufferBindUniformBuffers", handler<Uniforms::bind_many>},
    {"nvnCommandBufferBindUniformBuffersDeferred", noticed<Uniforms::bind_many>},
    {"nvnCommandBufferBindStorageBuffer", handler<Storage::bind>},
    {"nvnCommandBufferBindStorageBuffers", handler<Storage::bind_many>},
    {"nvnCommandBufferBindStorageBuffersDeferred", noticed<Storage::bind_many>},
    {"nvnCommandBufferBindTexture", handler<Textures::bind>},
    {"nvnCommandBufferBindTextures", handler<Textures::bind_many>},
    {"nvnCommandBufferBindTexturesDeferred", noticed<Textures::bind_many>},
    {"nvnCommandBufferBindSeparateTexture", noticed<Textures::bind, separate>},
    {"nvnCommandBufferBindSeparateTextures", noticed<Textures::bind_many, separate>},
    {"nvnCommandBufferBindSeparateTexturesDeferred", noticed<Textures::bind_many, separate>},
    {"nvnCommandBufferBindImage", handler<Images::bind>},
    {"nvnCommandBufferBindImages", handler<Images::bind_many>},
    {"nvnCommandBufferBindImagesDeferred", noticed<Images::bind_many>},

    {"nvnCommandBufferBindVertexBuffer", handler<bind_vertex_buffer>},
    {"nvnCommandBufferBindVertexBuffers", handler<bind_vertex_buffers>},
    {"nvnCommandBufferBindVertexAttribState",
     handler<bind_vertex_states<cmd::BindVertexAttribState, vertex_attribute_count,
                                VertexAttribState>>},
    {"nvnCommandBufferBindVertexStreamState",
     handler<
         bind_vertex_states<cmd::BindVertexStreamState, vertex_stream_count, VertexStreamState>>},
};

}  // namespace

// A const at namespace scope is private to its file unless an earlier declaration makes it extern,
// so the declaration has to come from an included header. The length of `rows` follows from its
// entries; a new procedure needs only a row there.
const core::HandlerTable binding_commands = rows;

}  // namespace ks::nvn
