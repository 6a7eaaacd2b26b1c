#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/coherence/copy_landing.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <optional>
#include <thread>

#include "base/bytes.h"
#include "core/trace.h"
#include "gfx/common/textures/write_epochs.h"
#include "platform/faults.h"
#include "platform/virtual_memory.h"
#include "platform/write_watch.h"
#include "tests/runtime/gfx/vulkan/coherence/fake_gpu.h"
#include "tests/runtime/gfx/vulkan/coherence/fixture.h"
#include "tests/runtime/gfx/vulkan/coherence/model_sequence.h"
#include "tests/support/support.h"

namespace ks::gfx::vk::test {
namespace {

struct Variant {
    const char* name;
    CoherenceSettings settings;
    FakeGpu::Options gpu;
};

CoherenceSettings with(auto change) {
    CoherenceSettings settings;
    change(settings);
    return settings;
}

const Variant variants[] = {
    {"defaults", {}, {}},
    {"never kept", with([](auto& s) { s.keep = KeepMode::never; }), {}},
    {"kept after a wait", with([](auto& s) { s.lazy = false; }), {}},
    {"aged buffers land at once", with([](auto& s) { s.async_landing = false; }), {}},
    {"age 1", with([](auto& s) { s.age = 1; }), {}},
    {"no copies, no discards", with([](auto& s) { s.gpu_copies = s.discard = false; }), {}},
    {"no page filter", with([](auto& s) { s.page_filter = 0; }), {}},
    {"self-checked page filter", with([](auto& s) { s.page_filter = page_filter_checked; }), {}},
    {"reads never bind kept buffers", with([](auto& s) { s.draw_from_kept = false; }), {}},
    {"no live bounds", with([](auto& s) { s.live_bounds = false; }), {}},
    {"no live bounds, no page filter",
     with([](auto& s) { s.live_bounds = false, s.page_filter = 0; }),
     {}},
    {"guarded", with([](auto& s) { s.keep = KeepMode::guarded; }), {}},
    {"twenty records", with([](auto& s) { s.record_limit = 20; }), {}},
    {"device-local buffers", {}, {.mapped = false}},
    {"uncached buffers", {}, {.cheap = false}},
};

TEST(Coherence, EveryReadMatchesTheFlatMemoryModel) {
    std::uint64_t patched = 0, shifted = 0;
    for (const Variant& variant : variants)
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            ModelSequence sequence(seed, variant.settings, variant.gpu);
            testing::internal::CaptureStdout();
            const std::string failure = sequence.run(40);
            const std::string printed = testing::internal::GetCapturedStdout();
            ASSERT_EQ(failure, "") << variant.name << ", seed " << seed;
            // The filter and the sorted walk never deny a buffer that the full search finds.
            ASSERT_EQ(sequence.coherence().counters().filter_failures, 0u) << variant.name;
            ASSERT_EQ(printed.find("FAILED"), std::string::npos) << printed;
            patched += sequence.coherence().counters().ring_patches;
            shifted += sequence.coherence().counters().shifted_bindings;
        }
    EXPECT_GT(patched, 0u) << "no draw's ring copy was patched from a pending copy";
    EXPECT_GT(shifted, 0u) << "no write range was bound below its offset in a union";
}

TEST(Coherence, LandingKeepsTheGpusHalfBesideAGuestChangeOfTheOtherHalf) {
    Fixture f;
    f.coherence.begin_batch();
    f.dispatch_word(f.range(0, 64), 8, 0x11111111);   // the low half of the word at 8
    f.dispatch_word(f.range(0, 64), 16, 0x22222222);  // a word the guest changes too
    f.coherence.end_batch();
    f.set_word(12, 0xCCCCCCCC);  // the high half of the word at 8
    f.set_word(16, 0xDDDDDDDD);
    f.coherence.finish();
    EXPECT_EQ(f.word(8), 0x11111111u);
    EXPECT_EQ(f.word(12), 0xCCCCCCCCu);
    EXPECT_EQ(f.word(16), 0xDDDDDDDDu);  // a true conflict: the guest wins
    EXPECT_EQ(f.coherence.counters().conflicts, 1u);
}

// A dispatch's shader marks in its written-mask word the storage bindings it stored into: a buffer
// bound for writing that no dispatch wrote copies nothing back. Without merging, its copy-back
// would put the bytes of its fill over what the guest wrote meanwhile.
TEST(Coherence, ABufferThatNoDispatchWroteLandsNothing) {
    for (const KeepMode keep : {KeepMode::never, KeepMode::kept})
        for (const bool masked : {false, true}) {
            SCOPED_TRACE(fmt::format("keep {}, masked {}", int(keep), masked));
            Fixture f(with([&](auto& s) {
                s.keep = keep;
                s.merge = false;
            }));
            f.coherence.begin_batch();
            std::uint32_t word = 0;
            const GuestRange ranges[] = {f.range(0, 64), f.range(4096, 64)};
            const std::uint32_t bits[] = {3, 5};
            const std::vector<Binding> bound =
                f.coherence.gpu_write(ranges, 1, masked ? WrittenMask{&word, bits} : WrittenMask{});
            f.gpu.record([&] {  // stores into the first range only
                const std::uint32_t value = 0x11111111;
                std::memcpy(f.gpu.bytes(bound[0].buffer).data() + bound[0].offset + 8, &value, 4);
                word |= 1u << 3;
            });
            f.coherence.end_batch();
            f.set_word(4096 + 8, 0xBBBBBBBB);  // the game's, while the dispatch is pending
            f.coherence.finish();
            EXPECT_EQ(f.word(8), 0x11111111u);
            EXPECT_EQ(f.word(4096 + 8) == 0xBBBBBBBB, masked);
            EXPECT_EQ(f.coherence.counters().dropped_unwritten, masked ? 1u : 0u);
        }
}

TEST(Coherence, ALandingThatKeepsGuestWritesSaysHowManyWithoutKeeping) {
    for (const KeepMode keep : {KeepMode::never, KeepMode::kept}) {
        Fixture f(with([&](auto& s) { s.keep = keep; }));
        f.coherence.begin_batch();
        f.dispatch_word(f.range(0, 64), 8, 0x11111111);
        f.dispatch_word(f.range(0, 64), 16, 0x22222222);
        f.coherence.end_batch();
        f.set_word(12, 0xCCCCCCCC);  // the guest's alone
        f.set_word(16, 0xDDDDDDDD);  // both wrote it
        testing::internal::CaptureStdout();
        f.coherence.finish();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, keep == KeepMode::never
                               ? fmt::format("nvn_vk: copy-back of {:x}+64: the guest wrote 2 "
                                             "words of the range while it was pending (1 of "
                                             "them also written by compute); merged\n",
                                             f.memory.address())
                               : "");
    }
}

