/*
 * Counts samples with occlusion queries and delivers the totals to guest memory once a frame slot
 * has finished. While a slot records, begin_count, reset_counter and report_to append to its list
 * in call order, and slot_completed replays that list against the one running counter. Queries
 * share a single pool, made on first use and split into 512 per slot. slot_opened has to run
 * before a slot records again, as it resets the slot's queries and empties its list.
 */
#include "gfx/vulkan/frames/counter_reports.h"

#include <chrono>
#include <cstring>

#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {

CounterReports::CounterReports(const Device& device, CommandStream& stream,
                               std::function<void(std::uint64_t, std::uint64_t)> written)
    : device_(device), stream_(stream), written_(std::move(written)) {
    stream.add_listener(*this);
}

CounterReports::~CounterReports() {
    stream_.remove_listener(*this);
    if (pool_)
        device_.calls().vkDestroyQueryPool(device_.handle(), pool_, nullptr);
}

std::int64_t CounterReports::now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CounterReports::add(Record record) {
    Slot& slot = slots_[stream_.current_slot()];
    if (slot.records.size() >= records_per_slot)
        return false;
    slot.records.push_back(record);
    return true;
}

bool CounterReports::begin_count(VkCommandBuffer cmd) {
    // unavailable_ keeps the lack of the feature from being reported on each call; later calls go
    // straight to the pool test below and return false.
    if (!pool_ && !unavailable_) {
        if (!device_.features().v12.hostQueryReset) {
            unavailable_ = true;
            missing("SAMPLES_PASSED counters on a GPU without hostQueryReset");
            return false;
        }
        const VkQueryPoolCreateInfo info{
            .sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
            .queryType = VK_QUERY_TYPE_OCCLUSION,
            .queryCount = queries_per_slot * CommandStream::slot_count};
        check(device_.calls().vkCreateQueryPool(device_.handle(), &info, nullptr, &pool_),
              "vkCreateQueryPool(V.device, &qi, NULL, &g_oq_pool)");
        // A query must be reset before its first use, and the slot now recording was opened before
        // the pool existed, so the whole pool is reset from the host.
        device_.calls().vkResetQueryPool(device_.handle(), pool_, 0, info.queryCount);
    }
    Slot& slot = slots_[stream_.current_slot()];
    if (!pool_ || slot.begun == queries_per_slot || slot.records.size() >= records_per_slot)
        return false;
    const std::uint32_t query = slot.begun++;
    slot.used = true;
    // Exact sample counts where the device has them, as the game's counter gives.
    const VkQueryControlFlags precise =
        device_.features().core.features.occlusionQueryPrecise ? VK_QUERY_CONTROL_PRECISE_BIT : 0;
    // Queries are numbered within the slot and offset into the pool: query 3 of slot 1 is pool
    // query 515.
    device_.calls().vkCmdBeginQuery(
        cmd, pool_, queries_per_slot * static_cast<std::uint32_t>(stream_.current_slot()) + query,
        precise);
    open_ = query;
    // Cannot fail, as room was tested above. A query's number is never negative, so it cannot be
    // mistaken for reset_record or report_record.
    add({static_cast<std::int32_t>(query), 0});
    return true;
}

void CounterReports::end_open(VkCommandBuffer cmd) {
    if (!open_)
        return;
    device_.calls().vkCmdEndQuery(
        cmd, pool_, queries_per_slot * static_cast<std::uint32_t>(stream_.current_slot()) + *open_);
    open_.reset();
}

bool CounterReports::reset_counter() { return add({reset_record, 0}); }

bool CounterReports::report_to(std::uint64_t guest_address) {
    return add({report_record, guest_address});
}

bool CounterReports::room_for_record() const {
    return slots_[stream_.current_slot()].records.size() < records_per_slot;
}

bool CounterReports::room_for_query() const {
    const Slot& slot = slots_[stream_.current_slot()];
    return slot.begun < queries_per_slot && slot.records.size() < records_per_slot;
}

void CounterReports::slot_opened(int index, VkCommandBuffer cmd) {
    Slot& slot = slots_[index];
    if (pool_ && slot.used)
        device_.calls().vkCmdResetQueryPool(cmd, pool_, queries_per_slot * index, queries_per_slot);
    slot.used = false;
    slot.begun = 0;
    slot.records.clear();
}

void CounterReports::slot_completed(int index) {
    Slot& slot = slots_[index];
    if (slot.records.empty())
        return;
    std::vector<std::uint64_t> results(slot.begun, 0);
    // A slot may hold only resets and reports, even with no pool made, and Vulkan does not allow a
    // read of 0 queries.
    if (slot.begun &&
        device_.calls().vkGetQueryPoolResults(
            device_.handle(), pool_, queries_per_slot * index, slot.begun,
            results.size() * sizeof(std::uint64_t), results.data(), sizeof(std::uint64_t),
            VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT) != VK_SUCCESS)
        std::ranges::fill(results, 0);  // the reports count nothing rather than stop
    // Order matters: with the counter at 100, the records query (40 samples), report, reset, query
    // (7 samples), report write 140 and then 7.
    for (const Record& record : slot.records) {
        if (record.what >= 0) {
            counter_ += results[static_cast<std::size_t>(record.what)];
        } else if (record.what == reset_record) {
            counter_ = 0;
        } else if (record.address) {
            // The time is the CPU's steady clock as the slot is processed, not when the GPU
            // reached the report. The guest address serves as a host pointer unchanged.
            const std::uint64_t report[2] = {counter_, static_cast<std::uint64_t>(now_ns())};
            std::memcpy(reinterpret_cast<void*>(record.address), report, sizeof report);
            written_(record.address, sizeof report);
        }
    }
    slot.records.clear();
}

}  // namespace ks::gfx::vk
