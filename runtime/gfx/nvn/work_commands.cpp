// The commands that make the GPU work: draws, dispatches, clears and copies.
#include "gfx/nvn/command_buffer.h"
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

using namespace gfx;
using std::int32_t;
using std::uint32_t;
using std::uint64_t;

// What a view and a region cost the game's command memory.
constexpr std::size_t view_size = 24;
// Both sizes end up in the last argument of nvn_cmd_append. The view's is a fixed number, while
// the region's follows CopyRegion, so a member added there also changes what copies and texture
// clears are charged.
constexpr std::size_t region_size = sizeof(CopyRegion);

// Zero passes, so an empty draw is still appended; a negative first, count or instance number
// makes draw() drop the command.
bool in_range(const cmd::DrawArrays& draw) {
    return draw.first >= 0 && draw.count >= 0 && draw.base_instance >= 0 && draw.instances >= 0;
}

// A base vertex may be negative.
bool in_range(const cmd::DrawElements& draw) {
    return draw.count >= 0 && draw.base_instance >= 0 && draw.instances >= 0;
}

// Fills a Command by position and appends it if the in_range overload for its type accepts it;
// otherwise nothing is recorded. Members beyond the last argument keep their defaults, which lets
// the shorter draw calls share a command type with the instanced ones. Reordering the members of
// the command would therefore break its callers.
template <class Command, class... Arguments>
void draw(Ctx& c, CommandBufferObject& object, Arguments... arguments) {
    if (const Command command{arguments...}; in_range(command))
        nvn_cmd_append(c, object, command);
}

// The handler of a draw whose arguments are the first members of its command.
template <class Command, class... Arguments>
constexpr core::Handler draws = handler<draw<Command, Arguments...>>;

// Has the effect of draws<> with all seven arguments, but logs them first, so that a draw which
// in_range then rejects can still show up in the log.
void draw_elements_instanced(Ctx& c, CommandBufferObject& object, uint32_t mode, uint32_t type,
                             int32_t count, GuestAddress indices, int32_t base_vertex,
                             int32_t base_instance, int32_t instances) {
    static LimitedLog log(6);
    log.print(
        "nvn_gl: DrawElementsInstanced mode %d type %d count %d index %llx x5=%d x6=%d x7=%d\n",
        mode, type, count, indices, base_vertex, base_instance, instances);
    draw<cmd::DrawElements>(c, object, mode, type, count, indices, base_vertex, base_instance,
                            instances);
}

cmd::DrawIndirect arrays_at(uint32_t mode, GuestAddress parameters) {
    return {.mode = mode, .parameters = parameters};
}

cmd::DrawIndirect elements_at(uint32_t mode, uint32_t type, GuestAddress indices,
                              GuestAddress parameters) {
    return {.mode = mode,
            .indexed = true,
            .index_type = type,
            .indices = indices,
            .parameters = parameters};
}

// `describe` makes the command from the leading arguments.
template <auto describe, class... Arguments>
struct IndirectDraw {
    static void once(Ctx& c, CommandBufferObject& object, Arguments... arguments) {
        nvn_cmd_append(c, object, describe(arguments...));
    }

    // Takes the leading arguments of once, followed by where the draw count lies. Arguments
    // belongs to the struct and not to this function, so nothing has to be deduced and further
    // parameters may follow the pack.
    static void counted(Ctx& c, CommandBufferObject& object, Arguments... arguments,
                        GuestAddress count_address, int32_t max_count, uint64_t stride) {
        if (max_count < 0)
            return;
        cmd::DrawIndirect command = describe(arguments...);
        // With this set, draw_count is an upper limit, and the actual number comes from memory at
        // count_address.
        command.count_in_memory = true;
        command.count_address = count_address;
        command.draw_count = max_count;
        command.stride = stride;
        nvn_cmd_append(c, object, command, sizeof count_address);
    }
};

using ArraysIndirect = IndirectDraw<arrays_at, uint32_t, GuestAddress>;
using ElementsIndirect = IndirectDraw<elements_at, uint32_t, uint32_t, GuestAddress, GuestAddress>;

void draw_texture(Ctx& c, CommandBufferObject& object, nvn_texture_handle handle,
                  const FloatRectangle* destination, const FloatRectangle* source) {
    // The encoder sees just the rectangles and may yield nothing, in which case no draw is
    // recorded. The two indices have to be filled in from the handle before the words are copied
    // into the command.
    auto words = nvn_drawtexture_encode(copy_of(destination), copy_of(source));
    if (!words)
        return;
    words->sampler_index = handle.sampler_index();
    words->texture_index = handle.texture_index();
    nvn_cmd_append(c, object, cmd::DrawTexture{handle, *words}, sizeof *words);
}

