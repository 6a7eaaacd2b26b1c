/*
 * Walks the process's read-write regions in chunks, asks which pages are resident, and copies the
 * first 32 bytes of such a page to test them for a container header. sweep picks the regions and
 * look_at judges one page, remembering address and size so that a later sweep can pass over it.
 * seen_ and counted_ carry over between sweeps and have no lock, so sweep and has_seen must not
 * run at the same time.
 */
#include "gfx/vulkan/prepare/memory_sweep.h"

#include <fmt/format.h>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/bytes.h"
#include "gfx/vulkan/prepare/container.h"
#include "platform/thread.h"
#include "platform/virtual_memory.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t header_bytes = 32;
// The four size bytes end exactly at byte 32, so header_bytes cannot shrink without losing them.
constexpr std::size_t size_offset = 28;
constexpr auto sweep_interval = std::chrono::seconds(2);
constexpr std::uint64_t chunk_bytes = 256ull << 20;  // asked about residency at once
// Larger than the console's whole memory: a reservation of the host's own tools (the shadow of a
// sanitizer), never a copy the game made.
constexpr std::uint64_t largest_region = 16ull << 30;

}  // namespace

MemorySweep::MemorySweep(SweepSettings settings, Print print)
    : settings_(settings), print_(std::move(print)) {}

// False means only that the copy failed, which makes sweep leave the region; a page without a
// header, or with one already seen, still gives true.
bool MemorySweep::look_at(std::uint64_t page, SweepMoment moment, SweepResult& result) {
    std::array<std::uint8_t, header_bytes> head{};
    if (!platform::copy_readable(page, head))
        return false;
    ++result.steps;
    if (!looks_like_container(ByteView(head.data(), head.size())))
        return true;
    const std::uint32_t size = load<std::uint32_t>(head.data() + size_offset);
    // Address and size together are the identity: another size at the same page counts as a new
    // container.
    if (size < least_size || size > most_size || seen_.contains({page, size}))
        return true;
    if (seen_.size() < most_remembered)
        seen_.insert({page, size});
    ++result.new_headers;
    ++counted_;
    // Smaller ones show up only in the sweep's total, and one of exactly 256 KB is still among
    // them.
    if (size > reported_size)
        print_(fmt::format(
            "nvn_vk_sweep: a container of {} KB is in memory at {:x}, first seen by "
            "the sweep that began at frame {} ({})\n",
            size >> 10, page, moment.frame, moment.fight_near ? "near a fight" : "no fight"));
    return true;
}

SweepResult MemorySweep::sweep(SweepMoment moment) {
    const auto start = std::chrono::steady_clock::now();
    SweepResult result;
    const std::uint64_t image_end = settings_.image_start + settings_.image_size;
    for (const platform::Region& region : platform::mapped_regions()) {
        if (region.access != platform::Access::read_write || region.image)
            continue;
        const std::uint64_t from = std::max<std::uint64_t>(region.start, settings_.low);
        const std::uint64_t to = std::min<std::uint64_t>(region.end, settings_.high);
        // A region that overlaps the image at all is left out whole. The ranges are half-open, so
        // one that starts right at image_end is still swept, and an image size of 0 turns the test
        // off.
        if (from >= to || to - from > largest_region ||
            (settings_.image_size != 0 && from < image_end && settings_.image_start < to))
            continue;
        // Untouched pages read as zeros: only those in memory are looked at.
        for (std::uint64_t chunk = from; chunk < to; chunk += chunk_bytes) {
            const std::uint64_t length = std::min<std::uint64_t>(chunk_bytes, to - chunk);
            // With 4 KB pages a full chunk gives 65536 flags. The last chunk of a region may be
            // shorter: 88 MB for a region of 600 MB.
            const std::optional<std::vector<bool>> resident =
                platform::resident_pages(chunk, length);
            if (!resident)
                break;  // unmapped meanwhile
            bool readable = true;
            for (std::size_t index = 0; index < resident->size() && readable; ++index) {
                if ((*resident)[index])
                    readable = look_at(chunk + index * platform::page_size, moment, result);
            }
            if (!readable)
                break;  // the rest of the region is gone or unreadable
        }
    }
    result.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (result.new_headers != 0)
        print_(
            fmt::format("nvn_vk_sweep: sweep from frame {}: {} new container headers ({} so "
                        "far), {} steps of 4 KB read in {:.0f} ms\n",
                        moment.frame, result.new_headers, counted_, result.steps, result.ms));
    return result;
}

void MemorySweep::run(std::stop_token stop, const std::function<SweepMoment()>& moment) {
    platform::set_thread_priority(platform::current_thread_id(), platform::Priority::below_normal);
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock hold(lock);
    while (!stop.stop_requested()) {
        (void)sweep(moment());
        // The predicate never holds and nothing notifies, so this returns after the two seconds,
        // or early when a stop is asked for. The wait begins after the sweep: one that takes 300
        // ms repeats about every 2.3 s.
        wake.wait_for(hold, stop, sweep_interval, [] { return false; });
    }
}

}  // namespace ks::gfx::vk
