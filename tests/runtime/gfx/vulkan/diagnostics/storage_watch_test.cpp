/*
 * Checks a watch that catches CPU writes into one storage buffer range by taking write access away
 * from its pages. A draw with the chosen stage key and a range at the chosen binding protects the
 * pages; the first write faults, is reported if it lies in the range, and makes the pages writable
 * until the next draw protects them again. The tests therefore alternate draws and writes, and
 * read the result from the lines passed to the callback, the counters and the pages' access.
 */
#include "gfx/vulkan/diagnostics/storage_watch.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "core/guest_call.h"
#include "platform/thread.h"
#include "platform/virtual_memory.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using platform::page_size;
using test::must;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::SizeIs;
using testing::StartsWith;

constexpr std::uint64_t key = 0xFEED'0000'0000'0042;
constexpr unsigned binding = 3;

// Four pages; the watched range starts inside the second and ends inside the third.
struct Watched {
    // The order of these members matters: the range is computed from the mapping, and the watch,
    // declared last, is destroyed first, while the pages and the list its callback fills still
    // exist.
    platform::Mapping memory = must(platform::Mapping::allocate(4 * page_size));
    // Starts at byte 100 of the second page and ends page_size + 200 bytes later, at byte 300 of
    // the third, so both edges share a page with bytes that are not watched.
    BufferRange range{memory.address() + page_size + 100, page_size + 200};
    std::array<BufferRange, storage_buffer_count> storage{};
    std::vector<std::string> lines;
    StorageWriteWatch watch;

    // The callback keeps `this`, so a Watched must stay where it was built.
    explicit Watched(StorageWatchSettings settings = {key, binding})
        : watch(settings, [this](std::string_view line) { lines.emplace_back(line); }) {
        storage[binding] = range;
    }

    // Volatile, so that each store reaches memory and can fault. Offsets past the range are fine
    // while they stay in the mapping.
    volatile std::uint8_t& at(std::uint64_t offset) {
        return *reinterpret_cast<volatile std::uint8_t*>(range.address + offset);
    }
    void draw(std::uint64_t fragment_key = key) { watch.draw(fragment_key, storage); }
    platform::Access access() const { return platform::region_of(range.address)->access; }
    // Leaves out the line that announces the watch, so that an empty result means no write was
    // reported.
    std::vector<std::string> write_lines() const {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.starts_with("nvn_vk_watch: write of"))
                found.push_back(line);
        return found;
    }
};

std::string hex(std::uint64_t value) { return fmt::format("{:x}", value); }

TEST(StorageWatchSettings, TakeAKeyAndABindingThatStagesCanHave) {
    struct Case {
        const char* text;
        std::uint64_t key;
        unsigned binding;
        bool refused;
    };
    const Case cases[] = {
        {"", 0, 0, false},
        {"0", 0, 0, false},
        {"1f2e", 0x1f2e, 0, false},
        {"0x1F2E,7", 0x1f2e, 7, false},
        {"1f2e,", 0x1f2e, 0, false},
        {"1f2e,31", 0x1f2e, 31, false},
        {"1f2e,32", 0, 0, true},
        {"1f2e,-1", 0, 0, true},
        {"1f2e,4000000000", 0, 0, true},
        {"1f2e,many", 0, 0, true},
    };
    // A refused binding drops the key as well: "1f2e,32" gives key 0 and binding 0, which is the
    // setting for off. Bindings go up to 31, and an empty one after the comma is 0.
    for (const Case& c : cases) {
        std::string refusal;
        const StorageWatchSettings settings = StorageWatchSettings::from_text(c.text, &refusal);
        EXPECT_EQ(settings.stage_key, c.key) << c.text;
        EXPECT_EQ(settings.binding, c.binding) << c.text;
        EXPECT_EQ(!refusal.empty(), c.refused) << c.text << ": " << refusal;
    }
}

TEST(StorageWatch, ArmsOnlyForItsStageWithARangeBound) {
    // Key 0 means off, even for a draw whose own key is 0.
    Watched off({0, binding});
    off.draw(0);
    Watched other;
    other.draw(key + 1);
    Watched unbound;
    unbound.storage[binding] = {unbound.range.address, 0};
    unbound.draw();
    Watched short_table;
    // The table holds bindings 0 to 2, so binding 3 lies past its end and must not be read.
    short_table.watch.draw(key, std::span(short_table.storage).first(binding));
    for (Watched* w : {&off, &other, &unbound, &short_table}) {
        EXPECT_FALSE(w->watch.armed());
        w->at(0) = 1;  // would fault if watched
        EXPECT_THAT(w->lines, ElementsAre());
        EXPECT_EQ(w->access(), platform::Access::read_write);
    }
}

