/*
 * Chooses, for one indirect draw, whether the GPU or the CPU reads its count and its records, and
 * turns records read on the CPU into draw parameters. The plan depends only on the facts passed
 * in, and no function here keeps state. On the CPU path, raw bytes are decoded first, then the
 * index window is taken from the decoded records. Packing for the ring comes last, because it
 * lowers first indices by that window, which must come from the same records.
 */
#include "gfx/vulkan/replay/indirect_plan.h"

#include <algorithm>
#include <cstring>

namespace ks::gfx::vk {

IndirectPlan plan_indirect_draw(const IndirectFacts& f) {
    IndirectPlan plan;
    plan.record_bytes = f.indexed ? elements_record_bytes : arrays_record_bytes;
    plan.stride = f.stride != 0 ? f.stride : plan.record_bytes;
    const bool gpu = f.mode != IndirectCountMode::cpu;
    plan.count_on_gpu = gpu && f.count_in_memory && f.count_in_live_buffer;
    const bool indices_there = !f.indexed || f.index_reachable;
    // Vulkan ignores the stride for a single record; more than one needs multiDrawIndirect and a
    // stride that is a multiple of 4 and no smaller than the record.
    const bool readable = gpu && f.records_in_live_buffer &&
                          (f.most == 1 ? indices_there
                                       : plan.stride >= plan.record_bytes && plan.stride % 4 == 0 &&
                                             f.multi_draw && indices_there);
    // The pass rewrites records in the ring: a count it applies needs them there.
    plan.records_on_gpu = readable && !(f.mode == IndirectCountMode::pass && plan.count_on_gpu);
    if (plan.count_on_gpu && !plan.records_on_gpu) {
        if (f.records_overlap_live_buffer)
            plan.count_on_gpu = false;  // the records must land, and the count with them
        else if (f.most > 1 && !f.multi_allowed)
            plan.count_on_gpu = false;
        // A slot's queue holds 8192 requests, one a record, so a draw of up to 8193 could not fit
        // even an empty queue.
        if (f.mode == IndirectCountMode::pass && f.most > most_counted_records)
            plan.count_on_gpu = false;
    }
    plan.records_read_back =
        !plan.records_on_gpu && (f.records_in_live_buffer || f.records_overlap_live_buffer);
    return plan;
}

std::vector<IndirectRecord> read_records(std::span<const std::byte> bytes, std::uint32_t count,
                                         std::uint64_t stride, bool indexed) {
    std::vector<IndirectRecord> records;
    records.reserve(count);
    const std::uint32_t size = indexed ? elements_record_bytes : arrays_record_bytes;
    // Stops at the first record not wholly inside the bytes, so fewer than `count` may return: 52
    // bytes at stride 32 hold two 20-byte records, ending at 20 and 52.
    for (std::uint32_t i = 0; i < count && i * stride + size <= bytes.size(); ++i) {
        std::uint32_t words[5] = {};
        std::memcpy(words, bytes.data() + i * stride, size);
        IndirectRecord record{.count = words[0], .instances = words[1], .first = words[2]};
        if (indexed) {
            record.vertex_offset = static_cast<std::int32_t>(words[3]);
            record.first_instance = words[4];
        } else {
            record.first_instance = words[3];
        }
        records.push_back(record);
    }
    return records;
}

IndexWindow index_window(std::span<const IndirectRecord> records) {
    // Starts inverted for the min and max below. A drawing record has a count of at least 1, so an
    // end still 0 means that none draws.
    IndexWindow window{~std::uint64_t{0}, 0};
    for (const IndirectRecord& record : records) {
        if (!record.draws())
            continue;
        window.first = std::min<std::uint64_t>(window.first, record.first);
        // Summed in 64 bits, since first plus count can pass 32 bits.
        window.end =
            std::max<std::uint64_t>(window.end, std::uint64_t{record.first} + record.count);
    }
    return window.end == 0 ? IndexWindow{} : window;
}

std::vector<std::byte> packed_records(std::span<const IndirectRecord> records, bool indexed,
                                      const IndexWindow& window) {
    const std::uint32_t size = indexed ? elements_record_bytes : arrays_record_bytes;
    std::vector<std::byte> bytes(records.size() * size);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const IndirectRecord& r = records[i];
        // A skipped record keeps its zeroed place, so later records keep their numbers, which the
        // count is compared with. Its first index may also lie below the window.
        if (!r.draws())
            continue;
        const std::uint32_t first =
            indexed ? static_cast<std::uint32_t>(r.first - window.first) : r.first;
        const std::uint32_t words[5] = {
            r.count, r.instances, first,
            indexed ? static_cast<std::uint32_t>(r.vertex_offset) : r.first_instance,
            r.first_instance};
        // Arrays copy only four of the five words, ending at the first instance.
        std::memcpy(bytes.data() + i * size, words, size);
    }
    return bytes;
}

}  // namespace ks::gfx::vk
