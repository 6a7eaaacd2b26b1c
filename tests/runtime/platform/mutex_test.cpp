#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace ks::platform {
namespace {

// Constant-initialised, as the host's own tables that hold one are: this fails to compile where
// the mutex needs a constructor to run.
constinit Mutex shared_mutex;
constinit long long shared_total = 0;

TEST(Mutex, KeepsOutOtherThreadsWhileHeld) {
    {
        const std::lock_guard lock(shared_mutex);
        bool taken_elsewhere = true;
        std::thread([&] { taken_elsewhere = shared_mutex.try_lock(); }).join();
        EXPECT_FALSE(taken_elsewhere);
    }
    ASSERT_TRUE(shared_mutex.try_lock());
    shared_mutex.unlock();

    // Unlocked additions of this many would lose some on a machine with more than one processor.
    constexpr int threads = 4, additions = 200'000;
    std::vector<std::thread> adders;
    for (int thread = 0; thread < threads; ++thread) {
        adders.emplace_back([] {
            for (int addition = 0; addition < additions; ++addition) {
                const std::lock_guard lock(shared_mutex);
                shared_total = shared_total + 1;
            }
        });
    }
    for (std::thread& adder : adders)
        adder.join();
    EXPECT_EQ(shared_total, threads * additions);
}

}  // namespace
}  // namespace ks::platform
