/*
 * Shares a loop's indices among threads through one atomic counter, so a slow task does not hold
 * up the rest.
 */
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace ks {

unsigned processor_count() { return std::max(1u, std::thread::hardware_concurrency()); }

void parallel_for(std::size_t count, unsigned workers,
                  const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t index; (index = next++) < count;)
            task(index);
    };
    const auto wanted = std::min<std::size_t>(count, workers == 0 ? processor_count() : workers);
    // Declared after `next`, so the threads are joined before the counter they use is gone.
    std::vector<std::jthread> others;
    while (others.size() + 1 < wanted)
        others.emplace_back(work);
    work();
}

}  // namespace ks
