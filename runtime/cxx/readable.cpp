/*
 * Tells whether a stretch of guest memory can be read, and asks the system only when no remembered
 * answer applies. Permanent regions, shared by all threads, are tried first, then a small record
 * that each thread keeps of pages inside the managed regions. A noted memory change empties the
 * permanent regions it overlaps at once, but is only logged for the thread records. A thread
 * catches up with that log when it next finds a run that would hold the range.
 */
#include "cxx/readable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "base/bytes.h"
#include "base/env.h"
#include "core/printf.h"
#include "platform/virtual_memory.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;

// Refuses null and small offsets from it without any lookup.
constexpr GuestAddress lowest_address = 0x10000;

// Half-open: `end` is the first address outside, so ranges that merely touch do not overlap.
struct Range {
    GuestAddress start = 0;
    GuestAddress end = 0;

    bool holds(Range inner) const { return start <= inner.start && inner.end <= end; }
    bool overlaps(Range other) const { return start < other.end && other.start < end; }
};

constexpr Range everything{0, ~GuestAddress{0}};

// Read without the lock: a slot is only ever filled once, and then at most emptied.
class RegionList {
public:
    void add(Range region) {
        const std::scoped_lock lock(changing_);
        const std::size_t count = count_.load(std::memory_order_relaxed);
        // A full list drops the region, and checks there fall through to the system. Emptied slots
        // are not reused, so they count towards the 64.
        if (count == slots_.size() || holding(region))
            return;
        slots_[count].start.store(region.start, std::memory_order_relaxed);
        slots_[count].end.store(region.end, std::memory_order_relaxed);
        // Publishes the slot: a reader that sees the new count also sees the addresses stored
        // before it.
        count_.store(count + 1, std::memory_order_release);
    }

    // Empties every region that overlaps `change`.
    void forget(Range change) {
        const std::scoped_lock lock(changing_);
        for (Slot& slot : std::span(slots_).first(count_.load(std::memory_order_relaxed))) {
            const GuestAddress start = slot.start.load(std::memory_order_relaxed);
            if (change.overlaps({start, slot.end.load(std::memory_order_relaxed)}))
                slot.end.store(start, std::memory_order_release);
        }
    }

    // One region must hold the whole range; two adjoining ones do not answer for a range across
    // their border.
    std::optional<Range> holding(Range range) const {
        for (const Slot& slot : std::span(slots_).first(count_.load(std::memory_order_acquire))) {
            const Range region{slot.start.load(std::memory_order_relaxed),
                               slot.end.load(std::memory_order_acquire)};
            if (region.holds(range))
                return region;
        }
        return std::nullopt;
    }

private:
    struct Slot {
        std::atomic<GuestAddress> start, end;
    };

    std::mutex changing_;
    std::array<Slot, 64> slots_;
    std::atomic<std::size_t> count_;
};

// Pages that were readable when the change log stood at `generation`.
struct readable_run {
    Range pages;
    std::uint32_t generation = 0;
};

// A ring of the last 256 changes, where change number n lies in slot n % 256. As 256 divides 2^32,
// the slots continue in order when the number wraps.
class ChangeLog {
public:
    std::uint32_t generation() const { return generation_; }

    void add(Range change) {
        // The number can be seen without the lock before the entry is written, but replay takes
        // the lock and so waits for the entry.
        const std::scoped_lock lock(mutex_);
        changes_[++generation_ % capacity] = change;
    }

    // Brings a run up to date by cutting it down to the part around `asked` that no change has
    // touched. False if there is no such part, or if the log no longer reaches back that far.
    bool replay(readable_run& run, Range asked) const {
        const std::shared_lock lock(mutex_);
        // A run at 10 can still follow a log at 266, as changes 11 to 266 are all present. At 267,
        // change 11 has been overwritten.
        if (generation_ - run.generation > capacity)
            return false;
        while (run.generation != generation_) {
            const Range change = changes_[++run.generation % capacity];
            if (!change.overlaps(run.pages))
                continue;
            // For a run 0x10000 to 0x50000 and a question at 0x20000, a change at 0x40000 cuts the
            // run's end to 0x40000. A change that overlaps the question itself ends the replay.
            if (change.start >= asked.end)
                run.pages.end = change.start;
            else if (change.end <= asked.start)
                run.pages.start = change.end;
            else
                return false;
        }
        return true;
    }

private:
    static constexpr std::uint32_t capacity = 256;

    mutable std::shared_mutex mutex_;
    std::array<Range, capacity> changes_;
    std::atomic<std::uint32_t> generation_;
};

[[clang::no_destroy]] RegionList permanent_regions, managed_regions;
[[clang::no_destroy]] ChangeLog change_log;
std::atomic<std::int64_t> from_system, from_record, from_older_record;

