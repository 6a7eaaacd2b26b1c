// Recording. Commands go into a host buffer; the memory that the game provides for them is never
// written, only counted, so that the game's callback still runs when it would on the console.
#pragma once

#include "core/handler.h"
#include "gfx/common/command_lists.h"
#include "gfx/nvn/guest_objects.h"

namespace ks::nvn {

struct ProvidedMemory {
    std::uint64_t size = 0;
    std::uint64_t used = 0;

    std::uint64_t free() const { return size > used ? size - used : 0; }
};

// One game thread uses a command buffer at a time.
struct nvn_cmdbuf {
    gfx::CommandWriter writer;
    gfx::RecordingCost cost;  // of the current recording
    std::size_t previous_size = 0;
    bool recording = false;

    ProvidedMemory command_memory;
    ProvidedMemory control_memory;
    GuestAddress callback = 0;
    std::uint64_t callback_data = 0;
    bool callback_disabled = false;
    bool in_callback = false;

    std::uint64_t copy_row_stride = 0;
    std::uint64_t copy_image_stride = 0;
};

nvn_cmdbuf& initialize_command_buffer(CommandBufferObject& object);

// Any entry point works on a command buffer that was never initialised.
inline nvn_cmdbuf& buffer_of(CommandBufferObject& object) {
    if (nvn_cmdbuf* buffer = object.record()) [[likely]]
        return *buffer;
    return initialize_command_buffer(object);
}

void ask_for_command_memory(Ctx& c, CommandBufferObject& object, std::size_t cost);
void grow_recording(nvn_cmdbuf& buffer, std::size_t needed);

// A command costs the game's memory one word and the data that it carries, which is its array
// unless `data_size` says otherwise.
template <class Command>
void nvn_cmd_append(Ctx& c, CommandBufferObject& object, const Command& command,
                    std::optional<std::size_t> data_size = {}) {
    nvn_cmdbuf& buffer = buffer_of(object);
    const std::size_t cost = gfx::record_word_size +
                             gfx::padded_to_words(data_size.value_or(gfx::payload_size(command)));
    ProvidedMemory& memory = buffer.command_memory;
    if (memory.size != 0 && memory.used + cost > memory.size) [[unlikely]]
        ask_for_command_memory(c, object, cost);
    memory.used += cost;
    buffer.cost.command_bytes += cost;

    if (!buffer.writer.has_room_for(gfx::record_size(command))) [[unlikely]]
        grow_recording(buffer, gfx::record_size(command));
    buffer.writer.append(command);
}

template <class Command, class... Arguments>
void record_arguments(Ctx& c, CommandBufferObject& object, Arguments... arguments) {
    nvn_cmd_append(c, object, Command{arguments...});
}

// The handler of an entry point whose arguments are the first members of its command.
template <class Command, class... Arguments>
constexpr core::Handler records = core::handler<record_arguments<Command, Arguments...>>;

// The part of the game's array that fits into a table of `table_size` from `first` on. It is empty
// if either number is negative or out of range, and all zeros if the game gave no array.
template <std::size_t table_size, class T>
std::span<const T> fitted(std::uint32_t first, std::int32_t count, const T* array) {
    static constexpr std::array<T, table_size> zeros{};
    if (first >= table_size || count <= 0)
        return {};
    return {array ? array : zeros.data(), std::min<std::size_t>(count, table_size - first)};
}

// Records a command that fills a table from `first` on.
template <class Command, std::size_t table_size, class T>
void record_table(Ctx& c, CommandBufferObject& object, std::uint32_t first, std::int32_t count,
                  const T* array) {
    if (const auto entries = fitted<table_size>(first, count, array); !entries.empty())
        nvn_cmd_append(c, object, Command{first, entries});
}

}  // namespace ks::nvn
