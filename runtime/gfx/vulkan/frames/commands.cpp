/*
 * Turns drawing and state commands into either a direct Vulkan call or an op kept for the recorder
 * thread. Without a recorder a command goes straight into the stream's command buffer. With one,
 * op() reserves a payload tied to the command buffer recording at that moment, and the command
 * fills in the fixed part and then its arrays. The function made by vulkan_executor later walks
 * the same bytes and issues the real call. The two sides agree only through the payload structs,
 * padded() and the order of the arrays, so a layout change on one side needs the same change on
 * the other.
 */
#include "gfx/vulkan/frames/commands.h"

#include <algorithm>
#include <cstring>

namespace ks::gfx::vk {
namespace {

// The payloads of the ops, each followed by its arrays. Written here and read by the executor
// below, on the recorder thread.
struct Call1 {
    // Called on the recorder thread when the op runs, with the op's command buffer as its first
    // argument.
    Command1 command;
    std::uint32_t a;
};
struct Call2 {
    Command2 command;
    std::uint32_t a, b;
};
struct BindPipeline {
    VkPipelineBindPoint point;
    VkPipeline pipeline;
};
struct VertexInput {
    std::uint32_t bindings, attributes;  // then the descriptions
};
struct VertexBuffers {
    std::uint32_t first, count;  // then the buffers, then the offsets
};
struct PushDescriptors {
    VkPipelineBindPoint point;
    std::uint32_t writes;
    VkPipelineLayout layout;  // then each write: a WriteHeader and its infos
};
struct WriteHeader {
    // element is the first array element written and count the number of infos that follow this
    // header.
    std::uint32_t binding, element, count;
    VkDescriptorType type;
    // Tells the reader which info struct follows, and with it how far to step to the next header.
    bool images;
};
struct BindSets {
    VkPipelineBindPoint point;
    // sets and offsets are element counts. The reader needs sets to find where the dynamic offsets
    // begin.
    std::uint32_t first, sets, offsets;
    VkPipelineLayout layout;  // then the sets, then the dynamic offsets
};
struct PushConstants {
    VkShaderStageFlags stages;
    // offset is a position in the push constant range, not in the payload; size is the number of
    // bytes stored behind this struct.
    std::uint32_t offset, size;
    VkPipelineLayout layout;  // then the bytes
};
struct BindIndex {
    VkIndexType type;
    VkBuffer buffer;
    VkDeviceSize offset;
};
// Filled by position from a braced list. With four fields of one type, swapping two of them still
// compiles but changes what is drawn, so the order must stay that of the initializer in draw().
struct Draw {
    std::uint32_t vertices, instances, first_vertex, first_instance;
};
struct DrawIndexed {
    std::uint32_t indices, instances, first_index;
    // Signed, as in Vulkan: it is added to each index and may be negative.
    std::int32_t vertex_offset;
    std::uint32_t first_instance;
};
struct DrawIndirect {
    std::uint32_t count, stride;
    VkBuffer buffer;
    VkDeviceSize offset;
};
struct DrawIndirectCount {
    // most caps the draws. The GPU reads the real number from count_buffer when it executes the
    // command, so a stored 50 with most at 32 draws 32.
    std::uint32_t most, stride;
    VkBuffer buffer;
    VkDeviceSize offset;
    VkBuffer count_buffer;
    VkDeviceSize count_offset;
};
struct Dispatch {
    std::uint32_t x, y, z;
};
struct Rectangles {
    std::uint32_t first, count;  // then the viewports or scissors
};

// Rounds up to a multiple of 8: 20 becomes 24, and 24 stays 24. Arrays behind a payload may hold
// 64-bit handles, sizes or pointers, so they start at a padded offset to be aligned, given that
// the payload itself starts on an 8-byte boundary.
constexpr std::size_t padded(std::size_t size) { return (size + 7) & ~std::size_t(7); }

// Offsets are in bytes from the start of the payload, not from the end of its struct, so callers
// add the padded struct size themselves. The result points into the op's own memory and is good
// only as long as that memory is.
template <class T>
const T* after(const void* base, std::size_t offset) {
    return reinterpret_cast<const T*>(static_cast<const std::byte*>(base) + offset);
}

// The counterpart of after() on the writing side, with the same byte offsets. The room must
// already have been asked for through the extra argument of op(), since nothing is checked here.
template <class T>
void copy_after(void* base, std::size_t offset, std::span<const T> items) {
    if (items.empty())  // an empty span may hold no pointer at all
        return;
    std::memcpy(static_cast<std::byte*>(base) + offset, items.data(), items.size_bytes());
}

// Whether a push of descriptors fits the op format. The executor rebuilds the writes in an array
// of most_recorded_writes entries, and the format has no place for a pNext chain or texel buffer
// views. Each write must also bring an image or buffer info array, because its infos are copied.
// An empty list passes.
bool recordable(std::span<const VkWriteDescriptorSet> writes) {
    return writes.size() <= Commands::most_recorded_writes &&
           std::ranges::all_of(writes, [](const VkWriteDescriptorSet& write) {
               return !write.pNext && !write.pTexelBufferView &&
                      (write.pImageInfo || write.pBufferInfo);
           });
}

}  // namespace

// Reserves an op of the padded payload size plus `extra` bytes of arrays and returns its start for
// the caller to fill in. A recorder must be set; the public methods test that first. `extra` is
// passed on unrounded, so the total need not be a multiple of 8.
template <class Payload>
Payload* Commands::op(OpKind kind, std::size_t extra) {
    Recorder* recorder = stream_.recorder();
    // Uses recording_for_ops() because recording() would drain the recorder for each op and undo
    // the point of deferring. It still opens a slot when none is recording.
    return reinterpret_cast<Payload*>(
        recorder->allocate(kind, stream_.recording_for_ops(), padded(sizeof(Payload)) + extra));
}

// The deferred form keeps the function and its argument, so the command runs after this returns
// and should not count on state that the render thread changes in the meantime.
void Commands::call(Command1 command, std::uint32_t a) {
    if (!stream_.recorder())
        return command(stream_.recording(), a);
    *op<Call1>(OpKind::call1) = {command, a};
}

void Commands::call(Command2 command, std::uint32_t a, std::uint32_t b) {
    if (!stream_.recorder())
        return command(stream_.recording(), a, b);
    *op<Call2>(OpKind::call2) = {command, a, b};
}

void Commands::bind_pipeline(VkPipelineBindPoint point, VkPipeline pipeline) {
    if (!stream_.recorder())
        return vk_.vkCmdBindPipeline(stream_.recording(), point, pipeline);
    *op<BindPipeline>(OpKind::bind_pipeline) = {point, pipeline};
}

// Copies both arrays into the op, so the caller may reuse its own once this returns. Both
// description structs take 32 bytes on a 64-bit platform: 2 bindings and 3 attributes put the
// attributes at 8 + 64 = 72 and end at 168.
void Commands::set_vertex_input(std::span<const VkVertexInputBindingDescription2EXT> bindings,
                                std::span<const VkVertexInputAttributeDescription2EXT> attributes) {
    if (!stream_.recorder())
        return vk_.vkCmdSetVertexInputEXT(
            stream_.recording(), static_cast<std::uint32_t>(bindings.size()), bindings.data(),
            static_cast<std::uint32_t>(attributes.size()), attributes.data());
    const std::size_t head = padded(sizeof(VertexInput));
    auto* payload =
        op<VertexInput>(OpKind::set_vertex_input, bindings.size_bytes() + attributes.size_bytes());
    *payload = {static_cast<std::uint32_t>(bindings.size()),
                static_cast<std::uint32_t>(attributes.size())};
    copy_after(payload, head, bindings);
    copy_after(payload, head + bindings.size_bytes(), attributes);
}

// Needs at least as many offsets as buffers, in either mode: the count sent to Vulkan is that of
// the buffers.
void Commands::bind_vertex_buffers(std::uint32_t first, std::span<const VkBuffer> buffers,
                                   std::span<const VkDeviceSize> offsets) {
    if (!stream_.recorder())
        return vk_.vkCmdBindVertexBuffers(stream_.recording(), first,
                                          static_cast<std::uint32_t>(buffers.size()),
                                          buffers.data(), offsets.data());
    const std::size_t head = padded(sizeof(VertexBuffers));
    auto* payload =
        op<VertexBuffers>(OpKind::bind_vertex_buffers, buffers.size_bytes() + offsets.size_bytes());
    *payload = {first, static_cast<std::uint32_t>(buffers.size())};
    copy_after(payload, head, buffers);
    // Longer offset spans are cut to the number of buffers. With 2 buffers and 3 offsets, 8 + 16 +
    // 24 = 48 bytes are reserved and 40 filled.
    copy_after(payload, head + buffers.size_bytes(), offsets.first(buffers.size()));
}

void Commands::push_descriptors(VkPipelineBindPoint point, VkPipelineLayout layout,
                                std::span<const VkWriteDescriptorSet> writes) {
    // Writes that the op format can't hold go directly even with a recorder. recording() drains it
    // first, so the ops already stored reach the command buffer before this push and the order of
    // commands is kept.
    if (!stream_.recorder() || !recordable(writes))
        return vk_.vkCmdPushDescriptorSetKHR(stream_.recording(), point, layout, 0,
                                             static_cast<std::uint32_t>(writes.size()),
                                             writes.data());
    // This sum must match the steps of `at` below. Infos need no padding, since both info structs
    // are 24 bytes on a 64-bit platform. An image write of 2 descriptors and a buffer write of 1
    // give 24 + 48 + 24 + 24 = 120 bytes of extra.
    std::size_t extra = 0;
    for (const VkWriteDescriptorSet& write : writes)
        extra += padded(sizeof(WriteHeader)) +
                 write.descriptorCount * (write.pImageInfo ? sizeof(VkDescriptorImageInfo)
                                                           : sizeof(VkDescriptorBufferInfo));
    auto* payload = op<PushDescriptors>(OpKind::push_descriptors, extra);
    *payload = {point, static_cast<std::uint32_t>(writes.size()), layout};
    // For those same two writes `at` goes 16, 40, 88, 112 and ends at 136, the size of the whole
    // op.
    std::size_t at = padded(sizeof(PushDescriptors));
    for (const VkWriteDescriptorSet& write : writes) {
        // The destination set is left out, as Vulkan ignores it for pushed descriptors; both modes
        // push to set number 0.
        auto* header = reinterpret_cast<WriteHeader*>(reinterpret_cast<std::byte*>(payload) + at);
        *header = {write.dstBinding, write.dstArrayElement, write.descriptorCount,
                   write.descriptorType, write.pImageInfo != nullptr};
        at += padded(sizeof(WriteHeader));
        // The pointer decides, not the descriptor type, as it did for the size above and for the
        // header's images flag. All three tests have to stay alike.
        if (write.pImageInfo) {
            copy_after(payload, at, std::span(write.pImageInfo, write.descriptorCount));
            at += write.descriptorCount * sizeof(VkDescriptorImageInfo);
        } else {
            copy_after(payload, at, std::span(write.pBufferInfo, write.descriptorCount));
            at += write.descriptorCount * sizeof(VkDescriptorBufferInfo);
        }
    }
}

// The 8-byte set handles go before the 4-byte dynamic offsets so that both stay aligned. With 2
// sets and 3 offsets the sets start at 24, the offsets at 40, and the op ends at 52. The other way
// round, the sets would start at 36.
void Commands::bind_sets(VkPipelineBindPoint point, VkPipelineLayout layout, std::uint32_t first,
                         std::span<const VkDescriptorSet> sets,
                         std::span<const std::uint32_t> offsets) {
    if (!stream_.recorder())
        return vk_.vkCmdBindDescriptorSets(
            stream_.recording(), point, layout, first, static_cast<std::uint32_t>(sets.size()),
            sets.data(), static_cast<std::uint32_t>(offsets.size()), offsets.data());
    const std::size_t head = padded(sizeof(BindSets));
    auto* payload =
        op<BindSets>(OpKind::bind_descriptor_sets, sets.size_bytes() + offsets.size_bytes());
    *payload = {point, first, static_cast<std::uint32_t>(sets.size()),
                static_cast<std::uint32_t>(offsets.size()), layout};
    copy_after(payload, head, sets);
    copy_after(payload, head + sets.size_bytes(), offsets);
}

void Commands::push_constants(VkPipelineLayout layout, VkShaderStageFlags stages,
                              std::uint32_t offset, std::span<const std::byte> bytes) {
    if (!stream_.recorder())
        return vk_.vkCmdPushConstants(stream_.recording(), layout, stages, offset,
                                      static_cast<std::uint32_t>(bytes.size()), bytes.data());
    // The bytes are copied now, so the caller may change its constants for the next draw without
    // touching this one.
    auto* payload = op<PushConstants>(OpKind::push_constants, bytes.size());
    *payload = {stages, offset, static_cast<std::uint32_t>(bytes.size()), layout};
    copy_after(payload, padded(sizeof(PushConstants)), bytes);
}

void Commands::bind_index(VkBuffer buffer, VkDeviceSize offset, VkIndexType type) {
    if (!stream_.recorder())
        return vk_.vkCmdBindIndexBuffer(stream_.recording(), buffer, offset, type);
    *op<BindIndex>(OpKind::bind_index_buffer) = {type, buffer, offset};
}

void Commands::draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_vertex,
                    std::uint32_t first_instance) {
    if (!stream_.recorder())
        return vk_.vkCmdDraw(stream_.recording(), vertices, instances, first_vertex,
                             first_instance);
    *op<Draw>(OpKind::draw) = {vertices, instances, first_vertex, first_instance};
    // Comes after the payload is complete, because the recorder thread reads it. Draws and
    // dispatches make this call; the state commands before them don't.
    stream_.recorder()->hand_over();
}

