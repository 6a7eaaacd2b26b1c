/*
 * Keeps finished recordings in a table of rows and names each by a handle that joins the row's
 * index to its generation. Adding fills a free row, a lookup renews its last use, and collecting
 * frees the finalized and the stale rows and hands their buffers to a small pool, from which later
 * recordings are served. One mutex guards rows, free list and pool: lookups share it, while
 * whatever adds, finalizes, collects or takes a spare buffer holds it alone.
 */
#include "gfx/common/command_lists.h"

#include <bit>
#include <mutex>

#include "gfx/common/statistics.h"

namespace ks::gfx {
namespace {

constexpr std::uint32_t generation_mask = 0x7FFF'FFFF;

constexpr std::size_t max_spare_buffers = 8;

// Bounds included, from 64 KiB to 4 MiB: smaller buffers are cheap to allocate anew, larger ones
// would tie up memory.
constexpr bool worth_keeping(std::size_t capacity) {
    return capacity >= (64 << 10) && capacity <= (4 << 20);
}

// At 60 frames a second this gives 240 frames; a rate below 30, zero included, counts as 30 and
// gives 120.
constexpr std::int64_t lifetime_in_frames(int frame_rate) {
    constexpr int seconds = 4;
    constexpr int lowest_rate = 30;
    return seconds * std::max(frame_rate, lowest_rate);
}

}  // namespace

CommandHandle CommandLists::add(CommandWriter& writer, const RecordingCost& cost) {
    nvn_stats_add(Counter::lists);
    const std::lock_guard hold(lock_);
    if (free_rows_.empty()) {
        free_rows_.push_back(rows_.size());
        rows_.emplace_back();
    }
    const std::uint32_t index = free_rows_.back();
    free_rows_.pop_back();

    nvn_cmdlist_row& row = rows_[index];
    row.used = true;
    row.finalized = false;
    row.length = writer.size();
    row.buffer = writer.take();
    row.cost = cost;
    row.last_use = nvn_presented_frames();
    // The index is stored plus one, so no handle is zero: row 0 of generation 0 gives 1, row 2 of
    // generation 3 gives 0x300000003.
    return (index + 1) | CommandHandle{row.generation} << 32;
}

std::optional<std::size_t> CommandLists::index_of(CommandHandle handle) const {
    // A low half of zero wraps to 0xFFFFFFFF here and fails the range check.
    const std::uint32_t index = std::uint32_t(handle) - 1;
    if (index >= rows_.size() || !rows_[index].used || rows_[index].generation != handle >> 32)
        return std::nullopt;
    return index;
}

std::optional<CommandList> CommandLists::nvn_cmdlist_lookup(CommandHandle handle) {
    const std::shared_lock hold(lock_);
    const auto index = index_of(handle);
    if (!index)
        return std::nullopt;
    nvn_cmdlist_row& row = rows_[*index];
    // Written under the shared lock, so several threads may renew one row at once; last_use is
    // atomic for that.
    row.last_use = nvn_presented_frames();
    return CommandList({row.buffer.data(), row.length});
}

std::optional<CommandList> CommandLists::for_replay(CommandHandle handle) {
    const auto list = nvn_cmdlist_lookup(handle);
    if (!list)
        nvn_stats_add(Counter::unknown_handles);
    return list;
}

// Handles that are no longer known add nothing, and one given twice counts twice.
RecordingCost CommandLists::cost_of(std::span<const CommandHandle> handles) const {
    RecordingCost total;
    const std::shared_lock hold(lock_);
    for (const CommandHandle handle : handles) {
        if (const auto index = index_of(handle)) {
            const RecordingCost& cost = rows_[*index].cost;
            total.command_bytes += cost.command_bytes;
            total.control_bytes += cost.control_bytes;
            total.dispatches += cost.dispatches;
        }
    }
    return total;
}

void CommandLists::finalize(CommandHandle handle) {
    const std::lock_guard hold(lock_);
    if (const auto index = index_of(handle))
        rows_[*index].finalized = true;
}

void CommandLists::nvn_cmdlist_collect(int frame_rate) {
    const std::int64_t oldest_kept = nvn_presented_frames() - lifetime_in_frames(frame_rate);
    const std::lock_guard hold(lock_);
    for (std::uint32_t index = 0; index < rows_.size(); ++index) {
        nvn_cmdlist_row& row = rows_[index];
        if (!row.used || (!row.finalized && row.last_use >= oldest_kept))
            continue;
        recycle(std::move(row.buffer));
        row.used = false;
        // Handles given out earlier for this row stop matching, even once the row is filled again.
        row.generation = (row.generation + 1) & generation_mask;
        free_rows_.push_back(index);
    }
}

// Expects the lock to be held. When the pool is full, evictions_ picks the slots to overwrite in
// turn.
void CommandLists::recycle(RecordingBuffer buffer) {
    if (!worth_keeping(buffer.capacity()))
        return;
    if (spare_buffers_.size() < max_spare_buffers)
        spare_buffers_.push_back(std::move(buffer));
    else
        spare_buffers_[evictions_++ % max_spare_buffers] = std::move(buffer);
}

RecordingBuffer CommandLists::buffer_for(std::size_t size) {
    if (!worth_keeping(size))
        return RecordingBuffer(size);

    std::unique_lock hold(lock_);
    RecordingBuffer* best = nullptr;
    for (RecordingBuffer& spare : spare_buffers_) {
        // At most twice the size, so a small recording does not occupy a large spare: 100 KiB
        // takes one of 100 to 200 KiB.
        const bool fits = spare.capacity() >= size && spare.capacity() <= 2 * size;
        if (fits && (!best || spare.capacity() < best->capacity()))
            best = &spare;
    }
    if (!best) {
        hold.unlock();
        // 100 KiB becomes 128 KiB. As the upper bound of worth_keeping is itself a power of two,
        // rounding up never passes it.
        return RecordingBuffer(std::bit_ceil(size));
    }
    std::swap(*best, spare_buffers_.back());
    RecordingBuffer taken = std::move(spare_buffers_.back());
    spare_buffers_.pop_back();
    return taken;
}

}  // namespace ks::gfx
