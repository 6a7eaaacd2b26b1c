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

// Where a record's instance count lies in it.
constexpr VkDeviceSize instances_word = 4;

// A GPU-side binding at a 4-byte aligned offset, where the GPU may read a draw's parameters: in a
// live compute buffer, or in a kept one whose range the game has not written. The GPU reads the
// same bytes there that the CPU would read after landing or waiting for them, whether or not the
// CPU has waited for the GPU's writes since, and the draw waits for nothing.
std::optional<Binding> on_gpu(Coherence& coherence, GuestRange range) {
    if (range.address % 4 != 0)
        return std::nullopt;
    return coherence.gpu_read(range, 4);
}

GuestRange count_range(const cmd::DrawIndirect& d) { return {d.count_address, count_bytes}; }

// Where the CPU reads a range: in the compute buffer that holds it, else guest memory once what
// it lacks has landed.
const std::byte* cpu_bytes(Coherence& coherence, GuestRange range) {
    const std::byte* held = coherence.cpu_source(range);
    return held ? held : guest(range.address);
}

// The count, as the compute results that hold it say.
std::uint32_t read_count(const cmd::DrawIndirect& d, Coherence& coherence) {
    std::uint32_t value = 0;
    if (d.count_address != 0)
        std::memcpy(&value, cpu_bytes(coherence, count_range(d)), sizeof value);
    return value;
}

// Whether a record read on the CPU draws anything: for indexed draws, whether the window of their
// indices is not empty.
bool draws_any(const IndirectIssue& issue, const cmd::DrawIndirect& d) {
    return d.indexed ? !issue.window.empty()
                     : std::ranges::any_of(issue.records, &IndirectRecord::draws);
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
    const GuestRange count = count_range(d);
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
                issue.count_resolved = true;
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
        issue.most = std::min(issue.most, read_count(d, coherence));
        if (issue.most == 0)
            return issue;
    }
    issue.described = true;
    if (issue.plan.records_on_gpu) {
        issue.kind = IndirectKind::from_buffer;
        if (d.indexed)
            issue.window = {0, reach / index_size(d.index_type)};
        return issue;
    }
    const GuestRange read{d.parameters, records_bytes(issue.most, stride, record_bytes)};
    issue.records =
        read_records({cpu_bytes(coherence, read), read.size}, issue.most, stride, d.indexed);
    if (d.indexed)
        issue.window = index_window(issue.records);
    if (issue.count_buffer) {
        // Reading the records may have landed the count's buffer; and where more than one record
        // may draw, the GPU reads all the indices that they name.
        const bool reachable =
            !d.indexed || issue.most == 1 || issue.window.end * index_size(d.index_type) <= reach;
        if (reachable && coherence.still_bound(count, *issue.count_buffer)) {
            if (!draws_any(issue, d))
                return issue;
            issue.kind = IndirectKind::from_ring;
            issue.ring_records = packed_records(issue.records, d.indexed, issue.window);
            return issue;
        }
        if (!finished) {
            read_on_cpu(issue, d, coherence);
            return issue;
        }
        // The records read for the finished count are all that draw.
        issue.count_buffer.reset();
        issue.plan.count_on_gpu = false;
    }
    if (draws_any(issue, d))
        issue.kind = IndirectKind::direct;
    return issue;
}

bool still_on_gpu(const IndirectIssue& issue, const cmd::DrawIndirect& d, Coherence& coherence) {
    const std::uint32_t record_bytes = issue.plan.record_bytes;
    if (issue.records_buffer &&
        !coherence.still_bound(
            {d.parameters, records_bytes(d.draw_count, issue.plan.stride, record_bytes)},
            *issue.records_buffer))
        return false;
    return !issue.count_buffer || coherence.still_bound(count_range(d), *issue.count_buffer);
}