void Commands::draw_indexed(std::uint32_t indices, std::uint32_t instances,
                            std::uint32_t first_index, std::int32_t vertex_offset,
                            std::uint32_t first_instance) {
    if (!stream_.recorder())
        return vk_.vkCmdDrawIndexed(stream_.recording(), indices, instances, first_index,
                                    vertex_offset, first_instance);
    *op<DrawIndexed>(OpKind::draw_indexed) = {indices, instances, first_index, vertex_offset,
                                              first_instance};
    stream_.recorder()->hand_over();
}

void Commands::draw_indirect(bool indexed, VkBuffer buffer, VkDeviceSize offset,
                             std::uint32_t count, std::uint32_t stride) {
    if (!stream_.recorder())
        return (indexed ? vk_.vkCmdDrawIndexedIndirect : vk_.vkCmdDrawIndirect)(
            stream_.recording(), buffer, offset, count, stride);
    *op<DrawIndirect>(indexed ? OpKind::draw_indexed_indirect : OpKind::draw_indirect) = {
        count, stride, buffer, offset};
    stream_.recorder()->hand_over();
}

void Commands::draw_indirect_count(bool indexed, VkBuffer buffer, VkDeviceSize offset,
                                   VkBuffer count_buffer, VkDeviceSize count_offset,
                                   std::uint32_t most, std::uint32_t stride) {
    if (!stream_.recorder())
        return (indexed ? vk_.vkCmdDrawIndexedIndirectCount : vk_.vkCmdDrawIndirectCount)(
            stream_.recording(), buffer, offset, count_buffer, count_offset, most, stride);
    *op<DrawIndirectCount>(indexed ? OpKind::draw_indexed_indirect_count
                                   : OpKind::draw_indirect_count) = {
        most, stride, buffer, offset, count_buffer, count_offset};
    stream_.recorder()->hand_over();
}

