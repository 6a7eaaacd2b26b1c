#include "gfx/vulkan/replay/indirect_draws.h"

#include <fmt/printf.h>
#include <cstring>

namespace ks::gfx::vk {
namespace {

constexpr std::uint64_t count_bytes = 4;

std::uint32_t index_size(std::uint32_t type) { return type == 0 ? 1 : type == 2 ? 4 : 2; }

const std::byte* guest(std::uint64_t address) {
    return reinterpret_cast<const std::byte*>(static_cast<std::uintptr_t>(address));
}

// A GPU-side binding at a 4-byte aligned offset, where the GPU may read a draw's parameters.
std::optional<Binding> on_gpu(Coherence& coherence, GuestRange range) {
    if (range.address % 4 != 0)
        return std::nullopt;
    return coherence.gpu_read(range, 4);
}

}  // namespace

IndirectIssue issue_indirect(const cmd::DrawIndirect& d, Coherence& coherence,
                             const IndirectDevice& device,
                             const std::function<std::uint64_t(std::uint64_t)>& index_reach) {
    IndirectIssue issue;
    if (d.parameters == 0 || d.draw_count == 0 || (d.indexed && d.indices == 0))
        return issue;
    const bool gpu = device.mode != IndirectCountMode::cpu;
    IndirectFacts facts{.mode = device.mode,
                        .indexed = d.indexed,
                        .count_in_memory = d.count_in_memory,
                        .most = d.draw_count,
                        .stride = d.stride,
                        .multi_draw = device.multi_draw};
    const std::uint32_t record_bytes = d.indexed ? elements_record_bytes : arrays_record_bytes;
    const std::uint64_t stride = d.stride != 0 ? d.stride : record_bytes;
    const GuestRange records{d.parameters, records_bytes(d.draw_count, stride, record_bytes)};
    const GuestRange count{d.count_address, count_bytes};
    const std::uint64_t reach = d.indexed ? index_reach(d.indices) : 0;
    facts.index_reachable = reach != 0;
    if (gpu) {
        if (d.count_in_memory && d.count_address != 0) {
            issue.count_buffer = on_gpu(coherence, count);
            facts.count_in_live_buffer = issue.count_buffer.has_value();
        }
        issue.records_buffer = on_gpu(coherence, records);
        facts.records_in_live_buffer = issue.records_buffer.has_value();
    }
    facts.records_overlap_live_buffer =
        !facts.records_in_live_buffer && coherence.overlaps_live(records);
    // Whether every record's indices lie where the GPU reads them: known once they are read.
    facts.multi_allowed = device.multi_allowed && device.multi_draw;
    issue.plan = plan_indirect_draw(facts);
    if (!issue.plan.count_on_gpu)
        issue.count_buffer.reset();
    if (!issue.plan.records_on_gpu)
        issue.records_buffer.reset();

    issue.most = d.draw_count;
    if (d.count_in_memory && !issue.plan.count_on_gpu) {
        std::uint32_t value = 0;
        if (d.count_address != 0) {
            coherence.cpu_read(count);
            std::memcpy(&value, guest(d.count_address), sizeof value);
        }
        issue.most = std::min(issue.most, value);
        if (issue.most == 0)
            return issue;
    }
    if (issue.plan.records_on_gpu) {
        issue.kind = IndirectKind::from_buffer;
        if (d.indexed)
            issue.window = {0, reach / index_size(d.index_type)};
        return issue;
    }
    const GuestRange read{d.parameters, records_bytes(issue.most, stride, record_bytes)};
    coherence.cpu_read(read);
    issue.records = read_records({guest(read.address), read.size}, issue.most, stride, d.indexed);
    if (d.indexed) {
        issue.window = index_window(issue.records);
        if (issue.window.empty())
            return issue;
        // The GPU reads all the indices the records name, or the draws are made here.
        if (issue.plan.count_on_gpu && issue.window.end * index_size(d.index_type) > reach &&
            issue.most > 1)
            issue.count_buffer.reset();
    } else if (std::ranges::none_of(issue.records, &IndirectRecord::draws)) {
        return issue;
    }
    if (issue.count_buffer) {
        issue.kind = IndirectKind::from_ring;
        issue.ring_records = packed_records(issue.records, d.indexed, issue.window);
        return issue;
    }
    if (issue.plan.count_on_gpu) {
        // The count must be read after all: its buffer lands.
        std::uint32_t value = 0;
        coherence.cpu_read(count);
        std::memcpy(&value, guest(d.count_address), sizeof value);
        issue.most = std::min(issue.most, value);
        issue.records.resize(std::min<std::size_t>(issue.records.size(), issue.most));
        issue.plan.count_on_gpu = false;
        if (issue.most == 0)
            return issue;
    }
    issue.kind = IndirectKind::direct;
    return issue;
}

std::string indirect_line(std::int64_t frame, const cmd::DrawIndirect& d,
                          const IndirectIssue& issue, IndirectCountMode mode) {
    const std::uint64_t bytes =
        (issue.window.end - std::min(issue.window.first, issue.window.end)) *
        index_size(d.index_type);
    return fmt::sprintf(
        "DLI f%lld draw indirect mode %u elements %u type %u ib %llx recs %llx max %u n %u "
        "stride %u count %s, records %s, idx %llu..%llu (%llu bytes)\n",
        static_cast<long long>(frame), static_cast<unsigned>(mode), d.indexed ? 1u : 0u,
        d.index_type, static_cast<unsigned long long>(d.indices),
        static_cast<unsigned long long>(d.parameters), d.draw_count, issue.most,
        static_cast<unsigned>(issue.plan.stride),
        issue.plan.count_on_gpu ? "ON THE GPU"
        : d.count_in_memory     ? "from memory"
                                : "fixed",
        issue.plan.records_on_gpu ? "ON THE GPU" : "on the CPU",
        static_cast<unsigned long long>(issue.window.first),
        static_cast<unsigned long long>(issue.window.end), static_cast<unsigned long long>(bytes));
}

}  // namespace ks::gfx::vk
