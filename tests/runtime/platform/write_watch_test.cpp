/*
 * Checks that a write watch reports written pages once, as runs of neighbouring pages. SetUp
 * watches a fresh mapping and takes its whole range, since a newly watched one counts as written
 * throughout, so later takes show only what the test itself wrote. A take clears the pages it
 * reports, which makes the order of takes part of what is expected.
 */
#include "platform/write_watch.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/virtual_memory.h"
#include "tests/support/support.h"

namespace ks::platform {
namespace {

using Runs = std::vector<PageRun>;
using test::must;

class WriteWatch : public testing::Test {
protected:
    static constexpr std::size_t pages = 4000;

    void SetUp() override {
        ASSERT_TRUE(watch_writes(memory.address(), memory.size()));
        ASSERT_EQ(take(0, pages), Runs{run(0, pages)});
    }
    PageRun run(std::size_t first, std::size_t end) const {
        return {memory.address() + first * page_size, memory.address() + end * page_size};
    }
    Runs take(std::size_t first, std::size_t end) {
        Runs written;
        // The range leaves out the first and last byte of its outer pages, yet whole pages must
        // come back: take(3, 4) asks for page_size - 2 bytes and still gets page 3.
        EXPECT_TRUE(
            take_written_pages(run(first, end).start + 1, (end - first) * page_size - 2, written));
        return written;
    }

    Mapping memory = must(Mapping::allocate(pages * page_size));
};

TEST_F(WriteWatch, ReportsStoresAndFileReadsOnceAndOnlyInTheRangeAsked) {
    const test::Scratch folder;
    memory.data()[3 * page_size] = 1;
    // The two bytes lie on either side of the border between pages 9 and 10, so one file read
    // marks both, as run(9, 11).
    must(
        must(File::open(folder.write("file", "ab"))).read({memory.data() + 10 * page_size - 1, 2}));
    EXPECT_EQ(memory.data()[20 * page_size], 0);

    // Pages 9 and 10 are outside this range and must stay pending for the next take.
    EXPECT_EQ(take(0, 4), Runs{run(3, 4)});
    EXPECT_EQ(take(0, pages), Runs{run(9, 11)});
    EXPECT_EQ(take(0, pages), Runs{});
}

TEST_F(WriteWatch, LosesNoneOfManyScatteredWrites) {
    Runs expected;
    for (std::size_t page = 1; page < pages; page += 2) {
        memory.data()[page * page_size] = 1;
        expected.push_back(run(page, page + 1));
    }
    EXPECT_TRUE(take(0, pages) == expected);
}

// Memory that is filled before its first scan lies in huge pages, where the system has them.
TEST_F(WriteWatch, TellsSinglePagesApartInMemoryThatWasFilledFirst) {
    // SetUp has already scanned the fixture's mapping, so an unscanned one takes its place.
    memory = must(Mapping::allocate(pages * page_size));
    ASSERT_TRUE(watch_writes(memory.address(), memory.size()));
    std::memset(memory.data(), 1, memory.size());
    EXPECT_EQ(take(600, 700), Runs{run(600, 700)});
    EXPECT_EQ(take(0, pages), (Runs{run(0, 600), run(700, pages)}));

    const test::Scratch folder;
    memory.data()[1500 * page_size] = 2;
    must(must(File::open(folder.write("file", "a"))).read({memory.data() + 3000 * page_size, 1}));
    EXPECT_EQ(take(0, pages), (Runs{run(1500, 1501), run(3000, 3001)}));
    EXPECT_EQ(take(0, pages), Runs{});
}

TEST_F(WriteWatch, RefusesARangeThatLeavesTheWatchedOne) {
    Runs written;
    EXPECT_FALSE(take_written_pages(memory.address(), memory.size() + 1, written));
    EXPECT_FALSE(take_written_pages(page_size, page_size, written));
}

}  // namespace
}  // namespace ks::platform
