// A command buffer's life, its memory, and the ends of a recording.
#include "core/guest_call.h"
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {

// buffer_of comes here when an object has no record yet, so this function must not call buffer_of
// itself.
nvn_cmdbuf& initialize_command_buffer(CommandBufferObject& object) {
    return object.attach(front_end().command_buffers.make());
}

// nvn_cmd_append calls this before it counts a command that no longer fits. The game's callback is
// expected to add new memory, which replaces command_memory in place, so the command is then
// counted against the new block. If nothing is added, the command is recorded all the same: used
// passes size and free() answers 0.
void ask_for_command_memory(Ctx& c, CommandBufferObject& object, std::size_t cost) {
    constexpr std::uint32_t out_of_command_memory = 0;
    constexpr std::size_t granularity = 256;
    nvn_cmdbuf& buffer = buffer_of(object);
    // Commands that the callback records can still find the old memory full. Without in_callback
    // they would call the callback again from inside itself.
    if (buffer.callback == 0 || buffer.callback_disabled || buffer.in_callback)
        return;
    buffer.in_callback = true;
    // The game is asked for whole multiples of 256 bytes: a cost of 40 asks for 256, a cost of 300
    // for 512.
    core::call_guest(c, buffer.callback, &object, out_of_command_memory,
                     align_up(cost, granularity), buffer.callback_data);
    buffer.in_callback = false;
}

// A recording starts out as large as the one before it, so a steady game seldom gets here twice.
void grow_recording(nvn_cmdbuf& buffer, std::size_t needed) {
    constexpr std::size_t smallest = 1024;
    const std::size_t capacity = buffer.writer.capacity();
    // Doubling alone can be too little for one large command. With a capacity of 4096 and 6000
    // bytes needed, 8192 could not hold both the old contents and the command, so 10096 is asked
    // for.
    const std::size_t wanted = capacity == 0 ? std::max({buffer.previous_size, needed, smallest})
                                             : std::max(2 * capacity, capacity + needed);
    buffer.writer.move_to(device().command_lists.buffer_for(wanted));
}

namespace {

constexpr std::uint64_t control_bytes_per_list = 32;

bool initialize(CommandBufferObject& object) {
    initialize_command_buffer(object);
    return true;
}

// This does not go through retire, so it does not wait for the render thread. The label goes too,
// because labels are kept by guest address and a later object may use the same one.
void finalize(CommandBufferObject& object) {
    device().labels.nvn_label_clear(object.address());
    front_end().command_buffers.destroy(object.detach());
}

void add_command_memory(CommandBufferObject& object, GuestAddress /*pool*/,
                        std::uint64_t /*offset*/, std::uint64_t size) {
    // New memory replaces the old instead of extending it, and used returns to 0: after 4000 of
    // 4096 bytes, adding 8192 leaves 8192 free. A size of 0 stops nvn_cmd_append from asking for
    // memory at all.
    buffer_of(object).command_memory = {.size = size};
}

void add_control_memory(CommandBufferObject& object, GuestAddress /*memory*/, std::uint64_t size) {
    buffer_of(object).control_memory = {.size = size};
}

// std::invoke takes a data member as well as a member function, so size, used and the computed
// free() share this one template.
template <auto memory, auto figure>
std::uint64_t get_memory(CommandBufferObject& object) {
    return std::invoke(figure, buffer_of(object).*memory);
}

template <auto field>
void set(CommandBufferObject& object, std::uint64_t value) {
    buffer_of(object).*field = value;
}

// The plain auto return type copies the field, so no reference into the record reaches the
// handler.
template <auto field>
auto get(CommandBufferObject& object) {
    return buffer_of(object).*field;
}

void set_callback_enabled(CommandBufferObject& object, Boolean enabled) {
    // Stored inverted, so that a fresh record, whose flag is false, has its callback enabled.
    buffer_of(object).callback_disabled = !enabled;
}

// The stride is kept twice: in the record for the getter, and as a command so that it takes its
// place in order among the copies of the list.
template <class Command, auto field>
void set_copy_stride(Ctx& c, CommandBufferObject& object, std::uint64_t stride) {
    set<field>(object, stride);
    nvn_cmd_append(c, object, Command{stride});
}

// Only the recording itself starts afresh. The memory counters and the copy strides carry over
// from the recording before.
void begin_recording(const Ctx& c, CommandBufferObject& object) {
    nvn_cmdbuf& buffer = buffer_of(object);
    buffer.writer.clear();
    buffer.cost = {};
    buffer.recording = true;
    trace_latency(c, "begin recording cb %llx", object.address());
}

gfx::CommandHandle end_recording(const Ctx& c, CommandBufferObject& object) {
    nvn_cmdbuf& buffer = buffer_of(object);
    // Control memory is charged once per list, here, and never leads to the callback. With 64
    // bytes added, the second list brings free() to 0; a third raises used to 96 and free() stays
    // 0.
    buffer.control_memory.used += control_bytes_per_list;
    buffer.cost.control_bytes += control_bytes_per_list;
    // Read before the writer is handed to the command lists. grow_recording uses it as the first
    // capacity of the next recording.
    buffer.previous_size = buffer.writer.size();
    buffer.recording = false;
    const gfx::CommandHandle handle = device().command_lists.add(buffer.writer, buffer.cost);
    trace_latency(c, "end recording cb %llx -> list %llx (%u bytes, %u dispatches)",
                  object.address(), handle, buffer.previous_size, buffer.cost.dispatches);
    return handle;
}

// Submissions that are still queued replay the list first.
void finalize_command_handle(GuestAddress /*device*/, gfx::CommandHandle handle) {
    // The handle is captured by value, because a posted job can run after this call has returned.
    const auto finalize_list = [handle] { device().command_lists.finalize(handle); };
    if (device().render_thread.has_posted_jobs())
        device().render_thread.nvn_job_post(gfx::JobKind::other, finalize_list);
    else
        finalize_list();
}

constexpr auto commands = &nvn_cmdbuf::command_memory;
constexpr auto control = &nvn_cmdbuf::control_memory;

constexpr host_handler_entry rows[] = {
    {"nvnCommandBufferInitialize", handler<initialize>},
    {"nvnCommandBufferFinalize", handler<finalize>},
    {"nvnCommandBufferBeginRecording", handler<begin_recording>},
    {"nvnCommandBufferEndRecording", handler<end_recording>},
    {"nvnCommandBufferIsRecording", handler<get<&nvn_cmdbuf::recording>>},
    {"nvnDeviceFinalizeCommandHandle", handler<finalize_command_handle>},

    {"nvnCommandBufferAddCommandMemory", handler<add_command_memory>},
    {"nvnCommandBufferGetCommandMemorySize", handler<get_memory<commands, &ProvidedMemory::size>>},
    {"nvnCommandBufferGetCommandMemoryUsed", handler<get_memory<commands, &ProvidedMemory::used>>},
    {"nvnCommandBufferGetCommandMemoryFree", handler<get_memory<commands, &ProvidedMemory::free>>},
    {"nvnCommandBufferAddControlMemory", handler<add_control_memory>},
    {"nvnCommandBufferGetControlMemorySize", handler<get_memory<control, &ProvidedMemory::size>>},
    {"nvnCommandBufferGetControlMemoryUsed", handler<get_memory<control, &ProvidedMemory::used>>},
    {"nvnCommandBufferGetControlMemoryFree", handler<get_memory<control, &ProvidedMemory::free>>},
    {"nvnCommandBufferSetMemoryCallback", handler<set<&nvn_cmdbuf::callback>>},
    {"nvnCommandBufferGetMemoryCallback", handler<get<&nvn_cmdbuf::callback>>},
    {"nvnCommandBufferSetMemoryCallbackData", handler<set<&nvn_cmdbuf::callback_data>>},
    {"nvnCommandBufferGetMemoryCallbackData", handler<get<&nvn_cmdbuf::callback_data>>},
    {"nvnCommandBufferSetCommandMemoryCallbackEnabled", handler<set_callback_enabled>},

    {"nvnCommandBufferSetCopyRowStride",
     handler<set_copy_stride<gfx::cmd::SetCopyRowStride, &nvn_cmdbuf::copy_row_stride>>},
    {"nvnCommandBufferGetCopyRowStride", handler<get<&nvn_cmdbuf::copy_row_stride>>},
    {"nvnCommandBufferSetCopyImageStride",
     handler<set_copy_stride<gfx::cmd::SetCopyImageStride, &nvn_cmdbuf::copy_image_stride>>},
    {"nvnCommandBufferGetCopyImageStride", handler<get<&nvn_cmdbuf::copy_image_stride>>},
};

}  // namespace

const core::HandlerTable command_buffer_calls = rows;

}  // namespace ks::nvn