// Ends no render pass, in either mode. Vulkan forbids a dispatch inside one, so the caller must
// have ended it before, as the stream's outside_pass() does.
void Commands::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (!stream_.recorder())
        return vk_.vkCmdDispatch(stream_.recording(), x, y, z);
    *op<Dispatch>(OpKind::dispatch) = {x, y, z};
    stream_.recorder()->hand_over();
}

void Commands::set_viewports(std::uint32_t first, std::span<const VkViewport> viewports) {
    if (!stream_.recorder())
        return vk_.vkCmdSetViewport(stream_.recording(), first,
                                    static_cast<std::uint32_t>(viewports.size()), viewports.data());
    // Viewports and scissors share the Rectangles payload, and only the op kind tells which
    // element type follows.
    auto* payload = op<Rectangles>(OpKind::set_viewport, viewports.size_bytes());
    *payload = {first, static_cast<std::uint32_t>(viewports.size())};
    copy_after(payload, padded(sizeof(Rectangles)), viewports);
}

void Commands::set_scissors(std::uint32_t first, std::span<const VkRect2D> scissors) {
    if (!stream_.recorder())
        return vk_.vkCmdSetScissor(stream_.recording(), first,
                                   static_cast<std::uint32_t>(scissors.size()), scissors.data());
    auto* payload = op<Rectangles>(OpKind::set_scissor, scissors.size_bytes());
    *payload = {first, static_cast<std::uint32_t>(scissors.size())};
    copy_after(payload, padded(sizeof(Rectangles)), scissors);
}

