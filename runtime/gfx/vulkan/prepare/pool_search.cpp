/*
 * Finds the shader container that lies around a newly created memory pool and hands out a copy of
 * it, once per container identity. pool_created first asks the known records and the table of
 * failed pools under the lock, then walks memory and copies without the lock, and takes it again
 * to book the result. Failures are remembered twice: by exact pool address, which spares a
 * repeated search, and by starting step, which lets a search from a higher pool stop early. The
 * number given to a found container leads parsed back to its record, so records are never erased
 * or reordered.
 */
#include "gfx/vulkan/prepare/pool_search.h"

#include <fmt/format.h>
#include <algorithm>
#include <cstring>

#include "base/env.h"
#include "base/fnv.h"
#include "gfx/common/set_shaders_timing.h"
#include "gfx/vulkan/prepare/container.h"
#include "platform/virtual_memory.h"

namespace ks::gfx::vk {
namespace {

using Clock = std::chrono::steady_clock;

// Must equal the size of Record::head: the bytes read here are compared with it and copied into it
// whole.
constexpr std::size_t head_bytes = 32;
// The four size bytes at 28 end exactly at head_bytes, so the head that was read is enough to know
// the size.
constexpr std::size_t size_offset = 28;
// With the default step of 4096 bytes this is one look at the clock per 1 MB walked.
constexpr std::uint64_t steps_between_clock_looks = 256;
constexpr std::size_t most_name_characters = 60;
constexpr int most_search_lines = 40;
constexpr int most_slow_search_lines = 200;
constexpr double slow_search_ms = 2.0;
constexpr int most_calls_logged = 6;
constexpr std::size_t logged_words = 16;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

PoolSearchSettings PoolSearchSettings::from_environment(std::uint64_t image_start,
                                                        std::uint64_t image_size) {
    PoolSearchSettings settings{.image_start = image_start, .image_size = image_size};
    settings.on = env::integer("KS_VK_CSCAN").value_or(1) != 0;
    settings.log = env::integer("KS_VK_CSCAN_LOG").value_or(0) != 0;
    // Values below 8 would be masked to 0, and a step of 0 would never move the walk downwards.
    // Larger ones are rounded down to a multiple of 8, so 4100 becomes 4096.
    if (const auto step = env::integer("KS_VK_CSCAN_STEP"); step && *step > 7)
        settings.step = static_cast<std::uint64_t>(*step) & ~std::uint64_t{7};
    // Shifting by 20 turns megabytes into bytes; 0 or a negative value leaves the default reach.
    if (const auto reach = env::integer("KS_VK_CSCAN_REACH"); reach && *reach > 0)
        settings.reach = static_cast<std::uint64_t>(*reach) << 20;
    if (const auto budget = env::integer("KS_VK_CSCAN_BUDGET"); budget && *budget >= 0)
        settings.budget = std::chrono::milliseconds(*budget);
    settings.parse_here = env::integer("KS_VK_CSCAN_INLINE").value_or(0) != 0;
    return settings;
}

// Multiplicative hashing: the shift by 54 keeps the top 10 bits, which gives 0 to 1023, just the
// range of slot_count. Both slots_ and proved_ are indexed by it, so the shift and slot_count have
// to change together.
std::size_t PoolSearch::slot_of(std::uint64_t address) {
    return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> 54);
}

// Downwards from the pool in steps, through readable regions: the first header met is the
// container when its size reaches past the pool; any other header ends the search. A step at
// which the failed search of a lower pool began ends it too: that search walked the same steps
// from there on, and a header it met reached no further than that pool, below this one; its reach
// and its regions ended no higher than this search's would.
std::optional<PoolSearch::Header> PoolSearch::search(std::uint64_t pool, Clock::time_point deadline,
                                                     Failure& failure) const {
    failure = Failure::proved;
    const bool limited = settings_.budget.count() != 0;
    // Compared before subtracting, so that a pool lower than the reach does not wrap around to a
    // huge address.
    const std::uint64_t lowest =
        pool > lowest_address + settings_.reach ? pool - settings_.reach : lowest_address;
    const std::vector<platform::Region> regions = platform::mapped_regions();
    // The first region that starts above the pool; the decrement at the top of the loop then
    // yields the one holding the pool, or the nearest below it.
    auto region = std::ranges::upper_bound(regions, pool, {}, &platform::Region::start);
    std::size_t visited = 0;
    std::uint64_t steps = 0;
    std::uint64_t at = align_down(pool, settings_.step);
    while (region != regions.begin() && at >= lowest) {
        --region;
        // A region shorter than a head cannot hold a header, and skipping it also keeps the
        // subtraction of head_bytes below from passing the region's start.
        if (region->access == platform::Access::none || region->end < region->start + head_bytes)
            continue;
        if (++visited > most_regions)
            return std::nullopt;
        // Looked at once per region as well, because many small regions could pass without the
        // step counter reaching 256.
        if (limited && Clock::now() > deadline) {
            failure = Failure::timed_out;
            return std::nullopt;
        }
        // Jumps over gaps between regions and keeps the whole head inside this one: for a region
        // ending at 0x20000 and a step of 0x1000, the walk starts no higher than 0x1F000.
        at = std::min(at, align_down(region->end - head_bytes, settings_.step));
        for (; at >= region->start && at >= lowest; at -= settings_.step) {
            if (limited && ++steps % steps_between_clock_looks == 0 && Clock::now() > deadline) {
                failure = Failure::timed_out;
                return std::nullopt;
            }
            // A slot can hold a pool of another step that hashes alike, so the stored pool is
            // checked against this step. Example with step 0x1000: a failed search for 0x45200 is
            // stored under 0x45000, and a search from 0x48000 that comes down to 0x45000 ends
            // there. Relaxed order is enough, since the value is complete in itself and missing a
            // fresh one only means walking on.
            if (const std::uint64_t lower = proved_[slot_of(at)].load(std::memory_order_relaxed);
                lower != 0 && lower < pool && align_down(lower, settings_.step) == at) {
                failure = Failure::answered;
                return std::nullopt;
            }
            std::array<std::uint8_t, head_bytes> head{};
            if (!platform::copy_readable(at, head))
                break;  // gone meanwhile: the region below is next
            if (!looks_like_container(ByteView(head.data(), head.size())))
                continue;
            const std::uint32_t size = load<std::uint32_t>(head.data() + size_offset);
            // A container that ends exactly at the pool does not contain it: a header at 0x10000
            // with size 0x3000 covers up to 0x12FFF, so a pool at 0x13000 ends the search without
            // a result.
            if (size < container_header_size || at + size <= pool)
                return std::nullopt;
            // The size is the game's data: the container must lie in memory that is mapped and
            // readable without a gap, or it is none.
            std::uint64_t readable_end = region->end;
            for (auto next = region + 1; next != regions.end() && next->start == readable_end &&
                                         next->access != platform::Access::none;
                 ++next)
                readable_end = next->end;
            if (at + size > readable_end)
                return std::nullopt;
            return Header{at, size};
        }
    }
    return std::nullopt;
}

void PoolSearch::log_call(std::uint64_t pool) {
    // The line is printed with the lock held, here and in pool_created, so print_ must not call
    // back into this object: the mutex is not recursive.
    std::lock_guard hold(lock_);
    if (!settings_.on || !settings_.log || calls_logged_ == most_calls_logged)
        return;
    ++calls_logged_;
    std::array<std::uint64_t, logged_words> words{};
    (void)platform::copy_readable(
        pool, std::span(reinterpret_cast<std::uint8_t*>(words.data()), sizeof words));
    std::string line =
        fmt::format("nvn_vk_cscan: control {:x}, variation program {:x}:", pool, pool);
    for (const std::uint64_t word : words)
        line += fmt::format(" {:x}", word);
    print_(line + "\n");
}

// An empty result means there is nothing new to parse: searching is off, the pool is already
// answered for, the search failed, or the container was queued before. The lock is free during the
// search, so several threads may search at once, and what was learned before it is checked again
// afterwards.
std::optional<FoundPoolContainer> PoolSearch::pool_created(std::uint64_t pool, std::int64_t frame,
                                                           bool fight_near) {
    if (!settings_.on)
        return std::nullopt;
    {
        std::lock_guard hold(lock_);
        for (Record& record : records_) {
            if (record.size == 0 || pool < record.address || pool >= record.address + record.size)
                continue;
            // The game may have reused the memory, so an address inside a record counts only while
            // the record's first bytes are still there.
            std::array<std::uint8_t, head_bytes> now{};
            if (platform::copy_readable(record.address, now) && now == record.head) {
                ++counts_.known_pools;
                return std::nullopt;
            }
            record.size = 0;  // the memory changed: forgotten, but known again by its identity
        }
        // Each slot keeps just the last pool that hashed to it. A displaced pool is simply
        // searched for again.
        if (slots_[slot_of(pool)] == pool) {
            ++counts_.slot_answers;
            return std::nullopt;
        }
    }
    if (settings_.image_size != 0 && pool >= settings_.image_start &&
        pool < settings_.image_start + settings_.image_size)
        return std::nullopt;

    const Clock::time_point start = Clock::now();
    // A budget of 0 stays 0 when doubled and so still means no limit; the default gives 10 ms near
    // a fight and 20 ms otherwise.
    const auto budget = fight_near ? settings_.budget : 2 * settings_.budget;
    Failure failure = Failure::proved;
    const std::optional<Header> header = search(pool, start + budget, failure);
    const Clock::time_point searched = Clock::now();
    std::optional<FoundPoolContainer> found;
    if (header) {
        found.emplace(FoundPoolContainer{.address = header->address, .copy = Bytes(header->size)});
        // The memory can go away between search and copy. The header is then set but found is
        // empty, which counts neither as a timeout nor as proof about the memory.
        if (!platform::copy_readable(header->address, found->copy))
            found.reset();
    }
    const Clock::time_point copied = Clock::now();
    const double spent = ms_since(start);
    // The game's thread pays for both: its own record of where its time went.
    set_shaders_timing.container_search += searched - start;
    set_shaders_timing.container_copy += copied - searched;
    set_shaders_timing.container += copied - start;

    std::lock_guard hold(lock_);
    ++counts_.searches;
    counts_.timeouts += !header && failure == Failure::timed_out;
    counts_.interval_answers += !header && failure == Failure::answered;
    counts_.ms += spent;
    // The first 40 searches are logged whatever they took, then only slow ones. The short circuit
    // leaves slow_logged_ untouched during those first 40.
    if (settings_.log && (logged_ < most_search_lines ||
                          (spent > slow_search_ms && slow_logged_++ < most_slow_search_lines))) {
        ++logged_;
        print_(fmt::format(
            "nvn_vk_cscan: frame {}: control {:x} -> container {:x} ({} KB), {:.1f} ms{}\n", frame,
            pool, found ? found->address : 0, found ? found->copy.size() / 1024 : 0, spent,
            " (pool)"));
    }
    if (!found) {
        // Timed-out searches are remembered here too, so the same pool address does not cost its
        // budget again while it holds the slot.
        slots_[slot_of(pool)] = pool;
        // Only a search that ran to its own end or met an earlier proof may stop others; one cut
        // off by the clock has not seen the memory below.
        if (!header && failure != Failure::timed_out)
            proved_[slot_of(align_down(pool, settings_.step))].store(pool,
                                                                     std::memory_order_relaxed);
        return std::nullopt;
    }
    const ByteView copy(found->copy);
    const std::uint64_t identity = container_identity(copy, *container_header(copy));
    Record* same = nullptr;
    for (Record& record : records_) {
        if (record.identity != identity)
            continue;
        // Reached when another thread booked the same container while this search ran without the
        // lock.
        if (record.size != 0 && record.address == found->address) {
            ++counts_.known_pools;
            return std::nullopt;
        }
        same = &record;
    }
    if (!same) {
        // With the table full a new container is dropped rather than queued, since it would have
        // no record to be known again by.
        if (records_.size() == most_records)
            return std::nullopt;
        same = &records_.emplace_back(Record{.identity = identity});
    }
    // A container met again elsewhere moves its record to the new address, so later pools there
    // are answered without a search. This happens even if it was queued before and no copy is
    // returned.
    same->address = found->address;
    same->size = static_cast<std::uint32_t>(found->copy.size());
    std::memcpy(same->head.data(), found->copy.data(), head_bytes);
    counts_.records = static_cast<int>(records_.size());
    if (same->queued)
        return std::nullopt;
    same->queued = true;
    ++counts_.queued;
    counts_.copied_bytes += found->copy.size();
    // The index stays valid when the vector grows, which a pointer to the record would not.
    found->number = static_cast<int>(same - records_.data()) + 1;
    return found;
}

void PoolSearch::parsed(const FoundPoolContainer& found, int variations, std::uint64_t programs,
                        std::uint64_t pairs, std::int64_t frame, bool in_fight, bool on_worker) {
    {
        std::lock_guard hold(lock_);
        if (found.number >= 1 && static_cast<std::size_t>(found.number) <= records_.size())
            records_[found.number - 1].variations = std::max(variations, 1);
        ++counts_.scanned;
        if (variations > 0)
            counts_.variations += static_cast<std::uint64_t>(variations);
        counts_.programs += programs;
        counts_.pairs += pairs;
    }
    // A failure on a worker is printed even with logging off. One parsed in place falls through to
    // the longer line below, and successes appear only with logging on.
    if (on_worker && variations < 0) {
        print_(
            fmt::format("nvn_vk_cscan: container #{} ({} KB, copied from {:x}): NOT UNDERSTOOD "
                        "(no grsc block or variation array out of the file)\n",
                        found.number - 1, found.copy.size() / 1024, found.address));
        return;
    }
    if (!settings_.log && variations >= 0)
        return;
    // Printed as number - 1, the record's index, so the first container appears as #0.
    print_(fmt::format(
        "nvn_vk_cscan: container #{} \"{}\" at {:x}, {} KB, {} variations, {} queued (frame {}, "
        "{}){}\n",
        found.number - 1, container_name(found.copy, most_name_characters), found.address,
        found.copy.size() / 1024, variations, programs, frame, in_fight ? "IN A FIGHT" : "no fight",
        variations < 0 ? ": NOT UNDERSTOOD (no grsc block or variation array out of the file)"
                       : ""));
}

PoolSearchCounts PoolSearch::counts() const {
    std::lock_guard hold(lock_);
    return counts_;
}

}  // namespace ks::gfx::vk