TEST(StorageWatch, ReportsWritesIntoTheRangeOnceBetweenDraws) {
    Watched w;
    // Written before the first draw, while the pages are still open. The announcement shows the
    // first 16 bytes as little-endian words, so these two bytes appear as 00000011 and 00000022.
    w.at(0) = 0x11;
    w.at(4) = 0x22;
    w.draw();
    ASSERT_TRUE(w.watch.armed());
    ASSERT_THAT(w.lines, SizeIs(1));
    EXPECT_EQ(w.lines[0], fmt::format("nvn_vk_watch: watching {}+{} (storage 3 of fragment stage "
                                      "{:016x}), now 00000011 00000022 00000000 00000000\n",
                                      hex(w.range.address), hex(w.range.size), key));
    EXPECT_EQ(w.access(), platform::Access::read);

    // The byte after the range shares its page: the write goes through without a line.
    w.at(w.range.size) = 5;
    // The fault opened the pages, and they stay open until the next draw.
    EXPECT_EQ(w.access(), platform::Access::read_write);
    w.draw();
    EXPECT_THAT(w.write_lines(), ElementsAre());
    EXPECT_EQ(w.access(), platform::Access::read);

    // Three writes, the first into the last byte: one report, as the pages stay writable.
    const std::uint64_t last = w.range.size - 1;
    w.at(last) = 7;
    w.at(0) = 8;
    w.at(1) = 9;
    w.draw();
    const auto lines = w.write_lines();
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_THAT(lines[0],
                StartsWith(fmt::format("nvn_vk_watch: write of {} (range {}+{}) by thread {}, "
                                       "guest fn 0, lr 0, host code 0x",
                                       hex(w.range.address + last), hex(w.range.address),
                                       hex(w.range.size), platform::current_thread_id())));
    EXPECT_EQ(w.at(last), 7);
    EXPECT_EQ(w.at(w.range.size), 5);
    EXPECT_EQ(w.access(), platform::Access::read);
    const StorageWatchCounters counts = w.watch.counters();
    // Three stores count as one write, since the second and third met open pages. The byte past
    // the range is the one let through, and each of the three draws protected the pages once.
    EXPECT_EQ(counts.writes, 1u);
    EXPECT_EQ(counts.let_through, 1u);
    EXPECT_EQ(counts.protections, 3u);
}

TEST(StorageWatch, ASystemCallCannotWriteIntoTheWatchedPages) {
    Watched w;
    w.draw();
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // Filled first, so that the read below has data and can't block.
    ASSERT_EQ(write(pipe_ends[1], "abc", 3), 3);
    errno = 0;
    // The kernel does the writing here, so a protected page gives EFAULT instead of a signal: the
    // watch never hears of it, the call fails and the bytes stay 0.
    EXPECT_EQ(read(pipe_ends[0], const_cast<std::uint8_t*>(&w.at(0)), 3), -1);
    EXPECT_EQ(errno, EFAULT);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    w.draw();
    EXPECT_THAT(w.write_lines(), ElementsAre());
    EXPECT_EQ(w.at(0), 0);
}

TEST(StorageWatch, NamesTheGuestFunctionOfTheWritingThread) {
    Watched w;
    w.draw();
    Ctx c{};
    c.fn = 0x7100'1234;
    c.x[core::link_register] = 0x7100'5678;
    // The watch takes the function and link register from the context current on the writing
    // thread, so the write has to come between the two exchanges. The former context goes back
    // before `c` ends.
    Ctx* const former = core::guest_exchange_current_ctx(&c);
    w.at(10) = 1;
    core::guest_exchange_current_ctx(former);
    w.draw();
    ASSERT_THAT(w.write_lines(), SizeIs(1));
    EXPECT_THAT(w.write_lines()[0], HasSubstr(", guest fn 71001234, lr 71005678, host code "));
}

TEST(StorageWatch, AfterFortyReportsWritesGoOnWithoutLines) {
    Watched w;
    w.draw();
    // Five more than are reported: the later ones must still be counted, let through and followed
    // by a new protection.
    constexpr int writes = StorageWriteWatch::reported_writes + 5;
    for (int n = 0; n < writes; ++n) {
        w.at(n) = std::uint8_t(n + 1);
        w.draw();
        EXPECT_EQ(w.access(), platform::Access::read) << n;
    }
    EXPECT_THAT(w.write_lines(), SizeIs(StorageWriteWatch::reported_writes));
    EXPECT_EQ(w.watch.counters().writes, std::uint64_t(writes));
    for (int n = 0; n < writes; ++n)
        EXPECT_EQ(w.at(n), n + 1);
}

TEST(StorageWatch, WritesFromManyThreadsAllGoThrough) {
    Watched w;
    w.draw();
    constexpr int threads = 6, rounds = 2000;
    std::atomic<int> finished = 0;
    std::vector<platform::Thread> writers;
    // Sized before the threads start, so each can fill its own slot without the vector moving;
    // read after the joins.
    std::vector<platform::ThreadId> ids(threads);
    for (int t = 0; t < threads; ++t)
        writers.push_back(must(platform::Thread::start({}, [&, t] {
            ids[t] = platform::current_thread_id();
            // Each thread keeps to its own 64 bytes, the last ending at 6 * 64 = 384, well inside
            // the range, so no two write the same byte.
            for (int round = 1; round <= rounds; ++round)
                w.at(t * 64 + round % 64) = std::uint8_t(round);
            ++finished;
        })));
    // Keeps protecting the pages under the running writers, so faults and new protections overlap.
    while (finished < threads)
        w.draw();
    for (platform::Thread& writer : writers)
        writer.join();
    w.draw();

    for (int t = 0; t < threads; ++t)
        for (int round = rounds - 63; round <= rounds; ++round)
            EXPECT_EQ(w.at(t * 64 + round % 64), std::uint8_t(round)) << t << " " << round;
    const auto lines = w.write_lines();
    // The pages were protected before any writer started, so at least one write is reported; how
    // many more depends on timing.
    EXPECT_GE(lines.size(), 1u);
    EXPECT_LE(lines.size(), StorageWriteWatch::reported_writes);
    for (const std::string& line : lines) {
        const bool by_a_writer = std::ranges::any_of(ids, [&](platform::ThreadId id) {
            return line.contains(fmt::format(" by thread {},", id));
        });
        EXPECT_TRUE(by_a_writer) << line;
    }
    EXPECT_EQ(w.watch.counters().let_through, 0u);
}

}  // namespace
}  // namespace ks::gfx::vk
