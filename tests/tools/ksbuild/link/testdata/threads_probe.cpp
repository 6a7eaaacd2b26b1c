// Stands in for the host's sources in a small build of the Windows host: what it needs of the C++
// library. Four threads add to a sum under a mutex, each through a thread-local object of its own,
// and each object's destructor says when it has run. Prints the sum, the number of distinct objects
// and the number destroyed within ten seconds: "10 4 4".
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

extern "C" {
// What the program's module definition exports.
std::uint32_t NvOptimusEnablement = 1;
std::uint32_t AmdPowerXpressRequestHighPerformance = 1;
}

namespace {

std::mutex lock;
std::condition_variable changed;
int destroyed = 0;

struct PerThread {
    std::vector<int> values = std::vector<int>(64);
    // The library runs these as the thread ends, which may be after join returns.
    ~PerThread() {
        const std::scoped_lock hold(lock);
        destroyed += values.size() == 64;
        changed.notify_all();
    }
};
thread_local PerThread per_thread;

}  // namespace

extern "C" int host_main(int, char**) {
    int sum = 0;
    std::set<const void*> objects;
    std::vector<std::thread> threads;
    for (int i = 1; i <= 4; ++i) {
        threads.emplace_back([&, i] {
            per_thread.values[0] = i;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::scoped_lock hold(lock);
            sum += per_thread.values[0];
            objects.insert(&per_thread);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::unique_lock hold(lock);
    changed.wait_for(hold, std::chrono::seconds(10), [] { return destroyed == 4; });
    std::printf("%d %zu %d\n", sum, objects.size(), destroyed);
    return 0;
}
