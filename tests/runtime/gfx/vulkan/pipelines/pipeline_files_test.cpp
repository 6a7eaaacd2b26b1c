/*
 * Exercises what one run leaves on disk for the next: recorded pipes, vertex layouts, the saved
 * pipeline cache and its markers, and also the keys of the warm pass. The tests that use the disk
 * work in temporary folders of their own, so they share no state. The record files are written,
 * damaged on purpose and read back. The cache saver gets its read-out, its printer and, where
 * needed, its thread start and probe as callbacks; atomics hold a save at a chosen point so that
 * two saves overlap in a known order.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <system_error>
#include <thread>

#include "gfx/vulkan/pipelines/files/pipeline_cache_save.h"
#include "gfx/vulkan/pipelines/files/pipes_file.h"
#include "gfx/vulkan/pipelines/files/vertex_layouts.h"
#include "gfx/vulkan/pipelines/files/warm_pass.h"

namespace ks::gfx::vk {
namespace {

// Knows layout 0 alone, so a record whose key names a numbered layout counts as unsound under it.
const LayoutKnown dynamic_input = [](std::uint32_t layout) { return layout == 0; };

PipeKey drawn_key(std::uint32_t format) {
    PipeKey key{};
    // Clears unused bytes and any member defaults as well. Keys are hashed by their raw bytes, so
    // two keys made for the same format have to agree in each byte.
    std::memset(&key, 0, sizeof key);
    key.vertex_stage = 4;
    key.fragment_stage = 5;
    key.colour_formats[0] = format;
    key.colour_targets = 1;
    key.samples = 1;
    key.topology = TopologyClass::triangles;
    return key;
}

TEST(PipesFile, KeepsEachSoundRecordOnceAndCutsATornTail) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    const Path path = folder / "pipes.bin";
    // This key and the next two each differ from a sound one in a single field, so a record that
    // is dropped points at the check that caught it.
    PipeKey nine_targets = drawn_key(37);
    nine_targets.colour_targets = 9;
    PipeKey topology = drawn_key(37);
    topology.topology = TopologyClass(4);
    PipeKey layout = drawn_key(37);
    // The last read in this test knows layout 3 and not 0. It therefore keeps this record and the
    // compute one, which makes 2, and drops those with layout 0.
    layout.set_vertex_layout_number(3);
    for (const PipeRecord& record :
         {graphics_pipe_record(drawn_key(37), 1, 2), graphics_pipe_record(drawn_key(37), 1, 2),
          graphics_pipe_record(nine_targets, 1, 2), graphics_pipe_record(topology, 1, 2),
          graphics_pipe_record(layout, 1, 2), compute_pipe_record(8),
          graphics_pipe_record(drawn_key(44), 3, 0)})
        ASSERT_TRUE(append_pipe(path, record));
    Bytes file = read_file(path).value();
    // 100 bytes are less than one record, whose key alone takes 128, so they look like an append
    // that was cut short.
    file.resize(file.size() + 100, 0x31);
    ASSERT_TRUE(write_file(path, file));

    const std::vector<PipeRecord> records = read_pipes(path, dynamic_input);
    // Of the seven, the repeated record counts once, and the nine targets, topology 4 and layout 3
    // are dropped. That leaves the first graphics record, the compute record and the one with
    // format 44.
    ASSERT_EQ(records.size(), 3u);
    // Reading also repairs the file, but takes off no more than the torn tail: duplicates and
    // unsound records are left out of the result and stay on disk.
    EXPECT_EQ(read_file(path)->size(), 7 * sizeof(PipeRecord));
    for (const PipeRecord& record : records) {
        EXPECT_EQ(record.key.vertex_stage, 0u);  // serial numbers are the run's own
        EXPECT_LE(record.key.colour_targets, 8u);
    }
    // Without dynamic vertex input a layout read from vlayouts.bin is made again.
    EXPECT_EQ(read_pipes(path, [](std::uint32_t n) { return n == 3; }).size(), 2u);
}

TEST(PipesFile, ACorruptedByteNeverYieldsAnUnsoundKey) {
    Bytes file;
    append_record(file, graphics_pipe_record(drawn_key(37), 1, 2));
    // The values aim at the range checks: 9 is one more than the eight colour targets allowed, and
    // 4 is the topology value refused in the test above.
    for (std::size_t at = 0; at < file.size(); ++at)
        for (const std::uint8_t value : {std::uint8_t(0xFF), std::uint8_t(9), std::uint8_t(4)}) {
            // A fresh copy for each try keeps the damage to one byte.
            Bytes bad = file;
            bad[at] = value;
            // No record at all is a pass too. What may not happen is that a record comes back with
            // a key the soundness check refuses.
            for (const PipeRecord& record : parse_pipes(bad, dynamic_input))
                ASSERT_TRUE(pipe_record_sound(record, dynamic_input)) << at;
        }
}

// Stride and divisor are all that varies, so equal arguments give the same layout and a change in
// either gives a new one.
VertexLayout layout_of(std::uint32_t stride, std::uint32_t divisor) {
    VertexLayout layout;
    layout.binding_count = 1;
    layout.attribute_count = 16;
    layout.bindings[0] = {stride, divisor};
    layout.attributes[0] = {0, 0, 109, 0};
    return layout;
}

TEST(VertexLayouts, NumbersLayoutsOnceAndKeepsThemForTheNextStart) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    const Path path = folder / "vlayouts.bin";
    {
        VertexLayoutTable table(path);
        EXPECT_EQ(table.number(layout_of(16, 0)), 1u);
        EXPECT_EQ(table.number(layout_of(32, 0)), 2u);
        // The stride is that of layout 1, but the divisor differs, and that is enough for a number
        // of its own.
        EXPECT_EQ(table.number(layout_of(16, 3)), 3u);
        EXPECT_EQ(table.number(layout_of(16, 0)), 1u);
        // Four threads ask for the same new layout at once. If looking it up and adding it were
        // not one step under the table's protection, two of them could add it twice and get 4 and
        // 5.
        std::vector<std::thread> threads;
        std::atomic<std::uint32_t> numbers[4];
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] { numbers[t] = table.number(layout_of(64, 1)); });
        for (std::thread& thread : threads)
            thread.join();
        for (const auto& number : numbers)
            EXPECT_EQ(number, 4u);
    }
    VertexLayoutTable again(path);
    EXPECT_EQ(again.load().layouts, 4u);
    // Stored pipe keys name layouts by number, so a number has to mean the same layout after a
    // restart. Had load() not restored the table, this would be the first layout asked for and get
    // 1.
    EXPECT_EQ(again.number(layout_of(32, 0)), 2u);
    EXPECT_EQ(again.layout(3)->bindings[0].divisor, 3u);
}

TEST(VertexLayouts, ADamagedFileIsCutAfterItsLastGoodRecord) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    const Path path = folder / "vlayouts.bin";
    Bytes file;
    append_record(file, VertexLayoutFileRecord{.layout = layout_of(16, 0)});
    append_record(file, VertexLayoutFileRecord{.layout = layout_of(20, 0)});
    file.resize(file.size() + 200);  // a torn third record
    ASSERT_TRUE(write_file(path, file));
    VertexLayoutTable table(path);
    const auto loaded = table.load();
    // Damage at the end does not cost the records before it: both load, the flag reports the
    // damage, and the file is cut back to two whole records.
    EXPECT_EQ(loaded.layouts, 2u);
    EXPECT_TRUE(loaded.damaged);
    EXPECT_EQ(read_file(path)->size(), 2 * sizeof(VertexLayoutFileRecord));
    // A record that breaks the counts ends the good ones too.
    VertexLayoutFileRecord bad{.layout = layout_of(24, 0)};
    bad.layout.binding_count = 18;
    Bytes more = read_file(path).value();
    append_record(more, bad);
    // This record is sound in itself but follows the bad one, so it is given up too: 2 layouts
    // load, not 3.
    append_record(more, VertexLayoutFileRecord{.layout = layout_of(28, 0)});
    ASSERT_TRUE(write_file(path, more));
    VertexLayoutTable other(path);
    EXPECT_EQ(other.load().layouts, 2u);
}

TEST(VertexLayouts, AThreadAsksTheTableOnlyWhenItsLayoutChanges) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    VertexLayoutTable table(folder / "vlayouts.bin");
    EXPECT_EQ(table.number(layout_of(16, 0)), 1u);
    EXPECT_EQ(table.number(layout_of(16, 0)), 1u);
    // The second call was answered from the layout this thread used last, without asking the
    // table.
    EXPECT_EQ(table.lookups(), 1u);
    EXPECT_EQ(table.number(layout_of(32, 0)), 2u);
    EXPECT_EQ(table.number(layout_of(16, 0)), 1u);
    // A thread remembers one layout, not a set. Asking for stride 32 pushed out stride 16, so
    // going back to 16 costs a lookup although the table has long known it.
    EXPECT_EQ(table.lookups(), 3u);
    // Another thread and another table keep last layouts of their own.
    std::thread([&] { EXPECT_EQ(table.number(layout_of(16, 0)), 1u); }).join();
    EXPECT_EQ(table.lookups(), 4u);
    VertexLayoutTable other(folder / "other.bin");
    EXPECT_EQ(other.number(layout_of(32, 0)), 1u);
    EXPECT_EQ(other.number(layout_of(16, 0)), 2u);
    // The thread's last layout is this very one, but it came from the other table, where it is
    // number 2. The answer 1 and the fifth lookup show that a remembered number is not carried
    // from one table to another.
    EXPECT_EQ(table.number(layout_of(16, 0)), 1u);
    EXPECT_EQ(table.lookups(), 5u);
}

TEST(VertexLayouts, TheTableRefusesTheLayoutPastItsLast) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    VertexLayoutTable table(folder / "vlayouts.bin");
    // Strides run from 1 upwards, so each layout is new and its number equals its stride, until
    // the table is full.
    for (std::uint32_t n = 1; n <= VertexLayoutTable::most_layouts; ++n)
        ASSERT_EQ(table.number(layout_of(n, 0)), n);
    // 0 is the answer for a layout that gets no number. It is not remembered as the thread's last,
    // so the repeated call reaches the table again, hence the 2 on top of the filling lookups.
    EXPECT_EQ(table.number(layout_of(0, 7)), 0u);
    EXPECT_EQ(table.number(layout_of(0, 7)), 0u);
    EXPECT_EQ(table.lookups(), VertexLayoutTable::most_layouts + 2);
    EXPECT_EQ(table.number(layout_of(5, 0)), 5u);  // known layouts keep their numbers
    // The refused layout was not appended to the file either.
    EXPECT_EQ(read_file(folder / "vlayouts.bin")->size(),
              VertexLayoutTable::most_layouts * sizeof(VertexLayoutFileRecord));
}

TEST(PipelineCacheSave, TheExitPathRewritesTheFileOnlyWhenItIsWorthIt) {
    struct Row {
        const char* name;
        ExitSaveFacts facts;
        bool write;
    };
    // With a file in place and nothing else to force it, eight unsaved creations are the
    // threshold. The other rows each override it with 0 or 1 unsaved: the always flag, a missing
    // file, seen as size 0, and a marker that is due.
    const Row rows[] = {
        {"7 new", {.unsaved = 7, .file_size = 100}, false},
        {"8 new", {.unsaved = 8, .file_size = 100}, true},
        {"always", {.unsaved = 0, .file_size = 100, .always = true}, true},
        {"no file", {.unsaved = 0, .file_size = 0}, true},
        {"marker due", {.unsaved = 1, .marker_due = true, .file_size = 100}, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(decide_exit_save(row.facts).write, row.write) << row.name;
    EXPECT_NE(decide_exit_save(rows[0].facts).line.find("NOT rewritten"), std::string::npos);
}

// The count of creations not in the cache is noted before the read-out: a save whose read-out or
// write fails starts the next count as a written one does, and only creations after it count.
TEST(PipelineCacheSave, TheUnsavedCountIsNotedBeforeTheReadOut) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    // Lets the same saver meet a failing read-out first and a working one later.
    bool reads = true;
    auto read_out = [&](std::uint64_t) -> Result<CacheData> {
        if (!reads)
            return fail("refused");
        return CacheData{Bytes(5000, 7)};
    };
    std::string printed;
    auto print = [&](std::string_view line) { printed += line; };

    // The parent folders do not exist, so here the read-out succeeds and the write fails.
    PipelineCacheSaver unwritable({.file = folder / "no" / "such" / "pipelines.bin"}, read_out,
                                  print);
    for (int i = 0; i < 9; ++i)
        unwritable.note_creation();
    EXPECT_FALSE(unwritable.save(SaveCaller::exit_path, false));
    EXPECT_EQ(unwritable.unsaved(), 0);
    EXPECT_NE(printed.find("NOT SAVED"), std::string::npos);

    const Path file = folder / "pipelines.bin";
    const Path marker = folder / "prepared.txt";
    PipelineCacheSaver saver({.file = file, .marker = marker}, read_out, print);
    for (int i = 0; i < 9; ++i)
        saver.note_creation();
    reads = false;
    EXPECT_FALSE(saver.save(SaveCaller::exit_path, false));
    // The nine are gone from the count although nothing reached the disk, this time because the
    // read-out failed.
    EXPECT_EQ(saver.unsaved(), 0);
    reads = true;
    saver.note_creation();
    EXPECT_EQ(saver.unsaved(), 1);
    // One creation is below the threshold, but there is no file yet and a marker is asked for, so
    // the save goes ahead. The two figures end up in the marker's text.
    EXPECT_TRUE(saver.save(SaveCaller::exit_path, true, {3, 40}));
    EXPECT_EQ(saver.unsaved(), 0);
    EXPECT_EQ(read_file(file)->size(), 5000u);
    EXPECT_EQ(read_text(marker).value(), "3 containers, 40 variations\n");
    EXPECT_EQ(list_folder(folder.path())->size(), 2u);  // no temporary file is left

    // Seven since the last save, with the file there: not worth rewriting, and said so.
    for (int i = 0; i < 7; ++i)
        saver.note_creation();
    printed.clear();
    // False means here that nothing was written, not that something failed: the file has 5000
    // bytes and 7 is one short of the threshold.
    EXPECT_FALSE(saver.save(SaveCaller::exit_path, false));
    EXPECT_NE(printed.find("7 creations were added since the last save of this run"),
              std::string::npos);
}

TEST(PipelineCacheSave, ARenderThreadSaveWhileOneWritesIsSkipped) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    std::atomic<bool> release = false;
    std::atomic<int> writes = 0;
    PipelineCacheSaver saver(
        {.file = folder / "pipelines.bin"},
        [](std::uint64_t) { return Result<CacheData>(CacheData{Bytes(64)}); },
        [&](std::string_view) {
            // Printing is part of the save, so a printer that spins keeps the save running until
            // the test releases it.
            ++writes;
            while (!release)
                std::this_thread::yield();
        });
    EXPECT_TRUE(saver.save(SaveCaller::render_thread, false));
    // The second call must meet a save that is surely under way, so wait until its thread has
    // reached the printer.
    while (writes == 0)
        std::this_thread::yield();
    EXPECT_FALSE(saver.save(SaveCaller::render_thread, false));
    // Has to come before wait(), which would otherwise run into its 20 seconds with the thread
    // still spinning.
    release = true;
    EXPECT_TRUE(saver.wait(std::chrono::seconds(20)));
    EXPECT_EQ(writes, 1);
}

// The exit path waits for a save thread that still writes, and then writes its own.
TEST(PipelineCacheSave, TheExitWaitsForARunningSaveAndThenGoesOn) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    std::atomic<bool> release = false;
    std::atomic<int> lines = 0;
    std::uint8_t fill = 1;
    PipelineCacheSaver saver(
        {.file = folder / "pipelines.bin", .exit_wait = std::chrono::milliseconds(30)},
        [&](std::uint64_t) { return Result<CacheData>(CacheData{Bytes(64, fill++)}); },
        [&](std::string_view line) {
            ++lines;
            // Holds back the render thread's save alone. The exit's own line lacks these words and
            // passes, otherwise the exit path would hang here as well.
            if (line.find("by a thread of its own") != std::string_view::npos)
                while (!release)
                    std::this_thread::yield();
        });
    saver.note_creations(20);
    ASSERT_TRUE(saver.save(SaveCaller::render_thread, false));
    while (lines == 0)
        std::this_thread::yield();
    saver.note_creations(8);  // since the first save's read-out: the exit's to write
    // The 20 were taken off the count when the first save began its read-out, which leaves the 8
    // noted since.
    EXPECT_EQ(saver.unsaved(), 8);
    // The exit path waits its 30 ms in vain, then reads out and writes on its own.
    EXPECT_TRUE(saver.save(SaveCaller::exit_path, false));  // the thread still writes
    EXPECT_EQ(read_file(folder / "pipelines.bin")->front(), 2);
    release = true;
    EXPECT_TRUE(saver.wait(std::chrono::seconds(20)));
    EXPECT_EQ(saver.unsaved(), 0);
}

// A save thread the exit path stopped waiting for, whose bytes are older than the exit's, leaves
// the exit's file in place when it ends.
TEST(PipelineCacheSave, AnOutlivedSaveDoesNotReplaceTheExitsNewerFile) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    std::atomic<bool> release = false;
    std::atomic<int> aside = 0;
    std::uint8_t fill = 1;
    std::string printed;
    // The save thread and the exit path can print at the same time, and the string has no locking
    // of its own.
    std::mutex printing;
    PipelineCacheSaver saver(
        {.file = folder / "pipelines.bin",
         .exit_wait = std::chrono::milliseconds(30),
         .written_aside =
             [&] {
                 // The increment returns the old value: the first save gets 0 and is held before
                 // its bytes replace the file, while the exit's save gets 1 and runs through.
                 if (aside++ == 0)  // the render thread's save, on its own thread
                     while (!release)
                         std::this_thread::yield();
             }},
        [&](std::uint64_t) { return Result<CacheData>(CacheData{Bytes(64, fill++)}); },
        [&](std::string_view line) {
            std::lock_guard hold(printing);
            printed += line;
        });
    saver.note_creations(20);
    ASSERT_TRUE(saver.save(SaveCaller::render_thread, false));
    while (aside == 0)
        std::this_thread::yield();
    // No creation has been noted since the first read-out, but pipelines.bin does not exist yet as
    // the first save is still held, and a missing file is reason enough to write.
    EXPECT_TRUE(saver.save(SaveCaller::exit_path, false));
    release = true;
    EXPECT_TRUE(saver.wait(std::chrono::seconds(20)));
    // The held save goes on after the exit's file is in place. Its bytes start with 1, so a 2 here
    // shows that it gave way.
    EXPECT_EQ(read_file(folder / "pipelines.bin")->front(), 2);
    EXPECT_EQ(list_folder(folder.path())->size(), 1u);  // the older bytes are gone
    EXPECT_NE(printed.find("pipeline cache NOT SAVED (a save read out later wrote the file "
                           "first): 0 KB, by the render thread"),
              std::string::npos)
        << printed;
    EXPECT_EQ(saver.unsaved(), 0);
}

// Where the system has no thread left to give, the render thread writes the save itself.
TEST(PipelineCacheSave, ARenderThreadSaveWithoutAThreadIsWrittenInPlace) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    std::string printed;
    PipelineCacheSaver saver(
        {.file = folder / "pipelines.bin",
         .start_thread = [](std::function<void()>) -> std::future<void> {
             // The same error std::thread raises when the system cannot start another thread.
             throw std::system_error(
                 std::make_error_code(std::errc::resource_unavailable_try_again));
         }},
        [](std::uint64_t) { return Result<CacheData>(CacheData{Bytes(640, 3)}); },
        [&](std::string_view line) { printed += line; });
    saver.note_creations(9);
    EXPECT_TRUE(saver.save(SaveCaller::render_thread, false));
    // The file can be read without wait(), because the save was finished on the calling thread
    // before it returned.
    EXPECT_EQ(read_file(folder / "pipelines.bin")->size(), 640u);
    EXPECT_EQ(saver.unsaved(), 0);
    EXPECT_NE(printed.find("pipeline cache saved"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("by a thread of its own"), std::string::npos) << printed;
}

// The probe's calls are counted before the read-out and during it; told to stop before its first
// twenty calls, it makes them all first.
TEST(PipelineCacheSave, TheReadOutProbeCountsItsCallsBeforeAndDuringTheReadOut) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    std::atomic<int> calls = 0;
    // Stays at -1 if the read-out is never called, which fails the check against the first calls
    // below.
    std::atomic<int> probe_calls_at_read_out = -1;
    std::string printed;
    PipelineCacheSaver saver(
        {.file = folder / "pipelines.bin",
         .moment = [] { return SaveMoment{.frame = 812, .fight = true}; },
         .probe =
             [&] {
                 return std::make_unique<ReadOutProbe>([&] {
                     ++calls;
                     // Spaces the calls out; the read-out below sleeps 60 ms, which leaves time
                     // for some of them to fall inside it.
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                 });
             }},
        [&](std::uint64_t hint) -> Result<CacheData> {
            EXPECT_EQ(hint, 0u);  // the preparation thread never tries one call
            probe_calls_at_read_out = calls.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            // The true is reported as one call in the printed line; the plain saver at the end
            // leaves it out and gets the two-call wording.
            return CacheData{Bytes(3000, 1), true};
        },
        [&](std::string_view line) { printed += line; });
    ASSERT_TRUE(saver.save(SaveCaller::preparation, false));
    EXPECT_GE(probe_calls_at_read_out.load(), ReadOutProbe::first_calls);
    EXPECT_GT(calls.load(), probe_calls_at_read_out.load()) << "no call during the read-out";
    EXPECT_NE(printed.find("in the 20 calls BEFORE the read-out"), std::string::npos) << printed;
    EXPECT_EQ(printed.find(" in the 0 calls DURING it"), std::string::npos) << printed;
    // Sizes are printed in whole kilobytes, rounded down: 3000 / 1024 is 2.9 and appears as 2 KB.
    EXPECT_NE(printed.find("nvn_vk: pipeline cache saved: 2 KB, BY THE PREPARATION THREAD DURING "
                           "PLAY (KS_VK_PCSAVE=prep); vkGetPipelineCacheData "),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("(one call), on a thread of priority 0; file written in "),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("(frame 812, IN A FIGHT)\n"), std::string::npos) << printed;

    std::atomic<int> early = 0;
    {
        // stop() follows at once, so the twenty calls have to come from the probe finishing its
        // first round, and none can count as during a read-out.
        ReadOutProbe probe([&] { ++early; }, std::chrono::milliseconds(0));
        const ProbeFigures figures = probe.stop(std::chrono::seconds(20));
        EXPECT_EQ(figures.during, 0);
    }
    EXPECT_GE(early.load(), ReadOutProbe::first_calls);

    // Without a stage to probe with, the save is the same without the probe's line.
    printed.clear();
    // The factory may return null, and the save then has to do without a probe.
    PipelineCacheSaver plain(
        {.file = folder / "other.bin", .probe = [] { return std::unique_ptr<ReadOutProbe>(); }},
        [](std::uint64_t) { return Result<CacheData>(CacheData{Bytes(64)}); },
        [&](std::string_view line) { printed += line; });
    ASSERT_TRUE(plain.save(SaveCaller::preparation, false));
    EXPECT_EQ(printed.find("TEST probe"), std::string::npos);
    EXPECT_NE(printed.find("two calls: size, then data"), std::string::npos);
}

TEST(PipelineCacheSave, MarkersNameTheGpuTheDriverAndTheWayStagesAreMade) {
    const MarkerFacts facts{.scaled = true,
                            .stage_libraries = true,
                            .vendor = 0x10de,
                            .device = 0x2204,
                            .driver = 0x12345678};
    // Each fact is part of the name, so another GPU, driver or way of making stages looks for a
    // different file and does not find the old marker.
    EXPECT_EQ(preparation_marker_name(facts), "prepared_v24_int2_s4_lib_10de_2204_12345678.txt");
    // Numbers are padded with zeros, four hex digits for vendor and device and eight for the
    // driver: vendor 1 becomes 0001.
    EXPECT_EQ(preparation_marker_name({.vendor = 1}),
              "prepared_v24_int2_s0_nolib_0001_0000_00000000.txt");
    EXPECT_EQ(warm_marker_name(facts), "compiled4_v24_s3__10de_2204_12345678.txt");
}

TEST(WarmPass, TheRowsFillThePipelineKeysFields) {
    const PipeKey first = warm_pass_key(0);
    EXPECT_EQ(first.colour_formats[0], 122u);  // not in the write masks
    EXPECT_EQ(first.write_masks, 0x0fu);
    EXPECT_EQ(first.sample_mask, 0xFFFFFFFFu);
    EXPECT_EQ(first.depth_format, 130u);
    EXPECT_EQ(first.colour_targets, 1u);
    EXPECT_EQ(first.blend_enables, 0u);
    EXPECT_EQ(first.logic_op, 3u);
    // Blending is off in this row, yet its factors are still filled in. Keys are told apart by
    // their raw bytes, so a different filler would make a different key.
    EXPECT_EQ(first.blend[0].source_colour, 2u);
    EXPECT_EQ(first.blend[0].alpha_operation, 1u);
    const PipeKey second = warm_pass_key(1);
    EXPECT_EQ(second.colour_formats[0], 0u);
    // A row without a colour format has no colour target either; the two go together.
    EXPECT_EQ(second.colour_targets, 0u);
    const PipeKey third = warm_pass_key(2);
    EXPECT_EQ(third.blend_enables, 1u);
    EXPECT_EQ(third.blend[0].source_colour, 5u);
    EXPECT_EQ(third.blend[7].source_colour, 2u);  // the other targets take the first row's
}

}  // namespace
}  // namespace ks::gfx::vk