TEST(Coherence, FinishLandsSubmittedAndKeptBuffers) {
    for (const bool kept_first : {false, true}) {
        Fixture f;
        f.coherence.begin_batch();
        f.dispatch_word(f.range(4096, 4096), 0, 0xABCD0123);
        f.coherence.end_batch();
        if (kept_first) {
            f.coherence.begin_batch();  // the GPU has not run it: kept without a wait
            f.coherence.end_batch();
            ASSERT_EQ(f.coherence.census().kept, 1);
        }
        f.coherence.finish();
        EXPECT_EQ(f.word(4096), 0xABCD0123u) << kept_first;
        EXPECT_EQ(f.coherence.census().kept, 0) << kept_first;
    }
}

// Each landing is timed with its waits: the total and the longest, and apart the waits at a
// batch's start. The clock moves only while the GPU is waited for.
TEST(Coherence, LandingsAreTimedWithTheirWaits) {
    using namespace std::chrono_literals;
    Fixture f(with([](auto& s) { s.keep = KeepMode::never; }));
    Coherence::Clock::time_point now{};
    std::chrono::nanoseconds wait_costs = 5ms;
    f.coherence.clock([&] { return now; });
    f.gpu.while_waiting = [&] { now += wait_costs; };

    f.coherence.begin_batch();
    f.dispatch_word(f.range(4096, 4096), 0, 1);
    f.coherence.end_batch();
    f.coherence.begin_batch();  // lands the batch before, waiting for it
    CoherenceCounters counters = f.coherence.counters();
    EXPECT_EQ(counters.landing_time, 5ms);
    EXPECT_EQ(counters.batch_start_wait_time, 5ms);
    EXPECT_EQ(counters.forced_in_batch, 0u);

    wait_costs = 2ms;
    f.dispatch_word(f.range(4096, 4096), 0, 2);
    f.coherence.cpu_read(f.range(4096, 4));  // inside the batch: its buffer lands now
    EXPECT_EQ(f.word(4096), 2u);
    f.coherence.end_batch();
    counters = f.coherence.counters();
    EXPECT_EQ(counters.landing_time, 7ms);
    EXPECT_EQ(counters.longest_landing, 5ms);
    EXPECT_EQ(counters.wait_time, 7ms);
    EXPECT_EQ(counters.batch_start_wait_time, 5ms);
    EXPECT_EQ(counters.waits, 2u);
    EXPECT_EQ(counters.forced_in_batch, 1u);
    EXPECT_EQ(counters.buffers_made, 1u) << "the second batch takes the same buffer again";
}

// A small copy out of running results lands, with its wait, inside the landing time too.
TEST(Coherence, PendingCopiesAreTimedAsLandings) {
    using namespace std::chrono_literals;
    Fixture f;
    Coherence::Clock::time_point now{};
    f.coherence.clock([&] { return now; });
    f.gpu.while_waiting = [&] { now += 3ms; };
    f.coherence.begin_batch();
    f.dispatch_word(f.range(0, 256), 0, 0x600DC0DE);
    f.coherence.end_batch();
    f.coherence.begin_batch();  // kept, still running
    ASSERT_TRUE(f.coherence.gpu_copy(f.range(0, 4).address, f.range(8192, 4).address, 4));
    const CoherenceCounters before = f.coherence.counters();
    f.coherence.cpu_read(f.range(8192, 4));  // waits for the copy's source
    EXPECT_EQ(f.word(8192), 0x600DC0DEu);
    EXPECT_EQ(f.coherence.census().pending_copies, 0);
    const CoherenceCounters after = f.coherence.counters();
    EXPECT_EQ(after.landing_time - before.landing_time, 3ms);
    EXPECT_EQ(after.longest_landing,
              std::max<std::chrono::nanoseconds>(before.longest_landing, 3ms));
    f.coherence.end_batch();
}

// Results in memory that the CPU reads slowly (mapped, not cached) reach guest memory through a
// copy to staging on the GPU, as those of device-local memory do; cheap memory is read in place.
TEST(Coherence, ResultsTheCpuReadsSlowlyLandThroughAGpuCopy) {
    for (const bool cheap : {true, false}) {
        Fixture f(with([](auto& s) { s.keep = KeepMode::never; }), {.cheap = cheap});
        f.coherence.begin_batch();
        f.dispatch_word(f.range(4096, 4096), 8, 0x600DF00D);
        f.coherence.end_batch();
        f.coherence.begin_batch();  // lands the batch before
        f.coherence.end_batch();
        f.coherence.finish();
        EXPECT_EQ(f.word(4096 + 8), 0x600DF00Du) << cheap;
        EXPECT_EQ(f.coherence.counters().gpu_copy_landings == 0, cheap) << cheap;
    }
}

TEST(Coherence, ARangeStraddlingTheKeptBoundsReadsLandedBytes) {
    Fixture f;
    f.coherence.begin_batch();
    f.dispatch_word(f.range(4096, 256), 0, 0x5EED5EED);
    f.coherence.end_batch();
    f.coherence.begin_batch();
    ASSERT_EQ(f.coherence.census().kept, 1);
    // Starts before the kept range and ends inside it.
    f.coherence.cpu_read(f.range(4000, 200));
    EXPECT_EQ(f.word(4096), 0x5EED5EEDu);
    f.coherence.end_batch();
}

