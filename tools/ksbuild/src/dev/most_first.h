// The order of the reports' rows.
#pragma once

#include <functional>
#include <map>
#include <vector>

namespace ks {

// Sorts by a count, the highest first. Rows with equal counts keep their order.
// (libstdc++ 12's stable_sort calls a function that it has itself deprecated.)
template <class Row, class CountOf>
void sort_most_first(std::vector<Row>& rows, CountOf count_of) {
    std::multimap<std::int64_t, Row, std::greater<>> sorted;
    for (Row& row : rows) {
        const std::int64_t count = std::invoke(count_of, row);
        sorted.emplace(count, std::move(row));
    }
    rows.clear();
    for (auto& [count, row] : sorted)
        rows.push_back(std::move(row));
}

}  // namespace ks