void dispatch_compute(Ctx& c, CommandBufferObject& object, int32_t x, int32_t y, int32_t z) {
    // Tested while still signed, because the casts below would turn -1 into 4294967295 groups. A
    // zero passes, and is appended and counted as a dispatch like any other.
    if (x < 0 || y < 0 || z < 0)
        return;
    nvn_cmd_append(c, object, cmd::DispatchCompute{{uint32_t(x), uint32_t(y), uint32_t(z)}});
    ++buffer_of(object).cost.dispatches;
}

// The group counts lie in memory at `groups`, so there is nothing to range-check here, and the
// buffer's cost rises by one dispatch whatever they hold.
void dispatch_compute_indirect(Ctx& c, CommandBufferObject& object, GuestAddress groups) {
    nvn_cmd_append(c, object, cmd::DispatchComputeIndirect{groups});
    ++buffer_of(object).cost.dispatches;
}

// One body serves the float, signed and unsigned entry points: the colour is copied as raw bits,
// and `kind` travels with it to say how to read them. As target is unsigned, a negative number
// from the game fails the range test too.
template <ColorKind kind>
void clear_color(Ctx& c, CommandBufferObject& object, uint32_t target, const ColorBits* color,
                 uint32_t mask) {
    if (target < color_target_count)
        nvn_cmd_append(c, object, cmd::ClearColor{target, mask, kind, copy_of(color)},
                       sizeof *color);
}

void clear_depth_stencil(Ctx& c, CommandBufferObject& object, float depth, Boolean clear_depth,
                         int32_t stencil, uint32_t stencil_mask) {
    // The command's members are in another order than the arguments: the clear_depth switch comes
    // before the depth value.
    nvn_cmd_append(c, object, cmd::ClearDepthStencil{clear_depth, depth, stencil, stencil_mask});
}

template <ColorKind kind>
void clear_texture(Ctx& c, CommandBufferObject& object, const TextureObject* texture,
                   const nvn_texture_view* view, const CopyRegion* region, const ColorBits* color,
                   uint32_t mask) {
    // Whether a region was given is kept as a flag beside the copy, as the pointer itself is not
    // recorded. The charge is the same with or without a region.
    nvn_cmd_append(c, object,
                   cmd::ClearTexture{viewed(texture, view), region == nullptr, copy_of(region),
                                     mask, kind, copy_of(color)},
                   view_size + region_size + sizeof *color);
}

void discard_color(Ctx& c, CommandBufferObject& object, uint32_t target) {
    if (target < color_target_count)
        nvn_cmd_append(c, object, cmd::Discard{.color_target = target});
}

void discard_depth_stencil(Ctx& c, CommandBufferObject& object) {
    nvn_cmd_append(c, object, cmd::Discard{.depth_stencil = true});
}

// Joins an address with the row and image strides that the command buffer holds at this moment.
// They must be set before the copy is recorded; a later change does not reach copies already
// appended.
TexelBuffer texels_at(CommandBufferObject& object, GuestAddress address) {
    const nvn_cmdbuf& buffer = buffer_of(object);
    return {address, buffer.copy_row_stride, buffer.copy_image_stride};
}

void copy_buffer_to_texture(Ctx& c, CommandBufferObject& object, GuestAddress source,
                            const TextureObject* texture, const nvn_texture_view* view,
                            const CopyRegion* region) {
    nvn_cmd_append(
        c, object,
        cmd::CopyBufferToTexture{texels_at(object, source), viewed(texture, view), copy_of(region)},
        view_size + region_size);
}

void copy_texture_to_buffer(Ctx& c, CommandBufferObject& object, const TextureObject* texture,
                            const nvn_texture_view* view, const CopyRegion* region,
                            GuestAddress destination) {
    nvn_cmd_append(c, object,
                   cmd::CopyTextureToBuffer{viewed(texture, view), copy_of(region),
                                            texels_at(object, destination)},
                   view_size + region_size);
}

void copy_texture_to_texture(Ctx& c, CommandBufferObject& object, const TextureObject* source,
                             const nvn_texture_view* source_view, const CopyRegion* from,
                             const TextureObject* destination,
                             const nvn_texture_view* destination_view, const CopyRegion* to,
                             uint32_t flags) {
    // Both ends have a view and a region, hence twice the charge of a copy to or from a buffer.
    nvn_cmd_append(
        c, object,
        cmd::CopyTextureToTexture{viewed(source, source_view), copy_of(from),
                                  viewed(destination, destination_view), copy_of(to), flags},
        2 * (view_size + region_size));
}

void downsample(Ctx& c, CommandBufferObject& object, const TextureObject* source,
                const TextureObject* destination) {
    nvn_cmd_append(c, object, cmd::Downsample{record_of(source), record_of(destination)});
}