// Without a snapshot, and with nothing watching its pages, nothing shows whether the game wrote
// under a kept buffer. Taking it as unchanged would hand the GPU the bytes of its fill in place of
// the game's, so it counts as changed: a draw reads guest memory and the next pass is filled anew.
// (Landing without a snapshot writes the whole range, as it always has without merging: results
// that a pass stored survive, and a buffer that no pass stored into lands nothing.)
TEST(Coherence, AKeptBufferWithoutASnapshotCountsAsChanged) {
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "the first pass stored a word" : "the first pass stored nothing");
        Fixture f(with([](auto& s) {
            s.merge = false;
            s.lazy = false;
        }));
        const GuestRange range = f.range(0, 256);
        f.coherence.begin_batch();
        std::uint32_t mask = 0;
        const std::uint32_t bits[] = {1};
        const Binding first = f.coherence.gpu_write(std::span(&range, 1), 1, {&mask, bits}).front();
        f.gpu.record([&] {
            if (!stored)
                return;
            const std::uint32_t value = 5;
            std::memcpy(f.gpu.bytes(first.buffer).data() + first.offset, &value, 4);
            mask |= 1u << bits[0];
        });
        f.coherence.end_batch();
        f.coherence.begin_batch();
        ASSERT_EQ(f.coherence.census().kept, 1);
        f.set_word(64, 0xBADC0FFE);  // the game, between the passes
        const auto gpu_word = [&](const Binding& binding, std::uint64_t offset) {
            std::uint32_t value;
            std::memcpy(&value, f.gpu.bytes(binding.buffer).data() + binding.offset + offset, 4);
            return value;
        };
        const std::optional<Binding> drawn = f.coherence.gpu_read(f.range(64, 16), 4);
        EXPECT_FALSE(drawn);
        if (!stored)
            EXPECT_EQ(drawn ? gpu_word(*drawn, 0) : f.word(64), 0xBADC0FFEu);
        const Binding second = f.coherence.gpu_write(range);
        if (!stored)
            EXPECT_EQ(gpu_word(second, 64), 0xBADC0FFEu);
        EXPECT_EQ(gpu_word(second, 0), stored ? 5u : 0u);
        f.gpu.record([&] {
            const std::uint32_t value = 6;
            std::memcpy(f.gpu.bytes(second.buffer).data() + second.offset + 4, &value, 4);
        });
        const CoherenceCounters counters = f.coherence.counters();
        EXPECT_EQ(counters.taken_from_kept, 0u);
        EXPECT_EQ(counters.read_from_kept, 0u);
        EXPECT_EQ(counters.fills, 2u);
        EXPECT_GE(counters.unwatched_takes, 1u);
        f.coherence.end_batch();
        f.coherence.finish();
        EXPECT_EQ(f.word(0), stored ? 5u : 0u);
        EXPECT_EQ(f.word(4), 6u);
        if (!stored)
            EXPECT_EQ(f.word(64), 0xBADC0FFEu);
    }
}

// A second pass over a kept buffer's range takes it again without a fill; a range of another
// extent, or one the game wrote meanwhile, lands it (for its own cause) and is filled anew.
TEST(Coherence, AKeptBufferIsTakenAgainOnlyForItsOwnUnchangedRange) {
    struct Row {
        const char* name;
        std::uint64_t size;
        bool game_writes;
        std::uint64_t taken, fills;
        LandingCause cause;
    };
    const Row rows[] = {
        {"the same range", 256, false, 1, 1, LandingCause::aging},
        {"another length", 512, false, 0, 2, LandingCause::other_extent},
        {"written by the game", 256, true, 0, 2, LandingCause::guest_wrote},
    };
    for (const Row& row : rows) {
        Fixture f;
        f.coherence.begin_batch();
        f.dispatch_word(f.range(0, 256), 0, 5);
        f.coherence.end_batch();
        f.coherence.begin_batch();
        ASSERT_EQ(f.coherence.census().kept, 1) << row.name;
        if (row.game_writes)
            f.set_word(64, 0xBADC0FFE);
        f.dispatch_word(f.range(0, row.size), 4, 6);
        const CoherenceCounters counters = f.coherence.counters();
        EXPECT_EQ(counters.taken_from_kept, row.taken) << row.name;
        EXPECT_EQ(counters.fills, row.fills) << row.name;
        for (int cause = 0; cause < landing_causes; ++cause)
            EXPECT_EQ(counters.landings_by_cause[cause],
                      row.taken == 0 && cause == int(row.cause) ? 1u : 0u)
                << row.name << ", cause " << cause;
        f.coherence.end_batch();
        f.coherence.finish();
        EXPECT_EQ(f.word(0), 5u) << row.name;
        EXPECT_EQ(f.word(4), 6u) << row.name;
        EXPECT_EQ(f.word(64), row.game_writes ? 0xBADC0FFE : 0u) << row.name;
    }
}

// With the write watch, whether the game wrote into a kept buffer's whole pages is the watch's
// answer, which sees even a word written again with its own value; the partial pages at the ends
// are compared with the snapshot.
TEST(Coherence, TheWriteWatchTellsOfTheGamesWritesUnderAKeptBuffer) {
    constexpr std::uint64_t none = 0;
    const struct {
        const char* name;
        std::uint64_t written;  // the game's word, at this offset of the memory
        bool same_value;
        bool changed;
    } rows[] = {
        {"no write", none, false, false},
        {"a word of the whole page", 4096 + 64, false, true},
        {"a word of the whole page, with its own value", 4096 + 64, true, true},
        {"a word of the partial page at the end", 2 * 4096 + 64, false, true},
    };
    for (const auto& row : rows) {
        Fixture f;
        ASSERT_TRUE(platform::watch_writes(f.memory.address(), f.memory.size()));
        WriteEpochs epochs({});
        f.coherence.write_epochs(
            [&](GuestRange range) { return epochs.nvn_write_epoch(range.address, range.size); });
        const GuestRange range = f.range(64, 2 * 4096 + 128);  // a page whole, two in part
        f.coherence.begin_batch();
        f.dispatch_word(range, 0, 5);
        f.coherence.end_batch();
        f.coherence.begin_batch();
        ASSERT_EQ(f.coherence.census().kept, 1) << row.name;
        const std::uint32_t value = row.same_value ? f.word(row.written) : 0xBADC0FFE;
        if (row.written != none)
            f.set_word(row.written, value);
        f.dispatch_word(range, 4, 6);
        const CoherenceCounters counters = f.coherence.counters();
        EXPECT_EQ(counters.taken_from_kept, row.changed ? 0u : 1u) << row.name;
        EXPECT_EQ(counters.landings_by_cause[int(LandingCause::guest_wrote)], row.changed ? 1u : 0u)
            << row.name;
        EXPECT_EQ(counters.unwatched_takes, 0u) << row.name;
        f.coherence.end_batch();
        f.coherence.finish();
        EXPECT_EQ(f.word(64), 5u) << row.name;
        EXPECT_EQ(f.word(68), 6u) << row.name;
        if (row.written != none)
            EXPECT_EQ(f.word(row.written), value) << row.name;
    }
}

// A free record serves a range of n bytes when its buffer holds from n to 2n + 4096 bytes.
TEST(Coherence, AFreeRecordServesARangeItsBufferFits) {
    const std::pair<std::uint64_t, bool> rows[] = {
        {16384, true}, {6144, true}, {6143, false}, {16385, false}};
    for (const auto& [size, reused] : rows) {
        Fixture f(with([](auto& s) { s.keep = KeepMode::never; }));
        f.coherence.begin_batch();
        const Binding first = f.coherence.gpu_write(f.range(0, 16384));
        f.gpu.record([] {});
        f.coherence.end_batch();
        f.coherence.finish();
        f.gpu.execute(10);
        f.coherence.begin_batch();
        const Binding second = f.coherence.gpu_write(f.range(0, size));
        EXPECT_EQ(second.buffer == first.buffer, reused) << size;
        f.coherence.end_batch();
    }
}

