/*
 * Copies the first bytes of the buffer ranges that a batch binds, then compares the copies with
 * live memory before and after the replay. The snapshot walks the command lists, including the
 * lists they call, and touches no member of RaceCheck. The two later calls share the counters and
 * the log limits without a lock, so they belong on one thread. Each comparison counts and reports
 * a change, then renews the copy, which is how the second call sees only what changed since the
 * first.
 */
#include "gfx/common/race_check.h"

#include <algorithm>

#include "gfx/common/statistics.h"

namespace ks::gfx {
namespace {

using Binding = RaceCheck::Binding;

struct KindInfo {
    const char* name;
    std::uint64_t bytes_watched;
};
// Indexed by RaceCheck::Kind, so the order must follow that enum.
constexpr KindInfo kinds[] = {{"UNIFORM", 64 << 10}, {"storage", 16 << 10}, {"vertex", 4 << 10}};

constexpr std::uint64_t lowest_address = 4096;
constexpr std::size_t bytes_shown = 512;
constexpr std::int64_t changes_per_summary = 200;
constexpr std::int64_t frames_per_totals = 300;

// A view of memory as it is now, not of the copy. A storage range of 100 KiB gives its first 16
// KiB, one of 1 KiB gives all of it.
ByteView watched_bytes(const Binding& binding) {
    return binding.range.bytes().first(
        std::min(binding.range.size, kinds[binding.kind].bytes_watched));
}

// `binding` comes by value and serves as the template for each range. The slot advances for
// skipped ranges too: from slot 3, a valid, an empty and a valid range are stored as slots 3 and
// 5.
void add_ranges(std::vector<Binding>& found, Binding binding, std::span<const BufferRange> ranges) {
    for (const BufferRange& range : ranges) {
        if (!range.empty() && range.address >= lowest_address) {
            binding.range = range;
            found.push_back(binding);
            // Fills the stored element, not the template, whose contents must stay empty for the
            // next range.
            append(found.back().contents, watched_bytes(binding));
        }
        ++binding.slot;
    }
}

void nvn_racechk_list(CommandLists& lists, CommandHandle handle, unsigned depth,
                      std::vector<Binding>& found) {
    const auto list = lists.nvn_cmdlist_lookup(handle);
    // The depth limit ends the recursion even if a list calls itself; an unknown handle adds
    // nothing.
    if (!list || depth >= max_call_depth)
        return;
    for (const nvn_cmd_record& record : *list) {
        const auto add = [&](RaceCheck::Kind kind, auto stage_or_first, const auto& bind) {
            // A vertex binding carries `first` twice: as stage_or_first, which stays, and as the
            // slot, which counts up.
            add_ranges(found,
                       {kind, record.opcode, std::uint32_t(stage_or_first), bind.first, {}, {}},
                       bind.ranges);
        };
        if (const auto uniform = record.as<cmd::BindUniformBuffer>()) {
            add(RaceCheck::uniform, uniform->stage, *uniform);
        } else if (const auto storage = record.as<cmd::BindStorageBuffer>()) {
            add(RaceCheck::storage, storage->stage, *storage);
        } else if (const auto vertex = record.as<cmd::BindVertexBuffer>()) {
            add(RaceCheck::vertex, vertex->first, *vertex);
        } else if (const auto call = record.as<cmd::CallCommands>()) {
            for (const CommandHandle called : call->handles)
                nvn_racechk_list(lists, called, depth + 1, found);
        }
    }
}

std::string four_words(ByteView bytes, std::size_t offset) {
    const ByteView shown = bytes.first(std::min(bytes.size(), bytes_shown));
    // A word for which the read gives no value is printed as 0, so zeros at the end of the line
    // need not come from memory.
    const auto word = [&](int i) { return shown.read<std::uint32_t>(offset + 4 * i).value_or(0); };
    return fmt::format("{:08x} {:08x} {:08x} {:08x}", word(0), word(1), word(2), word(3));
}

std::string first_difference(ByteView before, ByteView now) {
    const std::size_t at = std::ranges::mismatch(before, now).in1 - before.begin();
    if (at >= bytes_shown)
        return "; the difference is after the first 512 bytes";
    // Steps back to the start of the word that differs: a mismatch at byte 130 is shown from
    // offset 128.
    const std::size_t word = align_down(at, 4);
    return fmt::format("; first difference at +{}: at submit {}, now {}", word,
                       four_words(before, word), four_words(now, word));
}

}  // namespace

RaceCheck::Snapshot RaceCheck::snapshot(CommandLists& lists,
                                        std::span<const CommandHandle> handles) {
    Snapshot taken{nvn_frame_number(), {}};
    for (const CommandHandle handle : handles)
        nvn_racechk_list(lists, handle, 0, taken.bindings);
    return taken;
}

void RaceCheck::nvn_racechk_batch(Snapshot& snapshot, Moment moment) {
    std::array<bool, kind_count> changed{};
    for (std::size_t index = 0; index < snapshot.bindings.size(); ++index) {
        Binding& binding = snapshot.bindings[index];
        // Adds one in the first call only, so a range that is checked twice is seen once.
        totals_[binding.kind].seen += moment == before_replay;
        const ByteView now = watched_bytes(binding);
        if (std::ranges::equal(binding.contents, now))
            continue;
        ++totals_[binding.kind].changed[moment];
        changed[binding.kind] = true;
        // Must come before the copy below, since the report prints the old contents beside the
        // new.
        report_change(snapshot, index, moment);
        std::ranges::copy(now, binding.contents.begin());
    }
    // Adds at most one per kind in a call, however many ranges of that kind changed.
    for (std::size_t kind = 0; kind < kind_count; ++kind)
        totals_[kind].batches_changed += changed[kind];

    // Totals appear only after a replay, at most once in 300 frames: if the last were for frame
    // 300, the next need a snapshot of frame 600 or later.
    if (moment == before_replay)
        ++batches_;
    else if (snapshot.frame - totals_frame_ >= frames_per_totals)
        print_totals(totals_frame_ = snapshot.frame);
}

void RaceCheck::report_change(const Snapshot& snapshot, std::size_t index, Moment moment) {
    const Binding& binding = snapshot.bindings[index];
    // The batch's own shaders may write what it binds as storage.
    const bool in_storage = binding.kind != uniform &&
                            std::ranges::any_of(snapshot.bindings, [&](const Binding& other) {
                                return other.kind == storage && other.range.overlaps(binding.range);
                            });
    // A changed storage range finds itself in the snapshot, so only vertex ranges get here, as the
    // message says.
    if (binding.kind != uniform && !in_storage) {
        ++changed_outside_storage_[moment];
        const auto [before, during] = changed_outside_storage_;
        // Both moments count together, so 150 changes before and 50 during print a line. This goes
        // on after the limited logs below have fallen silent.
        if ((before + during) % changes_per_summary == 0) {
            core::buffered_printf(
                "racechk: vertex ranges that are NOT a storage range of their batch and changed: "
                "%lld before the replay, %lld during it (so far)\n",
                before, during);
        }
    }
    (in_storage ? inside_storage_ : elsewhere_)
        .print(
            "%sracechk: frame %lld %s range %d of the batch (%s, stage/first %d, slot %d) guest "
            "%llx+%llu CHANGED %s%s\n",
            in_storage ? "racechk: (a storage range of this batch) " : "", snapshot.frame,
            kinds[binding.kind].name, index, nvn_command_name(binding.opcode),
            binding.stage_or_first, binding.slot, binding.range.address, binding.range.size,
            moment == before_replay ? "between the submit and the start of its replay"
                                    : "DURING its replay",
            binding.kind == uniform ? first_difference(binding.contents, watched_bytes(binding))
                                    : "");
}

void RaceCheck::print_totals(std::int64_t frame) {
    // The three names rely on the order of Kind.
    const auto& [uniforms, storages, vertices] = totals_;
    core::buffered_printf(
        "racechk: totals at frame %lld: %lld batches | uniform ranges %lld, changed before the "
        "replay %lld, during %lld | storage %lld / %lld / %lld | vertex (first 4 KB) %lld / %lld / "
        "%lld | batches with a changed uniform / storage / vertex range: %lld / %lld / %lld\n",
        frame, batches_, uniforms.seen, uniforms.changed[before_replay],
        uniforms.changed[during_replay], storages.seen, storages.changed[before_replay],
        storages.changed[during_replay], vertices.seen, vertices.changed[before_replay],
        vertices.changed[during_replay], uniforms.batches_changed, storages.batches_changed,
        vertices.batches_changed);
}

}  // namespace ks::gfx
