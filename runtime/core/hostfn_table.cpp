/*
 * Hands out numbered rows for named host functions and reports those called. A name keeps its
 * first index and handler until reset.
 */
#include "core/hostfn_table.h"

#include "core/printf.h"

namespace ks::core {

void HostfnTable::reset() {
    // rows() spans only the rows in use, so the count must be cleared after this loop.
    for (hostfn_row& row : rows())
        std::construct_at(&row);
    count_ = 0;
    rows_called_ = 0;
    index_of_.clear();
}

std::optional<HostfnTable::Added> HostfnTable::add(std::string_view name, const Handler& handler) {
    const std::scoped_lock lock(adding_);
    if (const auto known = index_of_.find(name); known != index_of_.end())
        return Added{known->second, false};
    const std::size_t index = count_;
    if (index == capacity)
        return std::nullopt;
    // The row borrows the map key's characters, which stay put as the map grows.
    rows_[index].name = index_of_.emplace(name, index).first->first.c_str();
    rows_[index].handler = handler;
    // Stored last, so a reader that sees the new count also sees the row filled in.
    count_ = index + 1;
    return Added{index, true};
}

std::string hostfn_report() {
    const std::span<const hostfn_row> rows = hostfn_table().rows();
    std::map<std::int64_t, const hostfn_row*> called;
    for (const hostfn_row& row : rows) {
        // 0 means not called yet, since ranks start at 1.
        if (const std::int64_t order = row.first_call_order)
            called[order] = &row;
    }
    std::string text = string_printf(
        "\nrun-time host functions: %d handed out, %d called, in order of first call:\n",
        rows.size(), called.size());
    for (const auto& [order, row] : called)
        text += string_printf("  %8lld  %s\n", row->calls.load(), row->name);
    return text;
}

}  // namespace ks::core
