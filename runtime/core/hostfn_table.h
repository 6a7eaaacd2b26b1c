// The host functions that have guest addresses. Services use registry.h; this is for the
// dispatcher and the audit.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "core/handler.h"

namespace ks::core {

// A cache line each, so that threads which call different ones do not share a counter's line.
struct alignas(64) hostfn_row {
    const char* name = "";
    Handler handler;
    std::atomic<std::int64_t> calls;
    std::atomic<std::int64_t> first_call_order;
};

class HostfnTable {
public:
    static constexpr std::size_t capacity = 4096;

    void reset();

    struct Added {
        std::size_t index;
        bool is_new;
    };

    // Nothing when the name is new and the table is full.
    std::optional<Added> add(std::string_view name, const Handler& handler);

    // Rows are only appended, so they are read without the lock.
    std::span<hostfn_row> rows() { return {rows_.data(), count_.load(std::memory_order_acquire)}; }

    // Relaxed: the count orders nothing, and only the first call takes a rank.
    void count_call(hostfn_row& row) {
        if (row.calls.fetch_add(1, std::memory_order_relaxed) == 0)
            row.first_call_order = ++rows_called_;
    }

private:
    std::array<hostfn_row, capacity> rows_;
    std::atomic<std::size_t> count_;
    std::atomic<std::int64_t> rows_called_;

    std::mutex adding_;
    std::map<std::string, std::size_t, std::less<>> index_of_;  // owns the rows' names
};

HostfnTable& hostfn_table();

// The host functions that the game has called, for the exit reports.
std::string hostfn_report();

}  // namespace ks::core
