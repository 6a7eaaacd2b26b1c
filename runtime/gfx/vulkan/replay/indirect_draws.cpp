#include "gfx/vulkan/replay/indirect_draws.h"

#include <fmt/printf.h>
#include <cstring>

#include "gfx/vulkan/device/failures.h"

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
    std::optional<std::uint32_t> finished;
    if (gpu) {
        if (d.count_in_memory && d.count_address != 0) {
            issue.count_buffer = on_gpu(coherence, count);
            facts.count_in_live_buffer = issue.count_buffer.has_value();
            if (issue.count_buffer && device.host_count &&
                device.mode == IndirectCountMode::commands) {
                const Coherence::FinishedCount answer = coherence.finished_count(count);
                finished = answer.value;
                issue.count_in_recording = answer.in_recording;
            }
        }
        if (finished) {
            issue.count_from_host = true;
            if (*finished == 0) {
                issue.host_count_empty = true;
                issue.count_buffer.reset();
                return issue;
            }
            // A count of at most one record is then known here; a larger one still bounds the
            // draws that the GPU reads it for.
            if (d.draw_count == 1) {
                facts.count_in_memory = false;
                facts.count_in_live_buffer = false;
                issue.count_buffer.reset();
            }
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

    issue.most = finished ? std::min(d.draw_count, *finished) : d.draw_count;
    if (d.count_in_memory && !issue.plan.count_on_gpu && !finished) {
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
    // Reading the records may have landed the count's buffer, which may then hold another range:
    // the count stays on the GPU only where it still is.
    if (issue.count_buffer && on_gpu(coherence, count) != issue.count_buffer)
        issue.count_buffer.reset();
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
    if (issue.plan.count_on_gpu && finished) {
        issue.plan.count_on_gpu = false;  // the records read for it are all that draw
    } else if (issue.plan.count_on_gpu) {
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

void IndirectDraws::draw(const cmd::DrawIndirect& d, const Prepare& prepare,
                         const IndexReach& reach) {
    ++counters_.draws;
    const IndirectDevice device{
        .mode = parts_.count_pass.mode(),
        .multi_draw = parts_.device.features().core.features.multiDrawIndirect != VK_FALSE,
        .multi_allowed = parts_.multi_allowed,
        .storage_alignment = parts_.device.limits().minStorageBufferOffsetAlignment,
        .host_count = parts_.stream.host_count()};
    if (d.indexed && d.index_type == 0 && !parts_.device.caps().index_uint8)
        return missing("8-bit indices on a GPU without VK_EXT_index_type_uint8");
    const IndirectIssue issue = issue_indirect(d, parts_.coherence, device, reach);
    if (parts_.log.on())
        parts_.log.line(indirect_line(parts_.log.frame(), d, issue, device.mode));
    counters_.read_back += issue.plan.records_read_back;
    if (issue.count_from_host)
        ++(issue.host_count_empty ? counters_.host_counts_empty : counters_.host_counts_nonempty);
    if (early_submit_ && issue.count_in_recording) {
        parts_.stream.submit();
        early_submit_ = false;
    }
    if (issue.kind == IndirectKind::nothing ||
        (d.indexed && issue.window.empty() && issue.kind != IndirectKind::from_buffer)) {
        ++counters_.empty;
        return;
    }
    const bool on_gpu = issue.kind == IndirectKind::from_buffer || issue.count_buffer;
    // The count pass runs ahead of the slot's commands: a count a dispatch of this command buffer
    // writes must be in an earlier one.
    if (issue.kind == IndirectKind::from_ring &&
        parts_.count_pass.mode() == IndirectCountMode::pass)
        parts_.stream.submit();
    if (!prepare(issue.window, on_gpu)) {
        counters_.refused += issue.most;
        return;
    }
    const std::uint32_t record_bytes = issue.plan.record_bytes;
    switch (issue.kind) {
    case IndirectKind::nothing: break;
    case IndirectKind::direct:
        ++counters_.direct;
        draw_directly(d, issue);
        break;
    case IndirectKind::from_buffer: {
        ++counters_.from_buffer;
        const VkBuffer records = parts_.compute_buffer(issue.records_buffer->buffer);
        const auto stride = static_cast<std::uint32_t>(issue.plan.stride);
        if (issue.count_buffer)
            parts_.commands.draw_indirect_count(d.indexed, records, issue.records_buffer->offset,
                                                parts_.compute_buffer(issue.count_buffer->buffer),
                                                issue.count_buffer->offset, issue.most, stride);
        else
            parts_.commands.draw_indirect(d.indexed, records, issue.records_buffer->offset,
                                          issue.most, stride);
        break;
    }
    case IndirectKind::from_ring: {
        const RingSlice slice = parts_.ring.put(issue.ring_records);
        const VkBuffer ring = parts_.ring.buffer().handle();
        const auto count = static_cast<std::uint32_t>(issue.records.size());
        if (parts_.count_pass.mode() == IndirectCountMode::pass) {
            if (!apply_count_in_pass(issue, slice.offset)) {
                ++counters_.fallbacks;
                IndirectIssue read = issue;
                parts_.coherence.cpu_read({d.count_address, 4});
                std::uint32_t value = 0;
                std::memcpy(&value, reinterpret_cast<const void*>(d.count_address), 4);
                read.records.resize(std::min<std::size_t>(read.records.size(), value));
                draw_directly(d, read);
                break;
            }
            parts_.commands.draw_indirect(d.indexed, ring, slice.offset, count, record_bytes);
        } else {
            parts_.commands.draw_indirect_count(d.indexed, ring, slice.offset,
                                                parts_.compute_buffer(issue.count_buffer->buffer),
                                                issue.count_buffer->offset, count, record_bytes);
        }
        ++counters_.from_ring;
        break;
    }
    }
}

// The pass zeroes the instance count of every record at or beyond the count.
bool IndirectDraws::apply_count_in_pass(const IndirectIssue& issue, VkDeviceSize ring_offset) {
    const VkBuffer count = parts_.compute_buffer(issue.count_buffer->buffer);
    constexpr VkDeviceSize instances_word = 4;
    for (std::uint32_t i = 0; i < issue.records.size(); ++i)
        if (!parts_.count_pass.add(ring_offset + i * issue.plan.record_bytes + instances_word,
                                   count, issue.count_buffer->offset, i))
            return false;
    return true;
}

void IndirectDraws::draw_directly(const cmd::DrawIndirect& d, const IndirectIssue& issue) {
    for (const IndirectRecord& r : issue.records) {
        if (!r.draws())
            continue;
        if (!d.indexed) {
            parts_.commands.draw(r.count, r.instances, r.first, r.first_instance);
        } else if (r.first >= issue.window.first) {
            parts_.commands.draw_indexed(r.count, r.instances,
                                         static_cast<std::uint32_t>(r.first - issue.window.first),
                                         r.vertex_offset, r.first_instance);
        }
    }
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