void downsample_view(Ctx& c, CommandBufferObject& object, const TextureObject* source,
                     const nvn_texture_view* source_view, const TextureObject* destination,
                     const nvn_texture_view* destination_view) {
    nvn_cmd_append(c, object,
                   cmd::DownsampleTextureView{viewed(source, source_view),
                                              viewed(destination, destination_view)},
                   2 * view_size);
}

void update_uniform_buffer(Ctx& c, CommandBufferObject& object, BufferRange buffer, uint64_t offset,
                           uint64_t size, const std::uint8_t* data) {
    // The offset test has to come before the subtraction below, which would wrap for an offset
    // past the end. The size limit looks at what the game asked for, so an oversized update is
    // dropped even if clipping would have made it fit.
    if (!data || offset >= buffer.size || size > max_payload_size)
        return;
    // Clips the update to the end of the buffer: with a 256-byte buffer, offset 192 and size 100,
    // min(100, 64) leaves 64 bytes. A size of zero gives an empty span, which is still appended.
    const std::span inside(data, std::min(size, buffer.size - offset));
    nvn_cmd_append(c, object, cmd::UpdateUniformBuffer{buffer.address, offset, inside});
}

// The type lists of draws<> must follow both the parameters of the call and the leading members of
// the command. DrawElementsBaseVertex, for one, gives five and leaves base_instance and instances
// at their defaults. The tiled downsamples share the handlers of the plain ones.
constexpr host_handler_entry rows[] = {
    {"nvnCommandBufferDrawArrays", draws<cmd::DrawArrays, uint32_t, int32_t, int32_t>},
    {"nvnCommandBufferDrawArraysInstanced",
     draws<cmd::DrawArrays, uint32_t, int32_t, int32_t, int32_t, int32_t>},
    {"nvnCommandBufferDrawElements",
     draws<cmd::DrawElements, uint32_t, uint32_t, int32_t, GuestAddress>},
    {"nvnCommandBufferDrawElementsBaseVertex",
     draws<cmd::DrawElements, uint32_t, uint32_t, int32_t, GuestAddress, int32_t>},
    {"nvnCommandBufferDrawElementsInstanced", handler<draw_elements_instanced>},
    {"nvnCommandBufferDrawArraysIndirect", handler<ArraysIndirect::once>},
    {"nvnCommandBufferDrawElementsIndirect", handler<ElementsIndirect::once>},
    {"nvnCommandBufferMultiDrawArraysIndirectCount", handler<ArraysIndirect::counted>},
    {"nvnCommandBufferMultiDrawElementsIndirectCount", handler<ElementsIndirect::counted>},
    {"nvnCommandBufferDrawTexture", handler<draw_texture>},
    {"nvnCommandBufferDispatchCompute", handler<dispatch_compute>},
    {"nvnCommandBufferDispatchComputeIndirect", handler<dispatch_compute_indirect>},

    {"nvnCommandBufferClearColor", handler<clear_color<ColorKind::floating>>},
    {"nvnCommandBufferClearColori", handler<clear_color<ColorKind::signed_integer>>},
    {"nvnCommandBufferClearColorui", handler<clear_color<ColorKind::unsigned_integer>>},
    {"nvnCommandBufferClearDepthStencil", handler<clear_depth_stencil>},
    {"nvnCommandBufferClearTexture", handler<clear_texture<ColorKind::floating>>},
    {"nvnCommandBufferClearTexturei", handler<clear_texture<ColorKind::signed_integer>>},
    {"nvnCommandBufferClearTextureui", handler<clear_texture<ColorKind::unsigned_integer>>},
    {"nvnCommandBufferClearBuffer", records<cmd::ClearBuffer, BufferRange, uint32_t>},
    {"nvnCommandBufferDiscardColor", handler<discard_color>},
    {"nvnCommandBufferDiscardDepthStencil", handler<discard_depth_stencil>},

    {"nvnCommandBufferCopyBufferToTexture", handler<copy_buffer_to_texture>},
    {"nvnCommandBufferCopyTextureToBuffer", handler<copy_texture_to_buffer>},
    {"nvnCommandBufferCopyTextureToTexture", handler<copy_texture_to_texture>},
    {"nvnCommandBufferCopyBufferToBuffer",
     records<cmd::CopyBufferToBuffer, GuestAddress, GuestAddress, uint64_t>},
    {"nvnCommandBufferDownsample", handler<downsample>},
    {"nvnCommandBufferTiledDownsample", handler<downsample>},
    {"nvnCommandBufferDownsampleTextureView", handler<downsample_view>},
    {"nvnCommandBufferTiledDownsampleTextureView", handler<downsample_view>},
    {"nvnCommandBufferUpdateUniformBuffer", handler<update_uniform_buffer>},
};

}  // namespace

const core::HandlerTable work_commands = rows;

}  // namespace ks::nvn
