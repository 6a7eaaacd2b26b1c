/*
 * Keeps a fixed table of atomic records in which a nonzero thread number marks a record as taken.
 * ListedWait claims one on construction and releases it on destruction, while list reads the table
 * without stopping either.
 */
#include "gfx/vulkan/stages/desc/wait_records.h"

#include "platform/thread.h"

namespace ks::gfx::vk {

int WaitRecords::claim(std::uint32_t thread, const char* function, std::uint32_t line,
                       Clock::time_point start) {
    for (std::size_t i = 0; i < records_.size(); ++i) {
        Record& record = records_[i];
        // Must be reset for each record, since a failed exchange overwrites it with the number of
        // the thread holding the record.
        std::uint32_t free = 0;
        if (!record.thread.compare_exchange_strong(free, thread, std::memory_order_acq_rel))
            continue;
        // Only the pointer is stored, so the text must outlive the record; a string literal or
        // `__func__` does.
        record.function.store(function, std::memory_order_relaxed);
        record.line.store(line, std::memory_order_relaxed);
        record.start.store(start.time_since_epoch().count(), std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void WaitRecords::release(int index) {
    // The range check lets the -1 of a failed claim pass through harmlessly, so ListedWait can
    // release without asking whether it was listed. The other fields stay until the next claim
    // overwrites them.
    if (index >= 0 && static_cast<std::size_t>(index) < records_.size())
        records_[index].thread.store(0, std::memory_order_release);
}

std::vector<WaitRecords::Wait> WaitRecords::list() const {
    std::vector<Wait> waits;
    for (const Record& record : records_) {
        const std::uint32_t thread = record.thread.load(std::memory_order_acquire);
        if (thread == 0)
            continue;
        waits.push_back(
            {thread, record.function.load(std::memory_order_relaxed),
             record.line.load(std::memory_order_relaxed),
             Clock::time_point(Clock::duration(record.start.load(std::memory_order_acquire)))});
    }
    return waits;
}

ListedWait::ListedWait(WaitRecords& records, const char* function, std::uint32_t line,
                       WaitRecords::Clock::time_point start)
    : records_(records), index_(records.claim(current_thread_number(), function, line, start)) {}

ListedWait::~ListedWait() { records_.release(index_); }

std::uint32_t current_thread_number() { return platform::current_thread_id(); }

}  // namespace ks::gfx::vk
