/*
 * Checks how an indirect draw is settled: as nothing, as records read by the CPU and drawn
 * directly, from the buffer a dispatch wrote, or from a packed copy of CPU records whose count is
 * on the GPU. The tests place records and counts either in guest memory or in compute buffers,
 * then resolve the draw through the fixture and look at the result. The landings counter tells
 * whether computed words had to be brought back to guest memory on the way.
 */
#include "gfx/vulkan/replay/indirect_draws.h"

#include <gmock/gmock.h>

#include <cstring>

#include "platform/virtual_memory.h"
#include "tests/runtime/gfx/vulkan/coherence/fake_gpu.h"

namespace ks::gfx::vk {
namespace {

using enum IndirectCountMode;

// Guest memory, the coherence object on a CPU stand-in for the GPU, and dispatches that write
// words into compute buffers.
struct Fixture {
    Fixture() : gpu({}), memory(platform::Mapping::allocate(4 * 4096).value()), coherence(gpu, {}) {
        coherence.begin_batch();
    }
    // Closes the batch the constructor opened and finishes the work while the members still exist;
    // recorded dispatches use the fixture's gpu.
    ~Fixture() {
        coherence.end_batch();
        coherence.finish();
    }
    std::uint64_t at(std::uint64_t offset) const { return memory.address() + offset; }
    void write(std::uint64_t offset, std::initializer_list<std::uint32_t> words) {
        std::memcpy(memory.data() + offset, std::data(words), words.size() * 4);
    }
    // A dispatch writes the words, which reach guest memory only when something lands them.
    void dispatch(std::uint64_t offset, std::uint64_t size, std::uint64_t at_offset,
                  std::vector<std::uint32_t> words) {
        // The whole range becomes the compute buffer's, though the words may fill just part of it.
        // Binding and words are captured by value, so the recorded work doesn't depend on this
        // call's arguments when it runs.
        const Binding binding = coherence.gpu_write(GuestRange{at(offset), size});
        gpu.record([this, binding, at_offset, words] {
            std::memcpy(gpu.bytes(binding.buffer).data() + binding.offset + at_offset, words.data(),
                        words.size() * 4);
        });
    }
    IndirectIssue issue(const cmd::DrawIndirect& draw, IndirectCountMode mode = commands,
                        bool host_count = false) {
        // The last argument answers how far indices may be read: 4096 bytes for whatever address,
        // which is 2048 indices of two bytes.
        return issue_indirect(
            draw, coherence,
            {.mode = mode, .multi_draw = true, .multi_allowed = true, .host_count = host_count},
            [](std::uint64_t) { return std::uint64_t{4096}; });
    }

