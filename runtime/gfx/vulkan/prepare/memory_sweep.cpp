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
constexpr std::size_t size_offset = 28;
constexpr auto sweep_interval = std::chrono::seconds(2);

}  // namespace

MemorySweep::MemorySweep(SweepSettings settings, Print print)
    : settings_(settings), print_(std::move(print)) {}

SweepResult MemorySweep::sweep(SweepMoment moment) {
    const auto start = std::chrono::steady_clock::now();
    SweepResult result;
    const std::uint64_t image_end = settings_.image_start + settings_.image_size;
    for (const platform::Region& region : platform::mapped_regions()) {
        if (region.access != platform::Access::read_write || region.image)
            continue;
        const std::uint64_t from = std::max<std::uint64_t>(region.start, settings_.low);
        const std::uint64_t to = std::min<std::uint64_t>(region.end, settings_.high);
        if (from >= to ||
            (settings_.image_size != 0 && from < image_end && settings_.image_start < to))
            continue;
        for (std::uint64_t page = from; page + header_bytes <= to; page += platform::page_size) {
            std::array<std::uint8_t, header_bytes> head{};
            if (!platform::copy_readable(page, head))
                break;  // the rest of the region is gone or unreadable
            ++result.steps;
            const ByteView bytes(head.data(), head.size());
            if (!looks_like_container(bytes))
                continue;
            const std::uint32_t size = load<std::uint32_t>(head.data() + size_offset);
            if (size < least_size || size > most_size)
                continue;
            if (seen_.contains({page, size}))
                continue;
            if (seen_.size() < most_remembered)
                seen_.insert({page, size});
            ++result.new_headers;
            ++counted_;
            if (size > reported_size)
                print_(
                    fmt::format("nvn_vk_sweep: a container of {} KB is in memory at {:x}, first "
                                "seen by the sweep that began at frame {} ({})\n",
                                size >> 10, page, moment.frame,
                                moment.fight_near ? "near a fight" : "no fight"));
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
        wake.wait_for(hold, stop, sweep_interval, [] { return false; });
    }
}

}  // namespace ks::gfx::vk