void read_on_cpu(IndirectIssue& issue, const cmd::DrawIndirect& d, Coherence& coherence) {
    const bool count_there = issue.count_buffer.has_value();
    const bool records_there = issue.records_buffer.has_value();
    issue.count_buffer.reset();
    issue.records_buffer.reset();
    issue.ring_records.clear();
    issue.plan.count_on_gpu = issue.plan.records_on_gpu = false;
    issue.kind = IndirectKind::nothing;
    if (count_there) {
        issue.most = std::min(issue.most, read_count(d, coherence));
        if (issue.most == 0) {
            issue.records.clear();
            issue.window = {};
            return;
        }
    }
    if (records_there) {
        const GuestRange read{
            d.parameters, records_bytes(issue.most, issue.plan.stride, issue.plan.record_bytes)};
        issue.records = read_records({cpu_bytes(coherence, read), read.size}, issue.most,
                                     issue.plan.stride, d.indexed);
    } else if (issue.records.size() > issue.most) {
        issue.records.resize(issue.most);
    }
    issue.window = d.indexed ? index_window(issue.records) : IndexWindow{};
    if (draws_any(issue, d))
        issue.kind = IndirectKind::direct;
}

IndirectOutcome IndirectDraws::draw(const cmd::DrawIndirect& d, const Prepare& prepare,
                                    const IndexReach& reach) {
    ++counters_.draws;
    const IndirectDevice device{
        .mode = parts_.count_pass.mode(),
        .multi_draw = parts_.device.features().core.features.multiDrawIndirect != VK_FALSE,
        .multi_allowed = parts_.multi_allowed,
        .storage_alignment = parts_.device.limits().minStorageBufferOffsetAlignment,
        .host_count = parts_.stream.host_count()};
    const bool drawable = d.parameters != 0 && d.draw_count != 0 && (!d.indexed || d.indices != 0);
    if (drawable && d.indexed && d.index_type == 0 && !parts_.device.caps().index_uint8) {
        missing("8-bit indices on a GPU without VK_EXT_index_type_uint8");
        return {};
    }
    IndirectIssue issue = issue_indirect(d, parts_.coherence, device, reach);
    if (parts_.log.on() && issue.described)
        parts_.log.line(indirect_line(parts_.log.frame(), d, issue));
    counters_.read_back += issue.plan.records_read_back;
    if (issue.count_from_host)
        ++(issue.host_count_empty ? counters_.host_counts_empty : counters_.host_counts_nonempty);
    if (early_submit_ && issue.count_in_recording) {
        parts_.stream.submit();
        early_submit_ = false;
    }
    if (issue.kind == IndirectKind::nothing) {
        ++counters_.empty;
        return {};
    }
    const bool on_gpu = issue.parameters_on_gpu();
    std::optional<RingSlice> copy;
    if (issue.kind == IndirectKind::from_ring)
        copy = parts_.ring.put(issue.ring_records);
    const auto record_count = static_cast<std::uint32_t>(issue.records.size());
    const bool counted_by_pass =
        issue.kind == IndirectKind::from_ring && device.mode == IndirectCountMode::pass;
    // The count pass runs ahead of the slot's commands, so it reads only counts of earlier
    // command buffers; and its requests are queued before the draw is prepared, or not at all.
    if (counted_by_pass &&
        (parts_.stream.writes_storage() ||
         !parts_.count_pass.takes(parts_.compute_buffer(issue.count_buffer->buffer), record_count,
                                  copy->offset + instances_word,
                                  copy->offset + instances_word +
                                      (record_count - 1) * VkDeviceSize{issue.plan.record_bytes})))
        parts_.stream.submit();
    // What a draw of the open pass stored is read by the GPU's indirect reads only after the
    // barrier that ends the pass.
    if (on_gpu && parts_.passes.storage_written())
        parts_.stream.outside_pass();
    const std::uint64_t restarts = parts_.ring.restarts();
    if (!prepare(issue.window, on_gpu))
        return refuse(issue.most);
    // The ring started again while the draw was prepared, and the copy is gone with it.
    if (copy && parts_.ring.restarts() != restarts)
        copy = parts_.ring.put(issue.ring_records);
    if (issue.kind != IndirectKind::direct && !still_on_gpu(issue, d, parts_.coherence)) {
        // A landing while the draw was prepared: the CPU reads what the GPU was to read. That
        // may submit, so the draw is prepared again.
        ++counters_.fallbacks;
        counters_.read_back += issue.records_buffer.has_value();
        read_on_cpu(issue, d, parts_.coherence);
        if (issue.kind == IndirectKind::nothing) {
            ++counters_.empty;
            return {};
        }
        if (!prepare(issue.window, false))
            return refuse(issue.most);
    }
    IndirectOutcome outcome{.drawn = issue.most};
    switch (issue.kind) {
    case IndirectKind::nothing: break;
    case IndirectKind::direct:
        ++counters_.direct;
        outcome.drawn = draw_directly(d, issue);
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
        ++counters_.from_ring;
        const VkBuffer ring = parts_.ring.buffer().handle();
        if (counted_by_pass) {
            if (!apply_count_in_pass(issue, copy->offset))
                return refuse(record_count);
            parts_.commands.draw_indirect(d.indexed, ring, copy->offset, record_count,
                                          issue.plan.record_bytes);
        } else {
            parts_.commands.draw_indirect_count(
                d.indexed, ring, copy->offset, parts_.compute_buffer(issue.count_buffer->buffer),
                issue.count_buffer->offset, record_count, issue.plan.record_bytes);
        }
        break;
    }
    }
    return outcome;
}