// With every record in use, the kept buffer used longest ago and not read since lands for a new
// range; with none kept the renderer stops.
TEST(Coherence, TheRecordsRunOutOnlyWhenNothingKeptCanLand) {
    Fixture f(with([](auto& s) { s.record_limit = 3; }));
    f.coherence.begin_batch();
    f.dispatch_word(f.range(0, 256), 0, 1);
    f.dispatch_word(f.range(4096, 256), 0, 2);
    f.dispatch_word(f.range(8192, 256), 0, 3);
    f.coherence.end_batch();
    f.coherence.begin_batch();
    ASSERT_TRUE(f.coherence.gpu_read(f.range(0, 16), 4));  // read by a draw: stays
    f.dispatch_word(f.range(12288, 256), 0, 4);
    const CoherenceCounters counters = f.coherence.counters();
    EXPECT_EQ(counters.evicted, 1u);
    EXPECT_EQ(counters.landings_by_cause[int(LandingCause::other_extent)], 1u);
    EXPECT_EQ(f.word(4096), 2u);  // the oldest unread one landed
    EXPECT_EQ(f.coherence.census().kept, 2);
    f.dispatch_word(f.range(16384, 256), 0, 5);
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            f.dispatch_word(f.range(20480, 256), 0, 6);
        },
        ::testing::ExitedWithCode(6),
        "nvn_vk: FATAL: more than 1024 storage buffers written by compute in one batch");
    f.coherence.end_batch();
}

// What the draw log asks: a range across two adjacent live buffers lies in neither, but overlaps.
// The live list is sorted by address whatever the order the buffers came in.
TEST(Coherence, ARangeAcrossTwoLiveBuffersIsInNoneButOverlaps) {
    for (const int filter : {0, 1, page_filter_checked}) {
        Fixture f(with([&](auto& s) { s.page_filter = filter; }));
        f.coherence.begin_batch();
        f.dispatch_word(f.range(4096, 4096), 0, 2);
        f.dispatch_word(f.range(6 * 4096, 4096), 0, 3);
        f.dispatch_word(f.range(0, 4096), 0, 1);
        EXPECT_EQ(f.coherence.live_buffer_holding(f.range(6 * 4096 + 8, 8)),
                  f.range(6 * 4096, 4096));
        EXPECT_EQ(f.coherence.live_buffer_holding(f.range(8, 8)), f.range(0, 4096));
        EXPECT_FALSE(f.coherence.overlaps_live(f.range(2 * 4096, 4 * 4096))) << filter;
        EXPECT_TRUE(f.coherence.overlaps_live(f.range(2 * 4096, 4 * 4096 + 1))) << filter;
        EXPECT_EQ(f.coherence.live_buffer_holding(f.range(4064, 64)), std::nullopt) << filter;
        EXPECT_TRUE(f.coherence.overlaps_live(f.range(4064, 64))) << filter;
        EXPECT_EQ(f.coherence.live_buffer_holding(f.range(4100, 64)), f.range(4096, 4096));
        EXPECT_FALSE(f.coherence.overlaps_live(f.range(3 * 4096, 64))) << filter;
        f.gpu.submit();
        f.gpu.execute(10);
        const auto words = f.coherence.first_words(f.range(4096, 16));
        ASSERT_TRUE(words) << filter;
        EXPECT_EQ((*words)[0], 2u) << filter;  // the GPU's word, not the guest's
        EXPECT_FALSE(f.coherence.first_words(f.range(4096, 15))) << filter;
        f.coherence.end_batch();
        EXPECT_EQ(f.coherence.counters().filter_failures, 0u) << filter;
    }
}

TEST(Coherence, AWriteInsideALiveBufferIsBoundThereOnlyWhenAligned) {
    for (const std::uint64_t offset : {64, 20}) {
        Fixture f;
        f.coherence.begin_batch();
        f.dispatch_word(f.range(0, 256), 0, 0xA1);
        const Binding inside = f.coherence.gpu_write(f.range(offset, 64), 16);
        const bool aligned = offset % 16 == 0;
        EXPECT_EQ(inside.offset, aligned ? offset : 0) << offset;
        EXPECT_EQ(f.coherence.counters().fills, aligned ? 1u : 2u) << offset;
        // Either way the first dispatch's word is not lost.
        f.coherence.end_batch();
        f.coherence.finish();
        EXPECT_EQ(f.word(0), 0xA1u) << offset;
    }
}

