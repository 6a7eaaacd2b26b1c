// Where an indirect draw's count and records are read: on the GPU, straight from the compute buffer
// that a dispatch wrote them into (or from a copy in the stream ring), or on the CPU after the
// compute results landed, as direct draws. The choice is a pure function of what the coherence
// object and the device say, so that each rule is tested as a row of a table; so is what the CPU
// path does with the records it read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gfx/model/commands.h"
#include "gfx/vulkan/replay/indirect_count_pass.h"

namespace ks::gfx::vk {

inline constexpr std::uint32_t arrays_record_bytes = 16;
inline constexpr std::uint32_t elements_record_bytes = 20;
inline constexpr std::uint32_t most_counted_records = IndirectCountPass::requests_per_slot;

// What decides the plan of one indirect draw.
struct IndirectFacts {
    IndirectCountMode mode = IndirectCountMode::cpu;
    bool indexed = false;
    bool count_in_memory = false;
    std::uint32_t most = 1;    // the record's maximum draw count
    std::uint64_t stride = 0;  // 0 is tight
    // A live compute buffer written since the last wait holds the count, 4-byte aligned; the
    // records; and the records only overlap one.
    bool count_in_live_buffer = false;
    bool records_in_live_buffer = false;
    bool records_overlap_live_buffer = false;
    bool multi_draw = false;       // the device's multiDrawIndirect
    bool index_reachable = false;  // the index data is reachable on the GPU
    bool multi_allowed = false;    // KS_VK_GPUCOUNT_MULTI, and every record's indices reachable
};

struct IndirectPlan {
    std::uint32_t record_bytes = arrays_record_bytes;
    std::uint64_t stride = arrays_record_bytes;
    bool count_on_gpu = false;
    bool records_on_gpu = false;
    // Records a dispatch wrote, read on the CPU all the same.
    bool records_read_back = false;
};

IndirectPlan plan_indirect_draw(const IndirectFacts& facts);

// The bytes of `count` records at `stride`.
constexpr std::uint64_t records_bytes(std::uint32_t count, std::uint64_t stride,
                                      std::uint32_t record_bytes) {
    return count == 0 ? 0 : (count - 1) * stride + record_bytes;
}

// One draw record, as the GPU reads it; arrays leave `vertex_offset` 0 and read `first` as the
// first vertex.
struct IndirectRecord {
    std::uint32_t count = 0, instances = 0, first = 0;
    std::int32_t vertex_offset = 0;
    std::uint32_t first_instance = 0;

    bool draws() const { return count != 0 && instances != 0; }
    bool operator==(const IndirectRecord&) const = default;
};

std::vector<IndirectRecord> read_records(std::span<const std::byte> bytes, std::uint32_t count,
                                         std::uint64_t stride, bool indexed);

// The indices that the drawing records reach, [first, end); none when no record draws.
struct IndexWindow {
    std::uint64_t first = 0, end = 0;
    bool empty() const { return end <= first; }
    bool operator==(const IndexWindow&) const = default;
};
IndexWindow index_window(std::span<const IndirectRecord> records);

// The records packed tightly for the GPU to read from the stream ring: those that draw nothing
// all zeros, first indices lowered by the window's first.
std::vector<std::byte> packed_records(std::span<const IndirectRecord> records, bool indexed,
                                      const IndexWindow& window);

}  // namespace ks::gfx::vk
