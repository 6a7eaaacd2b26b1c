/*
 * Checks how an indirect draw is planned and how its records are decoded and repacked. The first
 * two tests hand facts to plan_indirect_draw and look at where count and records stay, whether
 * records are read back, and which stride applies. The others run raw bytes through read_records,
 * take the span of indices from index_window, and let packed_records write the records back
 * without gaps.
 */
#include "gfx/vulkan/replay/indirect_plan.h"

#include <gmock/gmock.h>

#include <cstring>

namespace ks::gfx::vk {
namespace {

using enum IndirectCountMode;

// Starts from a draw whose count and records can both stay on the GPU, then lets the lambda change
// it by reference, so a table row names only the facts that decide its outcome.
IndirectFacts facts(auto change) {
    IndirectFacts f{.mode = commands,
                    .count_in_memory = true,
                    .most = 4,
                    .count_in_live_buffer = true,
                    .records_in_live_buffer = true,
                    .multi_draw = true,
                    .index_reachable = true,
                    .multi_allowed = true};
    change(f);
    return f;
}

TEST(IndirectPlan, CountAndRecordsStayOnTheGpuWhereTheDeviceAllows) {
    const struct {
        const char* name;
        IndirectFacts facts;
        bool count_on_gpu, records_on_gpu, read_back;
    } cases[] = {
        {"both written by compute", facts([](auto&) {}), true, true, false},
        {"counts read on the CPU", facts([](auto& f) { f.mode = cpu; }), false, false, true},
        {"a fixed count", facts([](auto& f) { f.count_in_memory = false; }), false, true, false},
        {"a count the CPU wrote", facts([](auto& f) { f.count_in_live_buffer = false; }), false,
         true, false},
        {"records the CPU wrote, count on the GPU",
         facts([](auto& f) { f.records_in_live_buffer = false; }), true, false, false},
        {"records across a compute buffer's edge", facts([](auto& f) {
             f.records_in_live_buffer = false;
             // The overlap is what forces the read back: the row before also has records outside a
             // live buffer and needs none.
             f.records_overlap_live_buffer = true;
         }),
         false, false, true},
        {"records without multi-draw", facts([](auto& f) { f.multi_draw = false; }), true, false,
         true},
        {"no multi-draw at all", facts([](auto& f) { f.multi_draw = f.multi_allowed = false; }),
         false, false, true},
        {"one record without multi-draw", facts([](auto& f) {
             f.multi_draw = f.multi_allowed = false;
             // A single record needs no multi-draw, so the two flags cleared here do no harm,
             // unlike in the row before.
             f.most = 1;
         }),
         true, true, false},
        {"a stride below the record", facts([](auto& f) { f.stride = 12; }), true, false, true},
        {"a stride not of words", facts([](auto& f) { f.stride = 18; }), true, false, true},
        {"indices out of reach", facts([](auto& f) {
             f.indexed = true;
             f.index_reachable = false;
             f.multi_allowed = false;
         }),
         false, false, true},
        {"the pass needs the records in the ring", facts([](auto& f) { f.mode = pass; }), true,
         false, true},
        {"the pass takes at most its queue", facts([](auto& f) {
             f.mode = pass;
             f.most = most_counted_records + 1;
         }),
         false, false, true},
        {"the pass with a fixed count", facts([](auto& f) {
             f.mode = pass;
             f.count_in_memory = false;
         }),
         false, true, false},
    };
    for (const auto& row : cases) {
        const IndirectPlan plan = plan_indirect_draw(row.facts);
        EXPECT_EQ(plan.count_on_gpu, row.count_on_gpu) << row.name;
        EXPECT_EQ(plan.records_on_gpu, row.records_on_gpu) << row.name;
        EXPECT_EQ(plan.records_read_back, row.read_back) << row.name;
    }
}

TEST(IndirectPlan, AStrideOfZeroIsTheRecordSize) {
    EXPECT_EQ(plan_indirect_draw({.indexed = true}).stride, elements_record_bytes);
    EXPECT_EQ(plan_indirect_draw({.indexed = false}).stride, arrays_record_bytes);
    EXPECT_EQ(plan_indirect_draw({.indexed = true, .stride = 32}).stride, 32u);
    // The last record takes no padding: two strides of 32 plus one record of 20 give 84. A count
    // of zero needs its own case, since the same sum would fall below zero.
    EXPECT_EQ(records_bytes(3, 32, elements_record_bytes), 84u);
    EXPECT_EQ(records_bytes(0, 32, elements_record_bytes), 0u);
}

std::vector<std::byte> bytes_of(std::initializer_list<std::uint32_t> words) {
    std::vector<std::byte> bytes(words.size() * 4);
    std::memcpy(bytes.data(), std::data(words), bytes.size());
    return bytes;
}

TEST(IndirectPlan, IndexedRecordsDrawFromOneWindowOfTheirIndices) {
    // [10, 20) and [100, 130); one that draws no instance, with indices far away.
    const std::vector<std::byte> bytes = bytes_of({10, 1, 10, std::uint32_t(-3), 0,  //
                                                   30, 2, 100, 5, 1,                 //
                                                   6, 0, 5000, 0, 0});
    const std::vector<IndirectRecord> records = read_records(bytes, 3, 20, true);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (IndirectRecord{10, 1, 10, -3, 0}));
    // The third record would stretch the window to 5006, but it draws no instance and is left out.
    const IndexWindow window = index_window(records);
    EXPECT_EQ(window, (IndexWindow{10, 130}));
    // First indices become relative to the window, so 100 becomes 90, while the base vertex -3
    // stays. The record without instances is written as zeros.
    EXPECT_EQ(packed_records(records, true, window),
              bytes_of({10, 1, 0, std::uint32_t(-3), 0, 30, 2, 90, 5, 1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(index_window(std::span(records).last(1)).empty());
}

TEST(IndirectPlan, ArrayRecordsAtAStrideArePackedTightly) {
    // Four words a record and one filler word make the stride of 20. The second record has no
    // vertices and packs to zeros. It ends at byte 36, so the 35 bytes given at the end of the
    // test hold just one whole record.
    const std::vector<std::byte> bytes =
        bytes_of({3, 1, 7, 2, 0xEEEE, 0, 4, 1, 0, 0xEEEE, 6, 2, 0, 9, 0xEEEE});
    const std::vector<IndirectRecord> records = read_records(bytes, 3, 20, false);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(packed_records(records, false, {}), bytes_of({3, 1, 7, 2, 0, 0, 0, 0, 6, 2, 0, 9}));
    // Records past the bytes there are are not read.
    EXPECT_EQ(read_records(std::span(bytes).first(35), 3, 20, false).size(), 1u);
}

}  // namespace
}  // namespace ks::gfx::vk