// Belongs to one thread and needs no lock of its own.
class ThreadRecord {
public:
    bool answers(Range asked) {
        for (readable_run& run : runs_) {
            if (!run.pages.holds(asked))
                continue;
            // While nothing has changed since the run was stored, the answer takes no lock.
            if (run.generation != change_log.generation()) {
                if (readable_settings().forget_all || !change_log.replay(run, asked)) {
                    run = {};
                    continue;
                }
                ++from_older_record;
            }
            ++from_record;
            return true;
        }
        return false;
    }

    // Remembers the readable pages around `asked`, unless memory changes meanwhile.
    void learn(Range asked, Range managed) {
        // Taken before the system is asked: if the number moves meanwhile, the answer may describe
        // the memory as it was and is dropped.
        const std::uint32_t generation = change_log.generation();
        const std::optional<platform::Region> region = platform::region_of(asked.start);
        if (!region || region->access == platform::Access::none || region->end < asked.end ||
            generation != change_log.generation())
            return;
        // The system joins neighbouring mappings, of whose changes nobody tells us.
        runs_[next_++ % runs_.size()] = {
            {std::max(region->start, managed.start), std::min(region->end, managed.end)},
            generation};
    }

private:
    // Replaced in turn, the oldest first, whether or not it is still in use.
    std::array<readable_run, 4> runs_;
    unsigned next_ = 0;
};

constinit thread_local ThreadRecord this_thread_record;

// Widens a change to whole pages: with 4 KiB pages, 2 bytes at 0x10FFF become 0x10000 to 0x12000.
// Size 0 stands for the whole managed region that starts exactly there. If there is none, or the
// sum overflows, all memory counts as changed.
Range changed_pages(GuestAddress start, std::uint64_t size) {
    if (size == 0) {
        const std::optional<Range> region = managed_regions.holding({start, start + 1});
        return region && region->start == start ? *region : everything;
    }
    const Range pages{align_down(start, platform::page_size),
                      align_up(start + size, platform::page_size)};
    return pages.end > start ? pages : everything;
}

}  // namespace

bool nncxxrt_is_readable(GuestAddress address, std::uint64_t size) {
    const Range asked{address, address + size};
    // The second test catches a range that wraps past the top of the address space, such as 8
    // bytes at 0xFFFFFFFFFFFFFFFC.
    if (address < lowest_address || asked.end < address)
        return false;
    if (!readable_settings().no_cache) {
        if (permanent_regions.holding(asked))
            return true;
        if (const std::optional<Range> managed = managed_regions.holding(asked)) {
            if (this_thread_record.answers(asked))
                return true;
            // Serves later questions only; this one still goes to the system below.
            this_thread_record.learn(asked, *managed);
        }
    }
    ++from_system;
    return platform::is_readable_run(address, size);
}

// Registers only the parts that are accessible now. Neighbours are joined because a lookup needs a
// single region around its range: 0x20000 to 0x30000 and 0x30000 to 0x40000 become one. This
// relies on the mappings arriving in ascending order.
void nncxxrt_add_permanent_region(GuestAddress base, std::uint64_t size) {
    const Range asked{base, base + size};
    Range run;  // neighbouring mappings make one region
    for (const platform::Region& region : platform::mapped_regions()) {
        const Range part{std::max<GuestAddress>(region.start, asked.start),
                         std::min<GuestAddress>(region.end, asked.end)};
        if (region.access == platform::Access::none || part.start >= part.end)
            continue;
        if (part.start != run.end && run.start < run.end)
            permanent_regions.add(run);
        run = part.start == run.end ? Range{run.start, part.end} : part;
    }
    if (run.start < run.end)
        permanent_regions.add(run);
}

// Marks where the thread records may be used, not what is readable, so a memory change does not
// remove it.
void nncxxrt_add_managed_region(GuestAddress base, std::uint64_t size) {
    managed_regions.add({base, base + size});
}

void nncxxrt_note_memory_change(GuestAddress start, std::uint64_t size) {
    const Range pages = changed_pages(start, size);
    permanent_regions.forget(pages);
    change_log.add(pages);
}

const ReadableSettings& readable_settings() {
    // Read from the environment at the first call and fixed from then on.
    static const ReadableSettings settings{.no_cache = env::is_set("KS_NO_READABLE_CACHE"),
                                           .forget_all = env::is_set("KS_READABLE_FORGET_ALL")};
    return settings;
}

// Answers from permanent regions and ranges refused at once are not counted. The second number
// includes the third.
ReadableCounts readable_counts() { return {from_system, from_record, from_older_record}; }

std::string nncxxrt_readable_stats() {
    const ReadableCounts counts = readable_counts();
    return core::string_printf(
        "nncxxrt: readable checks: %lld answered by VirtualQuery, %lld from the per-thread record "
        "of game-managed memory (%lld of them from a record that was older than a change of guest "
        "memory elsewhere)\n",
        counts.from_system, counts.from_record, counts.from_older_record);
}

}  // namespace ks::cxx
