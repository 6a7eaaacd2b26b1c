/*
 * Tests MakeOnce, a cell whose value is made by the first caller while others wait for it or find
 * it ready. get does the whole sequence and reports which of these happened; claim and finish are
 * the same steps taken separately, for a job that must not wait.
 */
#include "gfx/vulkan/stages/work/make_once.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/word_wait.h"

namespace ks::gfx::vk {
namespace {

TEST(MakeOnce, TheFirstAskerMakesItAndASecondWaitsForTheSameValue) {
    MakeOnce<std::string> cell;
    // Holds the first maker until the second thread's callback, run just before it waits, counts
    // down.
    platform::Latch second_waits(1);
    std::atomic<int> makes = 0;
    MadeHow first_how{}, second_how{};
    const std::string* first_value = nullptr;
    const std::string* second_value = nullptr;

    std::thread first([&] {
        auto [value, how] = cell.get([&] {
            ++makes;
            second_waits.wait();  // made only once the other thread is about to wait
            return std::string("module");
        });
        first_value = &value;
        first_how = how;
    });
    // Without this the second thread could begin first and become the maker.
    while (cell.state() != MakeOnce<std::string>::being_made)
        std::this_thread::yield();
    std::thread second([&] {
        auto [value, how] = cell.get([&] { return ++makes, std::string("other"); },
                                     [&] { return second_waits.count_down(), 0; });
        second_value = &value;
        second_how = how;
    });
    first.join();
    second.join();
    EXPECT_EQ(makes, 1);
    EXPECT_EQ(first_how, MadeHow::made);
    EXPECT_EQ(second_how, MadeHow::waited);
    // Equal addresses show that both threads got the one stored object and not equal copies.
    EXPECT_EQ(first_value, second_value);
    EXPECT_EQ(*second_value, "module");
    EXPECT_EQ(cell.get([] { return std::string("again"); }).second, MadeHow::found);
}

TEST(MakeOnce, AJobThatFindsItBegunDoesNothing) {
    MakeOnce<int> cell;
    ASSERT_TRUE(cell.claim());
    EXPECT_FALSE(cell.claim());
    // Claimed but not finished: there is no value to read yet.
    EXPECT_EQ(cell.value(), nullptr);
    cell.finish(7);
    EXPECT_FALSE(cell.claim());
    EXPECT_EQ(*cell.value(), 7);
}

TEST(MakeOnce, ManyThreadsAskingAtOnceMakeItOnce) {
    for (int round = 0; round < 20; ++round) {
        MakeOnce<int> cell;
        std::atomic<int> makes = 0;
        std::vector<std::thread> threads;
        // Each thread writes only its own element, so no lock is needed.
        std::vector<int> seen(8);
        for (int t = 0; t < 8; ++t)
            threads.emplace_back(
                [&, t] { seen[t] = cell.get([&] { return ++makes * 10; }).first; });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(makes, 1);
        // One make gives 1 * 10; a second would show up as 20.
        EXPECT_EQ(seen, std::vector<int>(8, 10));
    }
}

}  // namespace
}  // namespace ks::gfx::vk
