/*
 * Tests two fixed-size records shared between threads. HandoverLog keeps the first source and
 * frame put for a key and gives up on a key after sixteen taken entries; WaitRecords lends out 64
 * numbered records for waits in progress. Both are tried first on one thread, where every result
 * is known, and then on several at once, where only totals and exclusive ownership can be checked.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gfx/vulkan/stages/desc/handover_log.h"
#include "gfx/vulkan/stages/desc/wait_records.h"

namespace ks::gfx::vk {
namespace {

// Odd, and so invertible modulo 2^64. colliding_keys works only while the log spreads its keys
// with this same multiplier.
constexpr std::uint64_t golden = 0x9E3779B97F4A7C15;

// Newton's iteration modulo 2^64, for odd numbers only. An odd number is its own inverse in the
// lowest 3 bits, and each step doubles the correct bits: 3, 6, 12, 24, 48, 96. For 3, one step
// gives 3 * (2 - 9) = -21, and 3 * -21 = -63, which is 1 modulo 64.
std::uint64_t inverse(std::uint64_t odd) {
    std::uint64_t x = odd;
    for (int i = 0; i < 6; ++i)
        x *= 2 - odd * x;
    return x;
}

// Keys whose entries all start at the same place.
std::vector<std::uint64_t> colliding_keys(std::size_t count) {
    std::vector<std::uint64_t> keys;
    // Multiplying such a key by golden gives back 0x1234 in the top 16 bits with i below, so the
    // keys differ while their products share the top bits.
    for (std::uint64_t i = 1; i <= count; ++i)
        keys.push_back((0x1234ull << 48 | i) * inverse(golden));
    return keys;
}

TEST(HandoverLog, TheFirstWriterOfAKeyKeepsItsEntry) {
    HandoverLog log;
    EXPECT_FALSE(log.find(5));
    EXPECT_TRUE(log.put(5, HandoverSource::container_scan, 40));
    EXPECT_FALSE(log.put(5, HandoverSource::program_set, 41));
    const auto entry = log.find(5);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->frame, 40u);
    EXPECT_EQ(entry->source, HandoverSource::container_scan);
    // Zero is a key like any other and must not be taken for an empty entry.
    EXPECT_TRUE(log.put(0, HandoverSource::preparation, 1));
    EXPECT_TRUE(log.find(0));
}

TEST(HandoverLog, AKeyThatFindsItsSixteenEntriesTakenIsNotRecorded) {
    HandoverLog log;
    const std::vector<std::uint64_t> keys = colliding_keys(17);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_TRUE(log.put(keys[i], HandoverSource::program_set, i)) << i;
    EXPECT_FALSE(log.put(keys[16], HandoverSource::program_set, 16));
    EXPECT_FALSE(log.find(keys[16]));
    EXPECT_EQ(log.find(keys[15])->frame, 15u);
}

TEST(HandoverLog, ThreadsPuttingTheSameKeysLeaveOneEntryEach) {
    HandoverLog log;
    std::atomic<int> first_writers = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Of the 2000 puts exactly 500 may return true, one for each key, whichever thread
            // comes first.
            for (std::uint64_t key = 1; key <= 500; ++key)
                first_writers += log.put(key, HandoverSource::program_set, t);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(first_writers, 500);
}

TEST(WaitRecords, ASixtyFifthWaitGoesUnlisted) {
    WaitRecords records;
    const auto now = WaitRecords::Clock::now();
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(records.claim(100 + i, "stage_ensure", i, now), i);
    EXPECT_EQ(records.claim(999, "prep_stage", 1, now), -1);
    // With all 64 taken, the only free record is 10, so the next claim must get that index.
    records.release(10);
    EXPECT_EQ(records.claim(999, "prep_stage", 7, now), 10);
    const auto listed = records.list();
    ASSERT_EQ(listed.size(), 64u);
    EXPECT_STREQ(listed[10].function, "prep_stage");
    EXPECT_EQ(listed[10].line, 7u);
}

TEST(WaitRecords, ConcurrentWaitsNeverShareARecord) {
    WaitRecords records;
    // The thread number holding each record, 0 for none; this relies on thread numbers never being
    // 0.
    std::atomic<std::uint32_t> owner[WaitRecords::record_count] = {};
    std::atomic<bool> shared = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ListedWait wait(records, "pipe_get", __LINE__);
                if (!wait.listed())
                    continue;
                // Reads the records while other threads claim and release them; the contents vary,
                // so they are not checked.
                const auto list = records.list();
                (void)list;
            }
            const std::uint32_t me = current_thread_number();
            for (int i = 0; i < 2000; ++i) {
                const int index = records.claim(me, "stage_ensure", 1, {});
                if (index < 0)
                    continue;
                std::uint32_t none = 0;
                if (!owner[index].compare_exchange_strong(none, me))
                    shared = true;
                // Cleared before the release: the other way round, the next thread to claim this
                // index could still find the old owner and report a shared record wrongly.
                owner[index] = 0;
                records.release(index);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(shared);
    EXPECT_TRUE(records.list().empty());
}

}  // namespace
}  // namespace ks::gfx::vk