    // The order matters: coherence is built from gpu, so it has to be declared after it and is
    // destroyed before it.
    test::FakeGpu gpu;
    platform::Mapping memory;
    Coherence coherence;
};

// A count address of 0 makes the count fixed at `most`; otherwise `most` is the upper bound for
// the count in memory.
cmd::DrawIndirect arrays(std::uint64_t records, std::uint32_t most, std::uint64_t count = 0) {
    return {.mode = 4,
            .count_in_memory = count != 0,
            .parameters = records,
            .count_address = count,
            .draw_count = most};
}

TEST(IndirectDraws, ACountOfZeroInMemoryDrawsNothing) {
    Fixture f;
    f.write(0, {3, 1, 0, 0});
    f.write(64, {0});
    const IndirectIssue issue = f.issue(arrays(f.at(0), 4, f.at(64)));
    EXPECT_EQ(issue.kind, IndirectKind::nothing);
    EXPECT_EQ(issue.most, 0u);
    EXPECT_FALSE(issue.described);  // the draw log has no line for it
}

TEST(IndirectDraws, WhatComputeWroteIsDrawnOnTheGpuWithoutALanding) {
    Fixture f;
    f.dispatch(0, 256, 0, {3, 1, 0, 0, 6, 2, 3, 0});
    f.dispatch(1024, 64, 0, {2});
    const IndirectIssue issue = f.issue(arrays(f.at(0), 4, f.at(1024)));
    ASSERT_EQ(issue.kind, IndirectKind::from_buffer);
    EXPECT_TRUE(issue.plan.count_on_gpu);
    ASSERT_TRUE(issue.records_buffer && issue.count_buffer);
    EXPECT_EQ(issue.records_buffer->offset, 0u);
    // The CPU doesn't know that the count is 2, so the bound of 4 stands and the GPU applies the
    // count. The two live buffers checked below are the records and the count.
    EXPECT_EQ(issue.most, 4u);
    EXPECT_EQ(f.coherence.counters().landings, 0u);
    EXPECT_EQ(f.coherence.census().live, 2);
}

// KS_VK_HOSTCOUNT: a count the GPU has finished is read from its buffer's mapping, without a
// landing; one the command buffer being recorded still writes stays on the GPU, and is known to
// be in it (a frame of many draws submits early for it).
TEST(IndirectDraws, AFinishedCountIsReadFromItsMapping) {
    // A count resolved for one record still leaves the draw's parameters unknown to the CPU.
    const struct {
        const char* name;
        std::uint32_t most, count;
        bool submitted, records_of_cpu;
        IndirectKind kind;
        std::uint32_t drawn;
        bool count_on_gpu;
    } cases[] = {
        {"recording", 4, 2, false, false, IndirectKind::from_buffer, 4, true},
        {"finished", 4, 2, true, false, IndirectKind::from_buffer, 2, true},
        {"finished zero", 4, 0, true, false, IndirectKind::nothing, 0, false},
        {"finished, one record", 1, 1, true, false, IndirectKind::from_buffer, 1, false},
        {"finished, one record of the CPU", 1, 1, true, true, IndirectKind::direct, 1, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (c.records_of_cpu)
            f.write(0, {3, 1, 0, 0});
        else
            f.dispatch(0, 256, 0, {3, 1, 0, 0, 6, 2, 3, 0});
        f.dispatch(1024, 64, 0, {c.count});
        if (c.submitted)
            f.gpu.wait(f.gpu.submit());
        const IndirectIssue issue = f.issue(arrays(f.at(0), c.most, f.at(1024)), commands, true);
        EXPECT_EQ(issue.kind, c.kind) << c.name;
        EXPECT_EQ(issue.most, c.drawn) << c.name;
        EXPECT_EQ(issue.count_buffer.has_value(), c.count_on_gpu) << c.name;
        EXPECT_EQ(issue.count_from_host, c.submitted) << c.name;
        EXPECT_EQ(issue.host_count_empty, c.submitted && c.count == 0) << c.name;
        EXPECT_EQ(issue.count_in_recording, !c.submitted) << c.name;
        EXPECT_EQ(issue.parameters_on_gpu(), c.kind != IndirectKind::nothing) << c.name;
        EXPECT_EQ(f.coherence.counters().landings, 0u) << c.name;
    }
}

TEST(IndirectDraws, OnTheCpuComputedRecordsLandFirstAndAreDrawnDirectly) {
    Fixture f;
    f.dispatch(0, 256, 0, {3, 1, 0, 0, 6, 0, 3, 0, 9, 2, 1, 1});
    const IndirectIssue issue = f.issue(arrays(f.at(0), 3), cpu);
    ASSERT_EQ(issue.kind, IndirectKind::direct);
    // Records without indices have four words, and the last goes to the fifth field: {9, 2, 1, 1}
    // becomes {9, 2, 1, 0, 1}. The second record draws 0 instances but keeps its place in the
    // list.
    EXPECT_THAT(issue.records,
                testing::ElementsAre(IndirectRecord{3, 1, 0, 0, 0}, IndirectRecord{6, 0, 3, 0, 0},
                                     IndirectRecord{9, 2, 1, 0, 1}));
    EXPECT_TRUE(issue.plan.records_read_back);
}

TEST(IndirectDraws, ACountOnTheGpuForRecordsOfTheCpuDrawsFromAPackedCopy) {
    Fixture f;
    f.write(0, {3, 1, 7, 0, 0xEEEE, 4, 0, 0, 0, 0xEEEE});  // stride 20, the second draws nothing
    f.dispatch(1024, 64, 0, {1});
    cmd::DrawIndirect draw = arrays(f.at(0), 2, f.at(1024));
    draw.stride = 20;
    const IndirectIssue issue = f.issue(draw);
    ASSERT_EQ(issue.kind, IndirectKind::from_ring);
    EXPECT_TRUE(issue.count_buffer);
    // Two records of 16 bytes: the padding word of the 20-byte stride is gone. The record with 0
    // instances stays as 16 zero bytes rather than being removed, so the GPU's count still refers
    // to the same positions.
    std::vector<std::byte> wanted(32);
    const std::uint32_t first[] = {3, 1, 7, 0};
    std::memcpy(wanted.data(), first, sizeof first);
    EXPECT_EQ(issue.ring_records, wanted);
    EXPECT_EQ(f.coherence.counters().landings, 0u);
}

TEST(IndirectDraws, IndexedRecordsOfTheCpuBindOneWindow) {
    Fixture f;
    f.write(0, {10, 1, 10, 0, 0, 30, 1, 100, 0, 0});
    const IndirectIssue issue = f.issue({.mode = 4,
                                         .indexed = true,
                                         .index_type = 1,
                                         .indices = f.at(8192),
                                         .parameters = f.at(0),
                                         .draw_count = 2});
    ASSERT_EQ(issue.kind, IndirectKind::direct);
    // The draw gave no stride, so the records are taken as tightly packed, five words or 20 bytes
    // apart.
    EXPECT_EQ(issue.plan.stride, elements_record_bytes);
    // The records read indices 10..20 and 100..130. One window spans both, gap included, with its
    // end exclusive: 120 indices of two bytes make the 240 bytes in the log line.
    EXPECT_EQ(issue.window, (IndexWindow{10, 130}));
    EXPECT_TRUE(issue.described);
    EXPECT_EQ(indirect_line(5,
                            {.mode = 5,
                             .indexed = true,
                             .index_type = 1,
                             .indices = 0x100,
                             .parameters = 0x200,
                             .draw_count = 2},
                            issue),
              "DLI f5 draw indirect mode 5 elements 1 type 1 ib 100 recs 200 max 2 n 2 stride 20 "
              "count fixed, records on the CPU, idx 10..130 (240 bytes)\n");
}

// The count on the GPU for indexed records of the CPU, until the records name indices beyond the
// GPU's reach: then the count is read here, and only the records below it bind indices.
TEST(IndirectDraws, ACountReadLateBindsTheIndicesOfTheRecordsBelowIt) {
    Fixture f;
    f.write(0, {4, 1, 10, 0, 0, 4, 1, 5000, 0, 0});
    f.dispatch(1024, 64, 0, {1});
    // The second record needs indices 5000..5004, which end at byte 10008, beyond the 4096 within
    // reach. Reading the count of 1 leaves that record out, and the window shrinks to 10..14.
    const IndirectIssue issue = f.issue({.mode = 4,
                                         .indexed = true,
                                         .count_in_memory = true,
                                         .index_type = 1,
                                         .indices = f.at(8192),
                                         .parameters = f.at(0),
                                         .count_address = f.at(1024),
                                         .draw_count = 2});
    ASSERT_EQ(issue.kind, IndirectKind::direct);
    EXPECT_FALSE(issue.plan.count_on_gpu);
    EXPECT_FALSE(issue.count_buffer);
    EXPECT_EQ(issue.most, 1u);
    EXPECT_THAT(issue.records, testing::ElementsAre(IndirectRecord{4, 1, 10, 0, 0}));
    EXPECT_EQ(issue.window, (IndexWindow{10, 14}));
}

// Records the GPU was to read where a dispatch wrote them, landed meanwhile (while the draw was
// prepared, say): the CPU reads them, and the count with them.
TEST(IndirectDraws, WhatLandedMeanwhileIsReadOnTheCpu) {
    Fixture f;
    f.dispatch(0, 256, 0, {3, 1, 0, 0, 6, 2, 3, 0, 9, 1, 0, 0});
    f.dispatch(1024, 64, 0, {2});
    const cmd::DrawIndirect draw = arrays(f.at(0), 3, f.at(1024));
    IndirectIssue issue = f.issue(draw);
    ASSERT_EQ(issue.kind, IndirectKind::from_buffer);
    EXPECT_TRUE(still_on_gpu(issue, draw, f.coherence));
    // Reading a single word of the records is enough to land their buffer, and the issue prepared
    // before then no longer holds.
    f.coherence.cpu_read({f.at(8), 4});
    EXPECT_FALSE(still_on_gpu(issue, draw, f.coherence));
    // Rewrites the issue in place: both buffers are let go, and the count of 2 keeps the third
    // record out of the list.
    read_on_cpu(issue, draw, f.coherence);
    EXPECT_EQ(issue.kind, IndirectKind::direct);
    EXPECT_FALSE(issue.records_buffer || issue.count_buffer);
    EXPECT_EQ(issue.most, 2u);
    EXPECT_THAT(issue.records,
                testing::ElementsAre(IndirectRecord{3, 1, 0, 0, 0}, IndirectRecord{6, 2, 3, 0, 0}));

    // A count of 0 found so draws nothing.
    f.dispatch(0, 256, 0, {3, 1, 0, 0});
    f.dispatch(1024, 64, 0, {0});
    IndirectIssue zero = f.issue(draw);
    // The zero could not be seen when the draw was issued, as the count was still on the GPU; it
    // comes to light in read_on_cpu.
    ASSERT_TRUE(zero.count_buffer);
    f.coherence.cpu_read({f.at(8), 4});
    read_on_cpu(zero, draw, f.coherence);
    EXPECT_EQ(zero.kind, IndirectKind::nothing);
}

TEST(IndirectDraws, NothingWithoutRecordsOrIndices) {
    Fixture f;
    // An address of 0 means no records, a bound of 0 means none may be drawn, and the indexed draw
    // names records but no indices.
    EXPECT_EQ(f.issue(arrays(0, 4)).kind, IndirectKind::nothing);
    EXPECT_EQ(f.issue(arrays(f.at(0), 0)).kind, IndirectKind::nothing);
    EXPECT_EQ(f.issue({.mode = 4, .indexed = true, .parameters = f.at(0)}).kind,
              IndirectKind::nothing);
}

}  // namespace
}  // namespace ks::gfx::vk
