/*
 * Measures GPU time and draws per kind of pass with timestamp queries. mark writes a stamp where a
 * segment begins; the segment lasts until the next stamp or, for the last one, the slot's end
 * stamp. Draws are credited during recording, by mark and before_submit, while times are added in
 * slot_completed, once the GPU has written the stamps. report divides both totals by the frame
 * count.
 */
#include "gfx/vulkan/frames/pass_times.h"

#include <fmt/format.h>
#include <algorithm>

#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {
namespace {

// Values of a kind's seventh element; any other value is described as a render pass.
constexpr std::uint32_t compute_kind = 1;
constexpr std::uint32_t present_kind = 2;

std::string describe(const PassKind& k) {
    if (k[6] == present_kind)
        return fmt::format("present blit to the window {}x{} (and what follows it)", k[0], k[1]);
    if (k[6] == compute_kind)
        return "compute dispatches";
    return fmt::format("pass {}x{}, {} colour (format 0x{:x}){}{}", k[0], k[1], k[2], k[3],
                       k[4] ? " + depth" : "", k[5] ? ", WINDOW TEXTURE" : "");
}

}  // namespace

PassTimes::PassTimes(const Device& device, CommandStream& stream, bool on)
    : device_(device), stream_(stream) {
    // Without a pool, mark and report do nothing and no listener is added, so the slot callbacks
    // use pool_ untested.
    if (!on || !stream.measures_gpu_time())
        return;
    const VkQueryPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
                                     .queryType = VK_QUERY_TYPE_TIMESTAMP,
                                     .queryCount = stamps_per_slot * CommandStream::slot_count};
    check(device.calls().vkCreateQueryPool(device.handle(), &info, nullptr, &pool_),
          "vkCreateQueryPool(V.device, &qi, NULL, &g_pt_pool)");
    stream.add_listener(*this);
}

PassTimes::~PassTimes() {
    if (!pool_)
        return;
    stream_.remove_listener(*this);
    device_.calls().vkDestroyQueryPool(device_.handle(), pool_, nullptr);
}

// An index must keep its meaning, since slots hold it, in 8 bits, until the GPU has finished.
std::size_t PassTimes::kind_index(const PassKind& kind) {
    const auto known = std::ranges::find(kinds_, kind, &PassKindTotals::kind);
    if (known != kinds_.end())
        return static_cast<std::size_t>(known - kinds_.begin());
    if (kinds_.size() < most_kinds) {
        kinds_.push_back({kind});
        return kinds_.size() - 1;
    }
    return most_kinds - 1;  // the 65th and later count as the 64th
}

void PassTimes::set_sources(std::function<std::uint64_t()> draws, std::function<bool()> timed) {
    draws_ = std::move(draws);
    timed_ = std::move(timed);
}

void PassTimes::mark(const PassKind& kind) {
    if (!pool_ || !stream_.is_recording())
        return;
    Slot& slot = slots_[stream_.current_slot()];
    // Dispatches in a row share one segment and so cost a single stamp.
    if (kind[6] == compute_kind && slot.stamps && slot.last_seventh == compute_kind)
        return;
    const std::uint64_t draws = draws_ ? draws_() : 0;
    // The draws since the last mark belong to the segment now ending: a source at 100 then and 130
    // now credits 30.
    if (slot.stamps && slot.valid)
        kinds_[slot.kinds[slot.stamps - 1]].draws += draws - slot.draws_at_last;
    slot.draws_at_last = draws;
    // With no stamps left, the last segment runs on to the slot's end and keeps taking the time
    // and draws.
    if (slot.stamps == stamps_per_slot)
        return;
    // Decided at the first stamp and kept for the whole slot; a slot that is not valid is still
    // stamped but adds nothing to the totals.
    if (slot.stamps == 0)  // the present that ends a followed batch still counts
        slot.valid = !timed_ || timed_();
    const std::size_t index = kind_index(kind);
    VkCommandBuffer cmd = stream_.recording();  // after the second recorder's commands
    // A bottom-of-pipe stamp is written once the earlier commands have finished, so their time
    // falls to the segment before it.
    device_.calls().vkCmdWriteTimestamp(
        cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool_,
        stamps_per_slot * static_cast<std::uint32_t>(stream_.current_slot()) + slot.stamps);
    slot.kinds[slot.stamps++] = static_cast<std::uint8_t>(index);
    slot.last_seventh = kind[6];
}

