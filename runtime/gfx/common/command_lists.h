// The finished recordings, found by their handles. The game need not finalize a list, so one that
// nobody has looked up for some seconds is collected; its buffer serves a later recording.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "gfx/model/command_writer.h"

namespace ks::gfx {

// What a recording would have taken of the memory that the game provides.
struct RecordingCost {
    std::uint64_t command_bytes = 0;
    std::uint64_t control_bytes = 0;
    std::uint64_t dispatches = 0;
};

class CommandLists {
public:
    // Takes the records out of `writer`.
    CommandHandle add(CommandWriter& writer, const RecordingCost& cost);

    // Keeps the list alive. Its records stay until the render thread next collects, and longer
    // unless it is finalized.
    std::optional<CommandList> nvn_cmdlist_lookup(CommandHandle handle);

    // The same for a replay, which counts an unknown handle.
    std::optional<CommandList> for_replay(CommandHandle handle);

    RecordingCost cost_of(std::span<const CommandHandle> handles) const;

    void finalize(CommandHandle handle);

    // On the render thread, between replays.
    void nvn_cmdlist_collect(int frame_rate);

    // A buffer of at least `size` bytes, one that was used before if a suitable one is kept.
    RecordingBuffer buffer_for(std::size_t size);

private:
    struct nvn_cmdlist_row {
        bool used = false;
        bool finalized = false;
        std::uint32_t generation = 0;
        RecordingBuffer buffer;
        std::size_t length = 0;
        RecordingCost cost;
        std::atomic<std::int64_t> last_use = 0;  // in presented frames
    };

    std::optional<std::size_t> index_of(CommandHandle handle) const;
    void recycle(RecordingBuffer buffer);

    mutable std::shared_mutex lock_;
    std::deque<nvn_cmdlist_row> rows_;
    std::vector<std::uint32_t> free_rows_;
    std::vector<RecordingBuffer> spare_buffers_;
    std::size_t evictions_ = 0;
};

}  // namespace ks::gfx