// Returns the function that replays one op. It holds `vk` by reference, so the call table must
// outlive the returned executor.
Recorder::Executor vulkan_executor(const DeviceCalls& vk) {
    return [&vk](const OpHeader& op, const std::byte* p) {
        // Taken from the op, not from the stream: the stream may be recording another slot by the
        // time this runs.
        const VkCommandBuffer cmd = op.cmd;
        switch (op.kind) {
        // Has no payload to read and issues no Vulkan call.
        case OpKind::filler: break;
        case OpKind::call1: {
            const auto* c = after<Call1>(p, 0);
            c->command(cmd, c->a);
            break;
        }
        case OpKind::call2: {
            const auto* c = after<Call2>(p, 0);
            c->command(cmd, c->a, c->b);
            break;
        }
        case OpKind::bind_pipeline: {
            const auto* c = after<BindPipeline>(p, 0);
            vk.vkCmdBindPipeline(cmd, c->point, c->pipeline);
            break;
        }
        case OpKind::set_vertex_input: {
            const auto* c = after<VertexInput>(p, 0);
            const std::size_t head = padded(sizeof(VertexInput));
            const auto* bindings = after<VkVertexInputBindingDescription2EXT>(p, head);
            // The attributes start where the bindings end, so this offset relies on the stored
            // binding count.
            const auto* attributes = after<VkVertexInputAttributeDescription2EXT>(
                p, head + c->bindings * sizeof(VkVertexInputBindingDescription2EXT));
            vk.vkCmdSetVertexInputEXT(cmd, c->bindings, bindings, c->attributes, attributes);
            break;
        }
        case OpKind::bind_vertex_buffers: {
            const auto* c = after<VertexBuffers>(p, 0);
            const std::size_t head = padded(sizeof(VertexBuffers));
            vk.vkCmdBindVertexBuffers(cmd, c->first, c->count, after<VkBuffer>(p, head),
                                      after<VkDeviceSize>(p, head + c->count * sizeof(VkBuffer)));
            break;
        }
        case OpKind::push_descriptors: {
            const auto* c = after<PushDescriptors>(p, 0);
            // A fixed array avoids an allocation for each push. It can't overflow because
            // recordable() turned away longer lists before they became ops.
            VkWriteDescriptorSet writes[Commands::most_recorded_writes];
            std::size_t at = padded(sizeof(PushDescriptors));
            for (std::uint32_t i = 0; i < c->writes; ++i) {
                const auto* w = after<WriteHeader>(p, at);
                at += padded(sizeof(WriteHeader));
                writes[i] = {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                             .dstBinding = w->binding,
                             .dstArrayElement = w->element,
                             .descriptorCount = w->count,
                             .descriptorType = w->type};
                // The infos are not copied again: the pointers lead into the payload, which must
                // stay untouched until the push below returns. Vulkan reads them during that call.
                if (w->images) {
                    writes[i].pImageInfo = after<VkDescriptorImageInfo>(p, at);
                    at += w->count * sizeof(VkDescriptorImageInfo);
                } else {
                    writes[i].pBufferInfo = after<VkDescriptorBufferInfo>(p, at);
                    at += w->count * sizeof(VkDescriptorBufferInfo);
                }
            }
            vk.vkCmdPushDescriptorSetKHR(cmd, c->point, c->layout, 0, c->writes, writes);
            break;
        }
        case OpKind::bind_descriptor_sets: {
            const auto* c = after<BindSets>(p, 0);
            const std::size_t head = padded(sizeof(BindSets));
            // With no dynamic offsets the last pointer is merely the end of the sets, and Vulkan
            // doesn't read it as the count is 0.
            vk.vkCmdBindDescriptorSets(
                cmd, c->point, c->layout, c->first, c->sets, after<VkDescriptorSet>(p, head),
                c->offsets, after<std::uint32_t>(p, head + c->sets * sizeof(VkDescriptorSet)));
            break;
        }
        case OpKind::push_constants: {
            const auto* c = after<PushConstants>(p, 0);
            vk.vkCmdPushConstants(cmd, c->layout, c->stages, c->offset, c->size,
                                  after<std::byte>(p, padded(sizeof(PushConstants))));
            break;
        }
        case OpKind::bind_index_buffer: {
            const auto* c = after<BindIndex>(p, 0);
            vk.vkCmdBindIndexBuffer(cmd, c->buffer, c->offset, c->type);
            break;
        }
        case OpKind::draw: {
            const auto* c = after<Draw>(p, 0);
            vk.vkCmdDraw(cmd, c->vertices, c->instances, c->first_vertex, c->first_instance);
            break;
        }
        case OpKind::draw_indexed: {
            const auto* c = after<DrawIndexed>(p, 0);
            vk.vkCmdDrawIndexed(cmd, c->indices, c->instances, c->first_index, c->vertex_offset,
                                c->first_instance);
            break;
        }
        // Both kinds share one payload and differ only in the function called. A new kind added to
        // this group would fall to the indexed call.
        case OpKind::draw_indirect:
        case OpKind::draw_indexed_indirect: {
            const auto* c = after<DrawIndirect>(p, 0);
            (op.kind == OpKind::draw_indirect ? vk.vkCmdDrawIndirect : vk.vkCmdDrawIndexedIndirect)(
                cmd, c->buffer, c->offset, c->count, c->stride);
            break;
        }
        case OpKind::draw_indirect_count:
        case OpKind::draw_indexed_indirect_count: {
            const auto* c = after<DrawIndirectCount>(p, 0);
            (op.kind == OpKind::draw_indirect_count ? vk.vkCmdDrawIndirectCount
                                                    : vk.vkCmdDrawIndexedIndirectCount)(
                cmd, c->buffer, c->offset, c->count_buffer, c->count_offset, c->most, c->stride);
            break;
        }
        case OpKind::dispatch: {
            const auto* c = after<Dispatch>(p, 0);
            vk.vkCmdDispatch(cmd, c->x, c->y, c->z);
            break;
        }
        case OpKind::set_viewport: {
            const auto* c = after<Rectangles>(p, 0);
            vk.vkCmdSetViewport(cmd, c->first, c->count,
                                after<VkViewport>(p, padded(sizeof(Rectangles))));
            break;
        }
        case OpKind::set_scissor: {
            const auto* c = after<Rectangles>(p, 0);
            vk.vkCmdSetScissor(cmd, c->first, c->count,
                               after<VkRect2D>(p, padded(sizeof(Rectangles))));
            break;
        }
        }
    };
}

}  // namespace ks::gfx::vk