void PassTimes::slot_opened(int index, VkCommandBuffer cmd) {
    device_.calls().vkCmdResetQueryPool(cmd, pool_, stamps_per_slot * index, stamps_per_slot);
    slots_[index] = {};
}

void PassTimes::before_submit(int index, VkCommandBuffer) {
    Slot& slot = slots_[index];
    const std::uint64_t draws = draws_ ? draws_() : 0;
    if (slot.stamps && slot.valid)
        kinds_[slot.kinds[slot.stamps - 1]].draws += draws - slot.draws_at_last;
    slot.draws_at_last = draws;
}

void PassTimes::slot_completed(int index) {
    Slot& slot = slots_[index];
    const std::optional<std::uint64_t> end = stream_.slot_end_stamp(index);
    if (!slot.stamps || !end || !slot.valid) {
        slot.stamps = 0;
        return;
    }
    std::array<std::uint64_t, stamps_per_slot> stamps{};
    // Without the wait bit, a stamp that is not yet available makes this fail, and the slot adds
    // no time.
    if (device_.calls().vkGetQueryPoolResults(device_.handle(), pool_, stamps_per_slot * index,
                                              slot.stamps, slot.stamps * sizeof(std::uint64_t),
                                              stamps.data(), sizeof(std::uint64_t),
                                              VK_QUERY_RESULT_64_BIT) != VK_SUCCESS)
        return;
    const double period = device_.limits().timestampPeriod;
    // Stamps 1000 and 1600 with an end of 2000 and a period of 2 ns per tick give segments of 1200
    // ns and 800 ns.
    for (std::uint32_t i = 0; i < slot.stamps; ++i) {
        const std::uint64_t until = i + 1 < slot.stamps ? stamps[i + 1] : *end;
        // The unsigned subtraction below would wrap to a huge time.
        if (until < stamps[i])
            continue;
        PassKindTotals& totals = kinds_[slot.kinds[i]];
        totals.gpu_time += std::chrono::nanoseconds(
            static_cast<std::int64_t>(static_cast<double>(until - stamps[i]) * period));
        ++totals.segments;
    }
    slot.stamps = 0;
}

std::string PassTimes::report(std::int64_t frames) const {
    if (!pool_ || frames <= 0)
        return {};
    std::chrono::nanoseconds all{};
    for (const PassKindTotals& kind : kinds_)
        all += kind.gpu_time;
    // Totals of 30 ms and 10 ms over 10 frames give 4.00 ms per frame, shared 75 % and 25 %. A
    // report does not clear the totals, so frames must cover the same span.
    const double per_frame = std::chrono::duration<double, std::milli>(all).count() / frames;
    std::string text = fmt::format(
        "nvn_vk_pass: {} frames with fighters, {:.2f} ms of GPU time per frame in marked segments; "
        "per kind (in the order of first use):\n",
        frames, per_frame);
    for (const PassKindTotals& kind : kinds_) {
        const double ms = std::chrono::duration<double, std::milli>(kind.gpu_time).count() / frames;
        text += fmt::format(
            "nvn_vk_pass:   {:6.3f} ms per frame ({:4.1f} %), {:5.1f} segments and {:6.1f} draws "
            "per "
            "frame: {}\n",
            ms, per_frame > 0 ? 100 * ms / per_frame : 0.0, double(kind.segments) / frames,
            double(kind.draws) / frames, describe(kind.kind));
    }
    return text;
}

}  // namespace ks::gfx::vk