IndirectOutcome IndirectDraws::refuse(std::uint32_t draws) {
    counters_.refused += draws;
    return {.left_out = draws};
}

// The pass zeroes the instance count of every record at or beyond the count. The queue was made
// to take them all before the draw was prepared.
bool IndirectDraws::apply_count_in_pass(const IndirectIssue& issue, VkDeviceSize ring_offset) {
    const VkBuffer count = parts_.compute_buffer(issue.count_buffer->buffer);
    for (std::uint32_t i = 0; i < issue.records.size(); ++i)
        if (!parts_.count_pass.add(ring_offset + i * issue.plan.record_bytes + instances_word,
                                   count, issue.count_buffer->offset, i))
            return false;
    return true;
}

std::uint32_t IndirectDraws::draw_directly(const cmd::DrawIndirect& d, const IndirectIssue& issue) {
    std::uint32_t drawn = 0;
    for (const IndirectRecord& r : issue.records) {
        if (!r.draws())
            continue;
        if (!d.indexed) {
            parts_.commands.draw(r.count, r.instances, r.first, r.first_instance);
        } else if (r.first >= issue.window.first) {
            parts_.commands.draw_indexed(r.count, r.instances,
                                         static_cast<std::uint32_t>(r.first - issue.window.first),
                                         r.vertex_offset, r.first_instance);
        } else {
            continue;
        }
        ++drawn;
    }
    return drawn;
}

std::string indirect_line(std::int64_t frame, const cmd::DrawIndirect& d,
                          const IndirectIssue& issue) {
    const std::uint64_t bytes =
        (issue.window.end - std::min(issue.window.first, issue.window.end)) *
        index_size(d.index_type);
    return fmt::sprintf(
        "DLI f%lld draw indirect mode %u elements %u type %u ib %llx recs %llx max %u n %u "
        "stride %u count %s, records %s, idx %llu..%llu (%llu bytes)\n",
        static_cast<long long>(frame), d.mode, d.indexed ? 1u : 0u, d.index_type,
        static_cast<unsigned long long>(d.indices), static_cast<unsigned long long>(d.parameters),
        d.draw_count, issue.most, static_cast<unsigned>(issue.plan.stride),
        issue.plan.count_on_gpu ? "ON THE GPU"
        : d.count_in_memory     ? "from memory"
                                : "fixed",
        issue.plan.records_on_gpu ? "ON THE GPU" : "on the CPU",
        static_cast<unsigned long long>(issue.window.first),
        static_cast<unsigned long long>(issue.window.end), static_cast<unsigned long long>(bytes));
}

}  // namespace ks::gfx::vk