// Overlapping ranges of one command share the buffer of their union: each is bound at its own
// offset in it where the device can bind that, else at the aligned offset below it with the rest
// as a shift that the shader adds. A shift of part of a word cannot be added.
TEST(Coherence, OverlappingWritesAreBoundAtAlignedOffsetsInTheirUnionWithTheRestAsAShift) {
    constexpr std::uint64_t alignment = 64;
    const struct {
        std::uint64_t first, second;
        bool in_live_buffer;  // the union lies in a buffer that a dispatch bound before
        std::optional<std::uint64_t> offset, shift;
    } rows[] = {
        {0, 64, false, 64, 0},    {0, 32, false, 0, 32}, {0, 4, false, 0, 4},
        {128, 196, true, 192, 4}, {0, 2, false, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(fmt::format("ranges at {} and {}", row.first, row.second));
        Fixture f;
        f.coherence.begin_batch();
        if (row.in_live_buffer)
            f.dispatch_word(f.range(0, 1024), 0, 0xA1);
        const GuestRange ranges[] = {f.range(row.first, 256), f.range(row.second, 64)};
        const std::vector<Binding> bound = f.coherence.gpu_write(ranges, alignment);
        ASSERT_EQ(bound.size(), 2u);
        EXPECT_NE(bound[0].buffer, 0u);
        EXPECT_EQ(bound[0].offset, row.first);
        EXPECT_EQ(bound[0].shift, 0u);
        EXPECT_EQ(f.coherence.counters().fills, 1u);
        if (!row.offset) {
            EXPECT_EQ(bound[1].buffer, 0u) << "offset " << bound[1].offset;
            EXPECT_EQ(f.coherence.counters().unbindable_overlaps, 1u);
            f.coherence.end_batch();
            continue;
        }
        EXPECT_EQ(bound[1], (Binding{bound[0].buffer, *row.offset, *row.shift}));
        EXPECT_EQ(f.coherence.counters().shifted_bindings, *row.shift != 0 ? 1u : 0u);
        // What the shader stores through each binding, past its shift, lands in its own range.
        f.gpu.record([&] {
            const std::uint32_t values[] = {0x11111111, 0x22222222};
            for (std::size_t i = 0; i < 2; ++i)
                std::memcpy(f.gpu.bytes(bound[i].buffer).data() + bound[i].offset + bound[i].shift +
                                8 * (i + 1),
                            &values[i], 4);
        });
        f.coherence.end_batch();
        f.coherence.finish();
        EXPECT_EQ(f.word(row.first + 8), 0x11111111u);
        EXPECT_EQ(f.word(row.second + 16), 0x22222222u);
    }
}

// Without keeping, whatever memory the buffers are in, the poll lands what is done and never waits:
// memory the CPU reads cheaply lands at once, the rest once its copy to staging has run (until
// then a game thread's sync is left to the render thread); after a wait, `settle` lands it all.
TEST(Coherence, ThePollNeverWaitsForResultsToLand) {
    for (const auto& [name, gpu] : {std::pair("mapped", FakeGpu::Options{}),
                                    std::pair("uncached", FakeGpu::Options{.cheap = false}),
                                    std::pair("video memory", FakeGpu::Options{.mapped = false})}) {
        for (const bool settled : {false, true}) {
            const std::string what = std::string(name) + (settled ? ", settled" : "");
            Fixture f(with([](auto& s) { s.keep = KeepMode::never; }), gpu);
            f.coherence.begin_batch();
            f.dispatch_word(f.range(0, 256), 0, 0xC1);
            f.coherence.end_batch();
            f.gpu.execute(10);
            f.coherence.poll();
            EXPECT_EQ(f.gpu.waits(), 0u) << what;
            const bool at_once = gpu.mapped && gpu.cheap;
            EXPECT_EQ(f.word(0), at_once ? 0xC1u : 0u) << what << ": landed before its copy ran";
            EXPECT_EQ(f.coherence.sync_poll(f.gpu.submitted_serial() + 1), at_once) << what;
            if (settled) {
                f.coherence.settle();
            } else {
                f.gpu.execute(10);
                f.coherence.poll();
                EXPECT_EQ(f.gpu.waits(), 0u) << what;
            }
            EXPECT_EQ(f.word(0), 0xC1u) << what;
            EXPECT_TRUE(f.coherence.sync_poll(f.gpu.submitted_serial() + 1)) << what;
        }
    }
}

// A CPU read of a range inside a live buffer reads it there once the GPU's writes are done, and
// lands nothing; out of video memory through staging, into one of two blocks in turn, so that the
// bytes of the read before stay valid. A range no buffer holds is read from guest memory.
TEST(Coherence, ACpuReadInsideALiveBufferReadsItThere) {
    for (const auto& [name, gpu] : {std::pair("mapped", FakeGpu::Options{}),
                                    std::pair("uncached", FakeGpu::Options{.cheap = false}),
                                    std::pair("video memory", FakeGpu::Options{.mapped = false})}) {
        Fixture f({}, gpu);
        f.coherence.begin_batch();
        f.dispatch_word(f.range(0, 256), 16, 0xD1);
        f.dispatch_word(f.range(0, 256), 32, 0xD2);
        const std::byte* first = f.coherence.cpu_source(f.range(16, 4));
        const std::byte* second = f.coherence.cpu_source(f.range(32, 4));
        ASSERT_TRUE(first && second) << name;
        EXPECT_EQ(load<std::uint32_t>(first), 0xD1u) << name;
        EXPECT_EQ(load<std::uint32_t>(second), 0xD2u) << name;
        EXPECT_EQ(f.word(16), 0u) << name << ": landed";
        EXPECT_EQ(f.coherence.census().live, 1) << name;
        EXPECT_EQ(f.coherence.counters().staged_reads, gpu.mapped ? 0u : 2u) << name;
        EXPECT_EQ(f.coherence.cpu_source(f.range(4096, 4)), nullptr) << name;
        f.coherence.end_batch();
        f.coherence.finish();
        EXPECT_EQ(f.word(16), 0xD1u) << name;
    }
}

TEST(Coherence, KeptBuffersAgeOutUnlessTouched) {
    Fixture f;
    f.coherence.begin_batch();
    f.dispatch_word(f.range(0, 128), 0, 1);
    f.dispatch_word(f.range(8192, 128), 0, 2);
    f.coherence.end_batch();
    f.gpu.execute(1);
    for (int batch = 0; batch < 3; ++batch) {
        f.coherence.begin_batch();
        ASSERT_TRUE(f.coherence.gpu_read(f.range(8192, 128), 4)) << batch;  // touched each batch
        f.coherence.end_batch();
        f.gpu.submit();
        f.gpu.execute(10);
    }
    f.coherence.poll();
    f.coherence.begin_batch();
    EXPECT_EQ(f.coherence.census().kept, 1);
    EXPECT_EQ(f.word(0), 1u);  // landed by aging, without a CPU read
    EXPECT_EQ(f.coherence.counters().landings_by_cause[0], 1u);
    f.coherence.end_batch();
}

TEST(Coherence, ACommandOverwritingAKeptBufferDropsIt) {
    Fixture f;
    f.coherence.begin_batch();
    f.dispatch_word(f.range(4096, 512), 0, 7);
    f.coherence.end_batch();
    f.coherence.begin_batch();
    f.coherence.cpu_write(f.range(4096, 512));
    EXPECT_EQ(f.coherence.counters().discarded, 1u);
    EXPECT_EQ(f.coherence.counters().landings, 0u);
    f.coherence.end_batch();
}

TEST(Coherence, ASmallCopyOutOfRunningResultsLandsLater) {
    Fixture f;
    f.coherence.begin_batch();
    f.dispatch_word(f.range(0, 256), 0, 0x600DC0DE);
    f.coherence.end_batch();
    f.coherence.begin_batch();  // kept, still running
    ASSERT_TRUE(f.coherence.gpu_copy(f.range(0, 4).address, f.range(8192, 4).address, 4));
    EXPECT_FALSE(f.coherence.sync_poll(f.gpu.submitted_serial() + 1));
    f.gpu.execute(1);
    f.coherence.land_ready_copies();
    EXPECT_EQ(f.coherence.census().pending_copies, 1);  // not collected yet: not ready
    f.coherence.poll();
    EXPECT_EQ(f.coherence.census().pending_copies, 0);
    EXPECT_EQ(f.word(8192), 0x600DC0DEu);
    f.coherence.end_batch();
}

// The stream's wait for all GPU work lands the copies whose source is ready and then wakes the
// game's sync pollers; a wait made inside the coherence's own calls leaves the landing to them.
TEST(Coherence, AWaitForAllWorkLandsTheReadyCopiesThenWakesThePollers) {
    Fixture f;
    int wakes = 0;
    std::int64_t pending_at_wake = -1;
    CopyLanding landing(f.coherence, [&] {
        ++wakes;
        pending_at_wake = f.coherence.census().pending_copies;
    });
    f.coherence.begin_batch();
    f.dispatch_word(f.range(0, 256), 0, 0x600DC0DE);
    f.coherence.end_batch();
    f.coherence.begin_batch();  // kept, still running
    ASSERT_TRUE(f.coherence.gpu_copy(f.range(0, 4).address, f.range(8192, 4).address, 4));
    f.gpu.execute(1);
    f.gpu.collect_finished();
    landing.all_waited();
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(pending_at_wake, 0) << "the pollers are woken after the landing";
    EXPECT_EQ(f.word(8192), 0x600DC0DEu);

    f.coherence.end_batch();

    // A read of a copy's destination waits for its source under the coherence's lock.
    Fixture held;
    CopyLanding inside(held.coherence, [&] { ++wakes; });
    held.gpu.while_waiting = [&] { inside.all_waited(); };
    held.coherence.begin_batch();
    held.dispatch_word(held.range(0, 256), 0, 0x600DC0DE);
    held.coherence.end_batch();
    held.coherence.begin_batch();
    ASSERT_TRUE(held.coherence.gpu_copy(held.range(0, 4).address, held.range(8192, 4).address, 4));
    held.coherence.cpu_read(held.range(8192, 4));
    EXPECT_GE(held.gpu.waits(), 1u);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(held.word(8192), 0x600DC0DEu);
    held.coherence.end_batch();
}

// The CPU cannot read the results where they are: the GPU copies them into the side buffer after
// the dispatch, ahead of the command buffer being recorded (its render pass stays open), and the
// landing merges from there once that copy is done.
TEST(Coherence, ASmallCopyOutOfDeviceLocalResultsGoesThroughTheSideBuffer) {
    for (const FakeGpu::Options options :
         {FakeGpu::Options{.mapped = false}, FakeGpu::Options{.cheap = false}}) {
        SCOPED_TRACE(options.mapped ? "uncached" : "device-local");
        Fixture f({}, options);
        f.coherence.begin_batch();
        f.dispatch_word(f.range(0, 256), 4, 0x600DC0DE);
        f.coherence.end_batch();
        f.coherence.begin_batch();  // kept, still running
        f.set_word(8196, 0x12345678);
        f.gpu.in_pass = true;
        ASSERT_TRUE(f.coherence.gpu_copy(f.range(4, 8).address, f.range(8192, 8).address, 8));
        EXPECT_TRUE(f.gpu.in_pass);
        f.set_word(8196, 0xBEEF);  // the game writes into it meanwhile: its word stays
        EXPECT_EQ(f.coherence.counters().side_copies, 1u);
        f.gpu.execute(1);
        f.coherence.poll();
        EXPECT_EQ(f.coherence.census().pending_copies, 1) << "the side copy is not submitted";
        f.coherence.cpu_read(f.range(8192, 8));
        EXPECT_EQ(f.coherence.census().pending_copies, 0);
        EXPECT_EQ(f.word(8192), 0x600DC0DEu);
        EXPECT_EQ(f.word(8196), 0xBEEFu);
        f.coherence.end_batch();
    }
    Fixture without(with([](auto& s) { s.side_copies = false; }), {.mapped = false});
    without.coherence.begin_batch();
    without.dispatch_word(without.range(0, 256), 0, 1);
    without.coherence.end_batch();
    without.coherence.begin_batch();
    EXPECT_FALSE(
        without.coherence.gpu_copy(without.range(0, 4).address, without.range(8192, 4).address, 4));
    without.coherence.end_batch();
}

// A pass takes a kept buffer again while copies out of it are pending: their bytes go to the side
// buffer ahead of the pass, behind one barrier for them all, and nothing waits for the GPU. Without
// side copies the copies land first, which waits.
TEST(Coherence, APendingCopyOutOfABufferTakenAgainMovesAside) {
    const struct {
        const char* name;
        bool side;
        FakeGpu::Options gpu;
        std::uint64_t waits, barriers_at_the_take;
    } rows[] = {
        {"mapped", true, {}, 0, 1},
        {"device-local: each copy went aside as it was asked for", true, {.mapped = false}, 0, 0},
        {"mapped, no side copies", false, {}, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f(with([&](auto& s) { s.side_copies = row.side; }), row.gpu);
        f.coherence.begin_batch();
        f.dispatch_word(f.range(0, 256), 4, 0x600DC0DE);
        f.coherence.end_batch();
        f.coherence.begin_batch();  // kept, still running
        ASSERT_TRUE(f.coherence.gpu_copy(f.range(4, 4).address, f.range(8192, 4).address, 4));
        ASSERT_TRUE(f.coherence.gpu_copy(f.range(0, 8).address, f.range(12288, 8).address, 8));
        const std::uint64_t barriers = f.gpu.barriers(GpuBarrier::copies_ahead);
        f.dispatch_word(f.range(0, 256), 4, 0x0BADF00D);  // the same range again
        EXPECT_EQ(f.gpu.waits(), row.waits);
        EXPECT_EQ(f.coherence.counters().taken_from_kept, 1u);
        EXPECT_EQ(f.gpu.barriers(GpuBarrier::copies_ahead) - barriers, row.barriers_at_the_take);
        f.coherence.end_batch();
        f.coherence.finish();
        EXPECT_EQ(f.word(8192), 0x600DC0DEu);
        EXPECT_EQ(f.word(12288 + 4), 0x600DC0DEu);
        EXPECT_EQ(f.word(4), 0x0BADF00Du);
    }
}

// A draw reads a range that a pending copy will land in: its stream-ring copy is patched on the
// GPU with the copy's bytes, read where the copy would read them, and nothing waits; the copy stays
// pending. Where the game wrote the destination since, landing would keep the game's bytes, which
// a patch cannot, so the copy lands first (a wait).
TEST(Coherence, ARingCopyOfAPendingCopysDestinationIsPatchedWithoutAWait) {
    const struct {
        const char* name;
        FakeGpu::Options gpu;
        bool game_writes;
    } rows[] = {
        {"read in place", {}, false},
        {"through the side buffer", {.mapped = false}, false},
        {"the game wrote the destination", {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f({}, row.gpu);
        f.coherence.begin_batch();
        f.dispatch_word(f.range(0, 256), 4, 0x600DC0DE);
        f.coherence.end_batch();
        f.coherence.begin_batch();  // kept, still running
        f.set_word(8192, 0x11111111);
        f.set_word(8196, 0x22222222);
        ASSERT_TRUE(f.coherence.gpu_copy(f.range(4, 4).address, f.range(8196, 4).address, 4));
        if (row.game_writes)
            f.set_word(8196, 0xBEEF);
        std::vector<RingPatch> patches;
        EXPECT_FALSE(f.coherence.gpu_read(f.range(8192, 16), 4, &patches));
        if (row.game_writes) {
            EXPECT_TRUE(patches.empty());
            EXPECT_EQ(f.gpu.waits(), 1u);
            EXPECT_EQ(f.word(8196), 0xBEEFu);
            f.coherence.end_batch();
            continue;
        }
        EXPECT_EQ(f.gpu.waits(), 0u);
        EXPECT_EQ(f.coherence.census().pending_copies, 1);
        ASSERT_EQ(patches.size(), 1u);
        EXPECT_EQ(patches[0].offset, 4u);
        EXPECT_EQ(patches[0].size, 4u);
        // The replay's copy of guest memory, then the patch ahead of the command buffer.
        const GpuBuffer ring = f.gpu.create_staging_buffer(16);
        std::memcpy(f.gpu.mapped(ring), f.memory.data() + 8192, 16);
        f.gpu.copy_ahead(patches[0].source, patches[0].source_offset, ring, patches[0].offset,
                         patches[0].size);
        f.gpu.submit();
        f.gpu.execute(2);
        std::uint32_t read[2];
        std::memcpy(read, f.gpu.bytes(ring).data(), sizeof read);
        EXPECT_EQ(read[0], 0x11111111u);
        EXPECT_EQ(read[1], 0x600DC0DEu);
        f.coherence.end_batch();
        f.coherence.finish();
        EXPECT_EQ(f.word(8196), 0x600DC0DEu);
    }
}

// A vertex range touches the GPU's results where a pending copy lands in it or a live, submitted
// or kept buffer overlaps it, in part too; asking lands nothing and waits for nothing. Under the
// checked filter every answer agrees with a search of all the buffers.
TEST(Coherence, AVertexRangeTouchesPendingCopiesAndEveryBufferNotLanded) {
    for (const int filter : {0, 1, 2}) {
        SCOPED_TRACE(filter);
        Fixture f(with([&](auto& s) { s.page_filter = filter; }));
        testing::internal::CaptureStdout();
        const auto touches = [&](std::uint64_t offset, std::uint64_t size) {
            return f.coherence.vrc_cb_touch(f.range(offset, size));
        };
        f.coherence.begin_batch();
        EXPECT_FALSE(touches(0, 256)) << "nothing there";
        f.dispatch_word(f.range(0, 256), 4, 0xA1);
        EXPECT_TRUE(touches(128, 4096)) << "live";
        f.coherence.end_batch();
        EXPECT_TRUE(touches(252, 8)) << "submitted";
        f.coherence.begin_batch();
        ASSERT_EQ(f.coherence.census().kept, 1);
        EXPECT_TRUE(touches(0, 4)) << "kept";
        EXPECT_FALSE(touches(256, 4096)) << "beside the kept buffer";
        ASSERT_TRUE(f.coherence.gpu_copy(f.range(4, 4).address, f.range(8196, 4).address, 4));
        EXPECT_TRUE(touches(8192, 16)) << "a pending copy lands there";
        EXPECT_FALSE(touches(8200, 16));
        EXPECT_EQ(f.coherence.census().pending_copies, 1);
        EXPECT_EQ(f.gpu.waits(), 0u);
        f.coherence.end_batch();
        f.coherence.finish();
        EXPECT_FALSE(touches(0, 8192)) << "all landed";
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("FAILED"), std::string::npos) << printed;
    }
}

// A command that overwrites a kept buffer drops it; a pending copy out of it whose side copy is
// submitted keeps its bytes there and lands later, while one not yet submitted lands first.
TEST(Coherence, DiscardingAKeptBufferLandsOnlyTheCopiesThatStillNeedIt) {
    for (const bool submitted : {true, false}) {
        SCOPED_TRACE(submitted ? "side copy submitted" : "side copy recording");
        Fixture f({}, {.mapped = false});
        f.coherence.begin_batch();
        f.dispatch_word(f.range(0, 256), 4, 0x600DC0DE);
        f.coherence.end_batch();
        f.coherence.begin_batch();
        ASSERT_TRUE(f.coherence.gpu_copy(f.range(4, 4).address, f.range(8192, 4).address, 4));
        if (submitted)
            f.gpu.submit();
        f.coherence.cpu_write(f.range(0, 256));
        EXPECT_EQ(f.coherence.counters().discarded, 1u);
        EXPECT_EQ(f.gpu.waits(), submitted ? 0u : 1u);
        EXPECT_EQ(f.coherence.census().pending_copies, submitted ? 1 : 0);
        f.coherence.end_batch();
        f.coherence.finish();
        EXPECT_EQ(f.word(8192), 0x600DC0DEu);
    }
}

// KS_VK_CBPF: 1 filters, 2 filters and checks, every other value leaves the filter out.
TEST(CoherenceSettings, ThePageFilterIsOnOnlyForOneAndTwo) {
    const std::pair<const char*, int> rows[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 0}, {"-1", 0}};
    for (const auto& [value, wanted] : rows) {
        const ks::test::ScopedEnv setting("KS_VK_CBPF", value);
        EXPECT_EQ(CoherenceSettings::from_environment().page_filter, wanted) << value;
    }
}

TEST(CoherenceSettings, TheComputeComparisonsFolderTurnsKeepingOff) {
    const std::pair<const char*, KeepMode> rows[] = {{"cmp", KeepMode::never},
                                                     {"/tmp/compute results", KeepMode::never},
                                                     {"1", KeepMode::never},
                                                     {"0", KeepMode::kept},
                                                     {"", KeepMode::kept}};
    for (const auto& [value, wanted] : rows) {
        const ks::test::ScopedEnv setting("KS_COMPUTE_CMP", value);
        EXPECT_EQ(CoherenceSettings::from_environment().keep, wanted) << value;
    }
}

TEST(Coherence, TheDrawLogTellsOfLandingsAndWaitsWithinItsFrames) {
    for (const std::int64_t frame : {3, 9}) {
        SCOPED_TRACE(frame);
        Fixture f(with([](auto& s) { s.draw_log = parse_frame_range("2,5"); }));
        f.coherence.frame_source([frame] { return frame; });
        f.coherence.begin_batch();
        f.dispatch_word(f.range(4096, 256), 0, 5);
        f.coherence.end_batch();
        f.coherence.begin_batch();
        testing::internal::CaptureStdout();
        f.coherence.cpu_read(f.range(4096, 4));
        core::stdout_buffer_flush();
        const std::string printed = testing::internal::GetCapturedStdout();
        if (frame == 9) {
            EXPECT_EQ(printed, "");
        } else {
            const auto at = fmt::format("{:x}+", f.range(4096, 0).address);
            EXPECT_NE(printed.find(fmt::format("DLI f3 src {}4 guest memory\n", at)),
                      std::string::npos)
                << printed;
            EXPECT_NE(printed.find(fmt::format("DLG f3 kept_land cause 3 CB {}100 stale 1\n", at)),
                      std::string::npos)
                << printed;
            EXPECT_NE(printed.find(fmt::format("DLG f3 kept_ready WAIT CB {}100 for 1 (done 0, "
                                               "serial 1) from 0x",
                                               at)),
                      std::string::npos)
                << printed;
        }
        EXPECT_EQ(f.word(4096), 5u);
        f.coherence.end_batch();
    }
    EXPECT_EQ(parse_frame_range("7")->last, 7);
    EXPECT_FALSE(parse_frame_range("7,x"));
    EXPECT_FALSE(parse_frame_range(""));
}

TEST(Coherence, SyncPollLeavesSubmittedComputeToTheRenderThread) {
    Fixture f;
    f.coherence.begin_batch();
    f.dispatch_word(f.range(0, 64), 0, 3);
    f.coherence.end_batch();
    f.gpu.execute(1);
    f.gpu.collect_finished();
    EXPECT_FALSE(f.coherence.sync_poll(f.gpu.submitted_serial() + 1));
    f.coherence.poll();
    EXPECT_TRUE(f.coherence.sync_poll(f.gpu.submitted_serial() + 1));
    EXPECT_FALSE(f.coherence.sync_poll(0));
}

TEST(Coherence, AGuardedKeptRangeTrapsTheFirstAccessOnly) {
    Fixture f(with([](auto& s) { s.keep = KeepMode::guarded; }));
    f.coherence.begin_batch();
    f.dispatch_word(f.range(4096, 2 * 4096), 0, 9);
    f.coherence.end_batch();
    f.coherence.begin_batch();
    f.coherence.end_batch();
    ASSERT_EQ(f.coherence.census().kept, 1);
    std::thread game([&] {
        f.set_word(4096 + 100, 0xFEEDFACE);
        f.set_word(4096 + 200, 0xFEEDF00D);
    });
    game.join();
    const auto counters = f.coherence.counters();
    EXPECT_EQ(counters.trapped_writes, 1u);
    EXPECT_EQ(counters.trapped_reads, 0u);
    EXPECT_EQ(guard_report(counters),
              "nvn_vk_cbguard: 0 reads and 1 writes of kept compute ranges trapped, 0 ranges that "
              "could not be protected\n");
    EXPECT_EQ(guard_report({}), "");
    f.coherence.finish();
    EXPECT_EQ(f.word(4096), 9u);
    EXPECT_EQ(f.word(4096 + 100), 0xFEEDFACEu);
}

// Pages in the span of the guarded ranges that another guard made read-only, between two of them
// or one that was guarded and opened since: their write faults are that guard's to answer, not a
// retry for ever.
std::atomic<std::uintptr_t> foreign_page = 0;
std::atomic<int> foreign_faults = 0;

bool foreign_guard(const platform::Fault& fault) {
    const std::uintptr_t page = foreign_page.load();
    if (fault.kind != platform::Fault::Kind::access || page == 0 || fault.address < page ||
        fault.address >= page + platform::page_size)
        return false;
    ++foreign_faults;
    return platform::protect(page, platform::page_size, platform::Access::read_write).has_value();
}

TEST(Coherence, AFaultInTheGuardedSpanOutsideItsGuardsGoesToTheNextHandler) {
    Fixture f(with([](auto& s) { s.keep = KeepMode::guarded; }));
    platform::add_fault_handler(foreign_guard);  // asked after the coherence object's
    f.coherence.begin_batch();
    for (const std::uint64_t page : {0, 3, 6})
        f.dispatch_word(f.range(page * 4096, 4096), 0, std::uint32_t(page + 1));
    f.coherence.end_batch();
    f.coherence.begin_batch();
    f.coherence.end_batch();
    ASSERT_EQ(f.coherence.census().kept, 3);
    const auto game_write = [&](std::uint64_t offset, std::uint32_t value) {
        std::thread game([&] { f.set_word(offset, value); });
        game.join();
    };
    const auto foreign_write = [&](std::uint64_t page, std::uint32_t value) {
        const std::uintptr_t at = f.memory.address() + page * 4096;
        ASSERT_TRUE(platform::protect(at, 4096, platform::Access::read).has_value());
        foreign_page = at;
        game_write(page * 4096 + 8, value);
        foreign_page = 0;
        EXPECT_EQ(f.word(page * 4096 + 8), value);
    };
    foreign_write(1, 0xC0FFEE);
    game_write(3 * 4096 + 4, 0xBEEF);  // trapped, and the page is open from now on
    foreign_write(3, 0xF00D);
    EXPECT_EQ(foreign_faults.load(), 2);
    const auto counters = f.coherence.counters();
    EXPECT_EQ(counters.trapped_writes, 1u);
    EXPECT_EQ(counters.trapped_reads, 0u);
    f.coherence.finish();
}

// Game threads write guest memory, trapping on guarded pages, while the render thread lands;
// pollers ask about syncs all the while.
TEST(Coherence, GameThreadsAndTheRenderThreadAgreeWithTheModel) {
    std::mutex lock;
    std::condition_variable wake;
    std::uint32_t* where = nullptr;
    std::uint32_t what = 0;
    bool stop = false;
    std::thread game([&] {
        std::unique_lock held(lock);
        for (;;) {
            wake.wait(held, [&] { return where || stop; });
            if (stop)
                return;
            *where = what;
            where = nullptr;
            wake.notify_all();
        }
    });
    const auto game_write = [&](std::uint32_t* address, std::uint32_t value) {
        std::unique_lock held(lock);
        where = address;
        what = value;
        wake.notify_all();
        wake.wait(held, [&] { return where == nullptr; });
    };
    for (const KeepMode keep : {KeepMode::guarded, KeepMode::kept})
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            ModelSequence sequence(seed, with([&](auto& s) { s.keep = keep; }), {}, game_write);
            std::atomic<bool> done = false;
            std::thread poller([&] {
                while (!done.load())
                    (void)sequence.coherence().sync_poll(seed);
            });
            const std::string failure = sequence.run(30);
            done = true;
            poller.join();
            ASSERT_EQ(failure, "") << static_cast<int>(keep) << ", seed " << seed;
        }
    {
        std::lock_guard held(lock);
        stop = true;
    }
    wake.notify_all();
    game.join();
}

}  // namespace
}  // namespace ks::gfx::vk::test
