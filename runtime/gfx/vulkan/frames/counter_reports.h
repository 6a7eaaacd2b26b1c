// The game's sample counters: occlusion queries begun in a frame slot, and the records that say
// what to do with their results once the slot has finished: add a query's count to the running
// counter, reset it, or report it with a time stamp at a guest address. The running counter is one
// for the whole renderer and carries across slots in submission order.
//
// Render thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gfx/vulkan/frames/command_stream.h"

namespace ks::gfx::vk {

class CounterReports final : public FrameListener {
public:
    static constexpr std::uint32_t queries_per_slot = 512;
    static constexpr std::size_t records_per_slot = 1024;

    // `written` tells the guest-memory caches that the renderer wrote a range of guest memory.
    CounterReports(const Device& device, CommandStream& stream,
                   std::function<void(std::uint64_t address, std::uint64_t size)> written);
    ~CounterReports() override;

    CounterReports(const CounterReports&) = delete;
    CounterReports& operator=(const CounterReports&) = delete;

    // Begins a query in the current slot, its count to be added at the slot's end. False when the
    // device cannot reset queries on the host, or the slot has begun all it may.
    bool begin_count(VkCommandBuffer cmd);
    // Whether the current slot can take another record, and another query with its record. A
    // caller that finds no room submits: the next slot has room.
    bool room_for_record() const;
    bool room_for_query() const;
    bool query_open() const { return open_.has_value(); }
    // Ends the query that is open, if any; the pass that holds it ends.
    void end_open(VkCommandBuffer cmd);
    // False when the slot has no room: nothing was added.
    bool reset_counter();
    bool report_to(std::uint64_t guest_address);

    // Writes 16 bytes: the running counter and the time in nanoseconds.
    static std::int64_t now_ns();

    void slot_opened(int slot, VkCommandBuffer cmd) override;
    void slot_completed(int slot) override;

    std::uint64_t counter() const { return counter_; }

    // Whether a slot still holds reports for the game.
    bool waiting() const {
        return std::ranges::any_of(slots_, [](const Slot& slot) { return !slot.records.empty(); });
    }

private:
    static constexpr std::int32_t reset_record = -1;
    static constexpr std::int32_t report_record = -2;

    struct Record {
        std::int32_t what;  // a query of the slot, or one of the two above
        std::uint64_t address;
    };
    struct Slot {
        std::uint32_t begun = 0;
        bool used = false;
        std::vector<Record> records;
    };

    bool add(Record record);

    const Device& device_;
    CommandStream& stream_;
    std::function<void(std::uint64_t, std::uint64_t)> written_;
    VkQueryPool pool_ = VK_NULL_HANDLE;
    bool unavailable_ = false;
    std::optional<std::uint32_t> open_;
    std::array<Slot, CommandStream::slot_count> slots_;
    std::uint64_t counter_ = 0;
};

}  // namespace ks::gfx::vk
