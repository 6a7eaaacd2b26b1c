// Data-parallel loops whose results do not depend on the number of workers.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

namespace ks {

// The processors this process may run on; at least 1.
unsigned processor_count();

// Calls `task` with every index below `count`, handed out in ascending order to `workers` threads
// (0: one for each processor), of which the calling thread is one.
void parallel_for(std::size_t count, unsigned workers,
                  const std::function<void(std::size_t)>& task);

// The results of `task` for every index below `count`, in index order.
template <class Task, class Value = std::invoke_result_t<Task&, std::size_t>>
std::vector<Value> parallel_map(std::size_t count, unsigned workers, Task task) {
    std::vector<std::optional<Value>> slots(count);
    parallel_for(count, workers, [&](std::size_t index) { slots[index].emplace(task(index)); });
    std::vector<Value> results;
    results.reserve(count);
    for (std::optional<Value>& slot : slots)
        results.push_back(*std::move(slot));
    return results;
}

}  // namespace ks
