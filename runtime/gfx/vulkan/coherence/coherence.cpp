/*
 * Compute passes write into GPU buffers that each cover a range of guest memory, and this code
 * decides when those results go back into that memory. A record goes from free to live in
 * gpu_write and to submitted in end_batch; after that it is either kept for reuse or landed, which
 * merges its bytes into guest memory and frees it. Small guest copies out of kept buffers can wait
 * in copies_ and land once the GPU is done. Progress is measured in serials: work is finished once
 * done_serial() reaches its serial. Calls such as gpu_write, cpu_read and poll hold the mutex
 * through Held and end in publish(), whose atomics sync_poll reads without the lock.
 */
#include "gfx/vulkan/coherence/coherence.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "core/trace.h"
#include "gfx/vulkan/coherence/merge.h"
#include "gfx/vulkan/device/failures.h"
#include "platform/thread.h"
#include "platform/virtual_memory.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint64_t page = platform::page_size;
// gpu_copy refuses anything longer: 4096 bytes may be postponed, 4097 may not.
constexpr std::uint64_t most_copy_bytes = 4096;
constexpr std::size_t most_copies = 32;
// A slot is as long as the longest copy gpu_copy accepts, so each pending copy fits in one slot.
// Slot n starts at n * 4096, slot 3 at 12288, and the buffer for all 32 slots takes 131072 bytes.
constexpr std::uint64_t side_slot_bytes = most_copy_bytes;
static_assert(most_copies <= 32, "a bit of the side buffer's mask a slot");
// Reads and writes count together, and the count is raised before it is compared, so the 60th trap
// is still printed and the 61st is just counted.
constexpr std::uint64_t logged_traps = 60;

// The one object whose kept pages are guarded; faults of any thread ask it.
constinit std::atomic<Coherence*> guarded_instance = nullptr;

// A guest address is used as a host address as it stands, so memcpy and memcmp work on guest
// memory directly. That also means that touching a page closed by guard() through this pointer
// faults, which is why merge() opens the pages first.
std::byte* guest_bytes(std::uint64_t address) {
    return reinterpret_cast<std::byte*>(static_cast<std::uintptr_t>(address));
}

// The smallest range that covers both, with any gap between them: 0x1000+0x100 and 0x1800+0x100
// give 0x1000+0x900. Empty bounds are replaced outright, so that their own address does not pull
// the start down. Bounds built this way can only grow; they shrink when they are reset to {} or
// rebuilt.
GuestRange widen(GuestRange bounds, GuestRange range) {
    if (bounds.empty())
        return range;
    const std::uint64_t start = std::min(bounds.address, range.address);
    return {start, std::max(bounds.end(), range.end()) - start};
}

}  // namespace

// Takes the lock and notes the owner, so that a fault of the owner itself is refused instead of
// waiting for ever.
class Coherence::Held {
public:
    // The const_cast lets const queries such as counters() and census() take the lock and note the
    // owner too. lock_ is built from coherence_, so the two members have to stay declared in this
    // order.
    explicit Held(const Coherence& coherence)
        : coherence_(const_cast<Coherence&>(coherence)), lock_(coherence_.mutex_) {
        // Relaxed order is enough, because trap() compares the owner with the calling thread's own
        // id, and a thread sees its own latest store.
        coherence_.owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    // The body runs before lock_ is destroyed, so the owner is cleared while the mutex is still
    // held. Cleared after the unlock, it could wipe out the id of the next holder.
    ~Held() { coherence_.owner_.store({}, std::memory_order_relaxed); }

private:
    Coherence& coherence_;
    std::lock_guard<std::mutex> lock_;
};

// Adds the time spent landing to the counters. Landing functions call one another, so
// landing_depth_ counts the nesting and just the outermost object measures: cb_sync raises the
// depth from 0 to 1, land_all inside it from 1 to 2, and the time is added once, by cb_sync. A
// copied object would lower the depth twice, hence the deleted copy operations.
class Coherence::LandingTime {
public:
    explicit LandingTime(Coherence& coherence)
        : coherence_(coherence), outer_(coherence.landing_depth_++ == 0) {
        if (outer_)
            start_ = coherence_.now_();
    }
    ~LandingTime() {
        --coherence_.landing_depth_;
        if (!outer_)
            return;
        const std::chrono::nanoseconds spent = coherence_.now_() - start_;
        CoherenceCounters& counters = coherence_.counters_;
        counters.landing_time += spent;
        counters.longest_landing = std::max(counters.longest_landing, spent);
    }
    LandingTime(const LandingTime&) = delete;
    LandingTime& operator=(const LandingTime&) = delete;

private:
    Coherence& coherence_;
    const bool outer_;
    Clock::time_point start_{};
};

Coherence::Coherence(CoherenceGpu& gpu, CoherenceSettings settings)
    : gpu_(gpu), settings_(settings) {
    // The methods hold Record references across calls and compute an index as the distance from
    // records_.data(). Reserving the limit up front, together with take_record, which stops adding
    // records at that limit, keeps the vector from moving them.
    records_.reserve(settings_.record_limit);
    if (settings_.keep == KeepMode::guarded) {
        // The instance slot is claimed before the fault handler is added. The exchange succeeds
        // just when the slot is null, so a second guarding object ends in fatal().
        Coherence* none = nullptr;
        if (!guarded_instance.compare_exchange_strong(none, this))
            fatal("two renderers guard compute ranges at once");
        platform::add_fault_handler(handle_fault);
        std::puts(
            "nvn_vk: KS_VK_CBKEEP=2: accesses to kept compute ranges are trapped and logged "
            "(test)");
    }
}

Coherence::~Coherence() {
    // Closed pages must be given back here: once the instance slot is cleared, handle_fault
    // declines every fault, and the game could no longer reach that memory.
    Held held(*this);
    for (Record& record : records_)
        unguard(record);
    if (side_ != 0)
        gpu_.destroy_buffer(side_);
    // The slot is cleared only if it names this object, so one that never guarded leaves another's
    // claim alone.
    Coherence* self = this;
    guarded_instance.compare_exchange_strong(self, nullptr);
}

// ---- the four calls ----

std::vector<Binding> Coherence::gpu_write(std::span<const GuestRange> ranges,
                                          std::uint64_t alignment, WrittenMask mask) {
    // The result holds one binding for each range passed in, in the same order, so the caller can
    // match them by index. An empty range, or one that cannot be bound at the needed offset, gets
    // a default Binding in its place.
    Held held(*this);
    // Masks are removed once their word has been read, which needs the dispatch to be done. When
    // the list is full, cb_sync submits what live buffers still have in recording, the wait
    // finishes it, and apply_masks empties the list.
    if (mask.word && masks_.size() >= most_mask_records) {
        cb_sync();
        wait_for(gpu_.submitted_serial());
        apply_masks();
    }
    // Used as a divisor below and in write_one, so zero becomes one.
    alignment = std::max<std::uint64_t>(alignment, 1);
    render_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Ranges of one dispatch that overlap are bound as their union.
    std::vector<GuestRange> joined;
    for (const GuestRange& range : ranges)
        if (!range.empty())
            joined.push_back(range);
    // Sorted by start, a range can overlap just the union built last. The comparison is strict, so
    // ranges that merely touch stay apart: 0x1000..0x1100, 0x1080..0x1200 and 0x1200..0x1300
    // become 0x1000..0x1200 and 0x1200..0x1300.
    std::ranges::sort(joined, {}, &GuestRange::address);
    std::vector<GuestRange> unions;
    for (const GuestRange& range : joined) {
        if (!unions.empty() && range.address < unions.back().end())
            unions.back() = widen(unions.back(), range);
        else
            unions.push_back(range);
    }
    // The first pass lands what is in the way, which may land what an earlier range of this
    // dispatch found; the second finds everything in place and lands nothing.
    const bool mark_written = mask.word == nullptr;
    for (const GuestRange& range : unions)
        write_one(range, alignment, mark_written);
    std::vector<Binding> bound;
    for (const GuestRange& range : unions)
        bound.push_back(write_one(range, alignment, mark_written));
    // With a mask it is not known yet which ranges the dispatch writes, so the records were not
    // marked written above. Each target notes the record, its generation and the bit to look at,
    // and apply_masks settles the question once this serial is done. A range without a bit in
    // mask.bits gets no target.
    if (!mark_written) {
        MaskRecord& masked = masks_.emplace_back(MaskRecord{mask.word, next_serial(), {}});
        for (std::size_t i = 0; i < ranges.size() && i < mask.bits.size(); ++i) {
            if (ranges[i].empty())
                continue;
            Record* record = live_holding(ranges[i]);
            if (!record)
                continue;
            // Taken back by apply_masks when the word is read, or set to zero by forget_masks when
            // the record goes on to serve another range.
            ++record->unknown_writes;
            masked.targets.push_back({static_cast<std::uint32_t>(record - records_.data()),
                                      record->generation, mask.bits[i]});
        }
    }
    std::vector<Binding> bindings;
    for (const GuestRange& range : ranges) {
        if (range.empty()) {
            bindings.push_back({});
            continue;
        }
        // Each range that is not empty was widened into one of the unions, and the unions do not
        // overlap, so this search finds exactly one and the iterator is not the end.
        const auto u =
            std::ranges::find_if(unions, [&](const GuestRange& r) { return r.holds(range); });
        const Binding& whole = bound[static_cast<std::size_t>(u - unions.begin())];
        const std::uint64_t offset = whole.offset + (range.address - u->address);
        // One buffer holds the union, so that every range sees the others' writes: one at an
        // offset the device cannot bind is bound at the aligned offset below it (the union's
        // own offset is aligned, so that lies inside it), and the shader goes on by the rest.
        const std::uint64_t shift = offset % alignment;
        // The shift has to be a whole number of 4-byte words and within the limit. With an
        // alignment of 256, an offset of 272 gives a shift of 16, so the buffer is bound at 256
        // and the shader adds 16. An offset of 258 gives a shift of 2, which is refused, and the
        // range gets a default binding.
        if (shift % 4 != 0 || shift > most_binding_shift) {
            bindings.push_back({});
            ++counters_.unbindable_overlaps;
            continue;
        }
        counters_.shifted_bindings += shift != 0;
        bindings.push_back({whole.buffer, offset - shift, shift});
    }
    publish();
    return bindings;
}

// Makes sure one union has a live record and returns where it lies in that record's buffer. It
// tries a live buffer that holds the range, then a kept buffer of exactly this range, and last
// takes a record and fills it from guest memory. Calling it again for the same range finds the
// live buffer, which is what the second pass of gpu_write relies on.
Binding Coherence::write_one(GuestRange range, std::uint64_t alignment, bool mark_written) {
    std::uint32_t index = no_record;
    // With a live buffer at 0x1000 and an alignment of 256, a range at 0x1010 would need offset
    // 16. The lookup is repeated below because cb_sync has emptied the live list by then.
    if (Record* live = live_holding(range);
        live && (range.address - live->range.address) % alignment != 0) {
        cb_sync();  // it cannot be bound there: it lands, and the range gets a buffer of its own
    }
    if (Record* live = live_holding(range)) {
        index = static_cast<std::uint32_t>(live - records_.data());
    } else {
        // Live and kept buffers never overlap one another: a binding of another extent lands
        // what it overlaps first.
        if (live_overlaps(range) || submitted_overlaps(range))
            cb_sync();
        // Pending copies into this range have to reach guest memory first: both guest_changed and
        // fill() read those bytes from there.
        land_copies_overlapping(range);
        if (kept_ > 0 && may_be_kept(range)) {
            for (const std::uint32_t i : kept_overlapping(range, no_record))
                if (records_[i].range == range) {
                    index = i;
                    break;
                }
            // A fresh look is asked for, not the answer remembered for this batch, since the pass
            // is about to work on these bytes. If the game has written, the buffer's results land
            // and merge with the game's bytes, and the range is filled anew from guest memory.
            if (index != no_record && settings_.guest_check &&
                guest_changed(records_[index], false)) {
                Record& record = records_[index];
                if (record.state == State::kept)
                    land_kept(record, LandingCause::guest_wrote);
                else
                    land_force(record, LandingCause::guest_wrote);
                index = no_record;
            }
            // The matching record is passed as the exception, so it stays kept while the others
            // that overlap the range land. With no match, all of them land.
            land_kept_range(range, LandingCause::other_extent, index);
        }
        if (index != no_record) {
            Record& record = records_[index];
            // A copy into staging may still be reading this buffer, and the barrier puts the
            // pass's writes after it. Clearing landing_serial below gives that landing up; its
            // results stay in the buffer.
            if (record.state == State::landing)
                gpu_.barrier(GpuBarrier::landing_read);
            set_copies_aside(index);
            unguard(record);
            // Results that have not landed yet are carried over as written. The buffer then holds
            // the old and the new results, and one later landing brings both to guest memory. The
            // snapshot of the first fill stays, so the merge still compares with what the game had
            // then.
            record.written = record.written || record.needs_landing;
            record.needs_landing = false;
            record.landing_serial = 0;
            if (--kept_ == 0)
                kept_bounds_ = {};
            make_live(index);
            ++counters_.taken_from_kept;
        } else {
            // The range is set before fill(), which takes the size and the guest address from it.
            index = take_record(range);
            records_[index].range = range;
            fill(records_[index]);
            make_live(index);
        }
    }
    Record& record = records_[index];
    // The flag is sticky: a masked pass after a plain one must not make the earlier results look
    // unwritten.
    record.written = record.written || mark_written;
    record.last_write = record.last_use = next_serial();
    return {record.buffer, range.address - record.range.address};
}

// Returns a binding when a live or kept buffer can serve the read by itself. Otherwise it returns
// nullopt, and the caller reads guest memory, after whatever overlapped the range has landed
// there. If the caller passes patches, pending copies into the range may stay pending and are
// handed back as small GPU copies to lay over the range's bytes.
std::optional<Binding> Coherence::gpu_read(GuestRange range, std::uint64_t alignment,
                                           std::vector<RingPatch>* patches) {
    Held held(*this);
    if (patches)
        patches->clear();
    if (range.empty())
        return std::nullopt;
    alignment = std::max<std::uint64_t>(alignment, 1);
    const bool patching = patches && copies_patchable(range);
    if (!patching)
        land_copies_overlapping(range);
    // No pending copy lands in a compute buffer, so a range that one holds has none to patch.
    const auto bound = [&](Binding binding) {
        if (patching)
            land_copies_overlapping(range);
        return binding;
    };
    if (!live_.empty() && (!settings_.live_bounds || range.overlaps(live_bounds_))) {
        if (Record* live = live_holding(range, Ask::draw)) {
            // A buffer that holds the range at an offset that cannot be bound is of no use to the
            // draw, so its results go to guest memory and the read goes on from there.
            const std::uint64_t offset = range.address - live->range.address;
            if (offset % alignment == 0) {
                live->last_use = next_serial();
                ++counters_.live_reads;
                return bound({live->buffer, offset});
            }
            cb_sync();
        } else if (live_overlaps(range, Ask::draw)) {
            cb_sync();
        }
    }
    // With keeping on, cb_sync turns submitted buffers into kept ones instead of landing them, so
    // the kept check has to come after this.
    if (submitted_overlaps(range))
        cb_sync();
    if (kept_ > 0 && may_be_kept(range, Ask::draw)) {
        if (settings_.draw_from_kept) {
            // A record in the landing state is passed over, as is one that covers the range just
            // in part. A misaligned or changed buffer ends the search, and land_kept_range below
            // then brings the range up to date. Setting touched saves a buffer that serves a draw
            // from eviction and from ageing until the next batch starts.
            for (const std::uint32_t i : kept_overlapping(range, no_record)) {
                Record& record = records_[i];
                if (record.state != State::kept || !record.range.holds(range))
                    continue;
                const std::uint64_t offset = range.address - record.range.address;
                if (offset % alignment != 0 ||
                    (settings_.guest_check && guest_changed(record, true)))
                    break;
                record.touched = true;
                record.last_use = next_serial();
                ++counters_.read_from_kept;
                return bound({record.buffer, offset});
            }
        }
        land_kept_range(range, LandingCause::read);
    }
    // Last, because the steps above may already have landed some of the copies that were to be
    // patched.
    if (patching)
        patch_copies(range, *patches);
    publish();
    return std::nullopt;
}

// Tells whether compute results, or copies still pending, concern the range; nothing lands and
// nothing waits. Pending copies are asked first, because their destinations are not entered in the
// page filter, whose no would otherwise end the search too early.
bool Coherence::vrc_cb_touch(GuestRange range) {
    Held held(*this);
    if (range.empty())
        return false;
    if (std::ranges::any_of(
            copies_, [&](const PendingCopy& copy) { return copy.destination.overlaps(range); }))
        return true;
    // Submitted buffers are left out of the page filter.
    if (submitted_overlaps(range))
        return true;
    if (filter_denies(range, Ask::search, "vrc_cb_touch"))
        return false;
    return live_overlaps(range) ||
           (may_be_kept(range) && !kept_overlapping(range, no_record, "vrc_cb_touch").empty());
}

void Coherence::cpu_read(GuestRange range) {
    Held held(*this);
    if (!range.empty())
        land_for_cpu(range);
}

// Brings guest memory up to date for a read by the CPU. It is apart from cpu_read because
// cpu_source calls it with the lock held, and a std::mutex cannot be locked twice by one thread.
// Kept buffers come last, since cb_sync may just have turned submitted ones into kept ones.
void Coherence::land_for_cpu(GuestRange range) {
    if (log_.frame()) {
        log_.print("DLI f%lld src %llx+%llx guest memory%s\n", range.address, range.size,
                   live_overlaps(range) ? " (overlaps a live CB: cb_sync)" : "");
    }
    land_copies_overlapping(range);
    if (live_overlaps(range) || submitted_overlaps(range))
        cb_sync();
    if (kept_ > 0 && may_be_kept(range))
        land_kept_range(range, LandingCause::command);
    publish();
}

// Lets the CPU read compute results without landing them: the pointer leads to the mapping of a
// buffer or to a copy of the bytes. A null result means the range is empty or that guest memory
// has been brought up to date and is to be read instead.
const std::byte* Coherence::cpu_source(GuestRange range) {
    Held held(*this);
    if (range.empty())
        return nullptr;
    if (Record* live = live_holding(range)) {
        const bool mapped = gpu_.mapped(live->buffer) != nullptr;
        const GuestRange held_in = live->range;
        if (!mapped)
            log_.print(
                "DLI f%lld src %llx+%llx live CB %llx+%llx, STAGE WAIT (serial %llu, done "
                "%llu)\n",
                range.address, range.size, held_in.address, held_in.size, gpu_.submitted_serial(),
                gpu_.done_serial());
        else if (gpu_.done_serial() < live->last_write)
            log_.print(
                "DLI f%lld src %llx+%llx live CB %llx+%llx, WAIT (serial %llu, done "
                "%llu)\n",
                range.address, range.size, held_in.address, held_in.size, gpu_.submitted_serial(),
                gpu_.done_serial());
        else
            log_.print("DLI f%lld src %llx+%llx live CB %llx+%llx, no wait\n", range.address,
                       range.size, held_in.address, held_in.size);
        // The CPU will read the mapping, so the last write has to be done. A buffer without a
        // mapping needs no wait here, because cb_read records a copy after that write and waits
        // for the copy.
        if (mapped)
            wait_for(live->last_write);
        return cb_read(*live, range);
    }
    if (kept_ > 0 && may_be_kept(range)) {
        for (const std::uint32_t i : kept_overlapping(range, no_record)) {
            Record& record = records_[i];
            if (record.state != State::kept || !record.range.holds(range))
                continue;
            // The buffer lacks what the game wrote since the fill, so neither copy is complete
            // alone. Leaving the loop leads to land_for_cpu, which merges the two.
            if (settings_.guest_check && guest_changed(record, true))
                break;
            log_.print("DLI f%lld src %llx+%llx kept CB %llx+%llx\n", range.address, range.size,
                       record.range.address, record.range.size);
            if (gpu_.mapped(record.buffer))
                kept_ready(record);
            return cb_read(record, range);
        }
    }
    land_for_cpu(range);
    return nullptr;
}

// The bytes of a range inside a buffer whose GPU writes are done, or recorded before this, which
// waits for them where it must copy: the mapping itself where it is cheap to read, else a copy in
// one of two read blocks, so that the one of the read before stays valid.
const std::byte* Coherence::cb_read(Record& record, GuestRange range) {
    const std::uint64_t offset = range.address - record.range.address;
    std::byte* mapped = gpu_.mapped(record.buffer);
    if (mapped && gpu_.cheap_to_read(record.buffer))
        return mapped + offset;
    // The turn flips between 0 and 1, so a read leaves the block of the read before it alone and
    // reuses the one from two reads ago. Growing a block can move it, but the other stays where it
    // is.
    read_turn_ ^= 1;
    std::vector<std::byte>& block = read_blocks_[read_turn_];
    if (block.size() < range.size)
        block.resize(range.size);
    if (mapped) {
        std::memcpy(block.data(), mapped + offset, range.size);
        return block.data();
    }
    // Just the wanted bytes are copied, to the start of the staging buffer, which has room for the
    // record's whole range. The first barrier puts earlier GPU writes ahead of the copy, the
    // second makes the copy visible to the CPU once the submission is done.
    ensure_staging(record);
    gpu_.barrier(GpuBarrier::to_transfer);
    gpu_.copy(record.buffer, offset, record.staging, 0, range.size);
    gpu_.barrier(GpuBarrier::to_host);
    wait_for(gpu_.submit());
    std::memcpy(block.data(), gpu_.mapped(record.staging), range.size);
    ++counters_.staged_reads;
    return block.data();
}

// Clears the way for the CPU to overwrite the range, and has to come before the bytes are written.
// With merging off, a landing is a plain memcpy over the record's whole range, and one that came
// later would cover the new bytes.
void Coherence::cpu_write(GuestRange range) {
    Held held(*this);
    if (range.empty())
        return;
    drop_covered_copies(range);
    if (live_overlaps(range) || submitted_overlaps(range))
        cb_sync();
    // Asked after cb_sync, which can add kept buffers. discard() drops those that lie whole inside
    // the range; what land_kept_range still finds reaches beyond it and has results to save.
    if (kept_ > 0 && may_be_kept(range)) {
        if (settings_.discard)
            discard(range);
        land_kept_range(range, LandingCause::command);
    }
    publish();
}

// Postpones a small copy whose source is still being written by the GPU, so that the CPU need not
// wait for it. True means the copy is queued and lands later; false means nothing was queued. The
// checks run from cheap to costly, and the queue is not touched before the last one has passed.
bool Coherence::gpu_copy(std::uint64_t source, std::uint64_t destination, std::uint64_t size) {
    Held held(*this);
    const GuestRange from{source, size}, to{destination, size};
    // A copy onto itself, an empty one, one over the size limit or one beyond 32 pending copies is
    // refused. Guarded mode is refused as well, since the mode must be exactly KeepMode::kept.
    if (!settings_.gpu_copies || size == 0 || size > most_copy_bytes ||
        copies_.size() >= most_copies || kept_ == 0 || settings_.keep != KeepMode::kept ||
        from.overlaps(to) || source == 0 || destination == 0)
        return false;
    // One kept buffer must hold the whole source. A record already landing does not count, because
    // its result is about to leave for guest memory.
    std::uint32_t index = no_record;
    for (const std::uint32_t i : kept_overlapping(from, no_record))
        if (records_[i].state == State::kept && records_[i].range.holds(from)) {
            index = i;
            break;
        }
    if (index == no_record)
        return false;
    Record& record = records_[index];
    // Once the GPU is done there is nothing to put off. A buffer the game has written over since
    // its fill does not hold the bytes the copy should read.
    if (gpu_.done_serial() >= record.last_write ||
        (settings_.guest_check && guest_changed(record, true)))
        return false;
    gpu_.collect_finished();
    if (gpu_.done_serial() >= record.last_write)
        return false;  // landing it is cheap now
    // The copy will land in guest memory. A compute buffer that covers the destination was filled
    // earlier and would not see those bytes.
    if (live_overlaps(to) || (may_be_kept(to) && !kept_overlapping(to, no_record).empty()))
        return false;
    // An earlier pending copy into the source has not reached the kept buffer, so copying from
    // that buffer would miss it.
    for (const PendingCopy& copy : copies_)
        if (copy.destination.overlaps(from))
            return false;
    // The destination as it is now. At landing, merge_bytes compares guest memory with it, which
    // tells what the game has written there in the meantime.
    const std::byte* before = guest_bytes(destination);
    PendingCopy copy{to, source - record.range.address, index, record.last_write,
                     std::vector<std::byte>(before, before + size)};
    // A buffer the CPU can read cheaply is read in place when the copy lands. Any other needs its
    // bytes put into a side slot by the GPU, and without a slot the copy is refused.
    if ((!gpu_.mapped(record.buffer) || !gpu_.cheap_to_read(record.buffer)) &&
        !copy_to_side(record, copy))
        return false;
    if (copy.side_slot >= 0)
        gpu_.barrier(GpuBarrier::copies_ahead);
    copies_.push_back(std::move(copy));
    ++counters_.pending_copies;
    note_copy_serials();
    // Reported at once, though the bytes arrive later; land_copies reports the same range again
    // when they do.
    guest_written(to);
    publish();
    return true;
}

// ---- batches ----

void Coherence::begin_batch() {
    // The start of a batch settles the one before. Submitted buffers become kept or land, ready
    // copies land, finished landings are merged, and unused buffers age. The lookups are rebuilt
    // after all that, since each of these steps can change the set of kept buffers.
    Held held(*this);
    render_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // A new number makes guest_changed look afresh at each kept buffer instead of giving the
    // answer it remembered in the last batch.
    ++batch_;
    // While this is set, wait_for also adds its waits to the time counted for batch starts.
    in_batch_start_ = true;
    if (submitted_ > 0 && live_.empty()) {
        const bool lazy = settings_.lazy && settings_.keep == KeepMode::kept && settings_.merge;
        if (lazy && gpu_.done_serial() < batch_serial_)
            gpu_.collect_finished();
        // Without a wait, apply_masks may not know yet who was written, so whatever may have been
        // counts as needing a landing. The full barrier orders this batch's GPU work after the
        // unfinished one. If the batch turns out to be done, cb_sync takes over: it applies the
        // masks first and can tell unwritten buffers apart.
        if (lazy && gpu_.done_serial() < batch_serial_) {
            // Kept without a wait: their results are not known yet, so they need landing.
            for (Record& record : records_)
                if (record.state == State::submitted) {
                    record.needs_landing = may_be_written(record);
                    note_kept(record);
                }
            submitted_ = 0;
            gpu_.barrier(GpuBarrier::full);
        } else {
            cb_sync();
        }
    } else if (submitted_ > 0) {
        cb_sync();
    }
    land_copies(static_cast<int>(copies_.size()) - 1, false);
    if (kept_ > 0) {
        bool copying = false;
        for (const Record& record : records_)
            copying = copying || (record.state == State::landing &&
                                  record.landing_serial > gpu_.done_serial());
        // Finished work is collected only if some landing copy still looks unfinished, so a batch
        // start without one skips the call.
        if (copying)
            gpu_.collect_finished();
        for (Record& record : records_)
            if (record.state == State::landing && record.landing_serial <= gpu_.done_serial())
                finish_landing(record);
        age_kept();
    }
    // From here until the next note_kept the sorted kept list is complete, and kept_overlapping
    // can search it instead of going through all records.
    in_batch_start_ = false;
    rebuild_lookups();
    publish();
}

// Submits the batch's work and moves its live buffers to submitted. batch_serial_ is what
// begin_batch, poll and cb_sync later compare with done_serial(). Without live buffers nothing is
// submitted, and the serial of the earlier batch stays.
void Coherence::end_batch() {
    Held held(*this);
    if (live_.empty())
        return;
    batch_serial_ = gpu_.submit();
    for (const std::uint32_t index : live_) {
        Record& record = records_[index];
        if (record.state != State::live)
            continue;
        record.state = State::submitted;
        record.touched = false;
        ++submitted_;
    }
    live_.clear();
    live_bounds_ = {};
    publish();
}

void Coherence::poll() {
    // Picks up what the GPU has finished. The batch comes first, because land_done_batch can start
    // landings of its own, which then go through the same check as the older ones.
    Held held(*this);
    gpu_.collect_finished();
    if (submitted_ > 0 && gpu_.done_serial() >= batch_serial_)
        land_done_batch();
    for (Record& record : records_)
        if (record.state == State::landing && record.landing_serial <= gpu_.done_serial())
            finish_landing(record);
    land_copies(static_cast<int>(copies_.size()) - 1, false);
    publish();
}

void Coherence::settle() {
    Held held(*this);
    gpu_.collect_finished();
    if (submitted_ > 0 && gpu_.done_serial() >= batch_serial_)
        land_all(true);
    // Without keeping, every landing is results on their way to the game: it waits for them.
    for (Record& record : records_) {
        if (record.state != State::landing)
            continue;
        if (!keeping())
            wait_for(record.landing_serial);
        if (record.landing_serial <= gpu_.done_serial())
            finish_landing(record);
    }
    land_copies(static_cast<int>(copies_.size()) - 1, false);
    publish();
}

// Lands everything the CPU could read: submitted and kept buffers too, which a finish that only
// waited for the queue would leave on the GPU. A fence wait still leaves kept buffers to land
// late, on purpose.
void Coherence::finish() {
    Held held(*this);
    // With nothing on the GPU to bring back, and no setting that asks for a wait, the recorded
    // work is just submitted.
    if (!settings_.finish_waits && copies_.empty() && live_.empty() && submitted_ == 0 &&
        kept_ == 0) {
        gpu_.submit();
        return;
    }
    // The order matters: cb_sync may turn submitted buffers into kept ones, which land_all_kept
    // then lands. After the wait the copies still pending can land as well.
    cb_sync();
    land_all_kept(LandingCause::command);
    wait_for(gpu_.submit());
    land_copies(static_cast<int>(copies_.size()) - 1, true);
    publish();
}

void Coherence::restart() {
    Held held(*this);
    // With live buffers, cb_sync submits what is being recorded, so the submitted serial read next
    // covers it. apply_masks then finds the dispatches done and reads the words while they still
    // hold this round's values.
    cb_sync();
    // The words live in the ring, which starts again: every dispatch has finished by now.
    wait_for(gpu_.submitted_serial());
    apply_masks();
    land_copies(static_cast<int>(copies_.size()) - 1, true);
    publish();
}

void Coherence::sync() {
    Held held(*this);
    cb_sync();
    publish();
}

void Coherence::land_ready_copies() {
    Held held(*this);
    land_copies(static_cast<int>(copies_.size()) - 1, false);
    publish();
}

// Answers from atomics alone, so a game thread need not wait for the lock. A sync serial is one
// more than the GPU serial it stands for, and zero stands for none: 8 needs done_serial() to be at
// least 7. False means that this shortcut cannot confirm it, not that the work is unfinished.
bool Coherence::sync_poll(std::uint64_t sync_serial) {
    if (sync_serial == 0)
        return false;
    const bool busy = busy_.load(std::memory_order_acquire);
    if ((busy && settings_.sync_job) || batch_submitted_.load(std::memory_order_acquire))
        return false;
    // A copy that lands with or before this sync must be in guest memory before the sync counts as
    // reached. With a lowest copy serial of 7, sync serial 8 is refused, as 8 - 1 >= 7, while 7
    // goes on to the next check. Zero means no copy is pending.
    const std::uint64_t lowest = lowest_copy_serial_.load(std::memory_order_acquire);
    if (lowest != 0 && sync_serial - 1 >= lowest)
        return false;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (gpu_.done_serial() < sync_serial - 1)
        return false;
    sync_answers_.fetch_add(1, std::memory_order_relaxed);
    if (busy)
        busy_sync_answers_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

CoherenceCounters Coherence::counters() const {
    Held held(*this);
    // The sync answers are counted in atomics of their own, since sync_poll raises them without
    // the lock, and are put into the copy here.
    CoherenceCounters counters = counters_;
    counters.filter_failures = filter_check_.failures;
    counters.sync_answers = sync_answers_.load(std::memory_order_relaxed);
    counters.busy_sync_answers = busy_sync_answers_.load(std::memory_order_relaxed);
    return counters;
}

Coherence::Census Coherence::census() const {
    Held held(*this);
    Census census;
    for (const Record& record : records_) {
        census.live += record.state == State::live;
        census.submitted += record.state == State::submitted;
        // Landing records count as kept, as they do in kept_: their results have not reached guest
        // memory yet.
        census.kept += record.state == State::kept || record.state == State::landing;
    }
    census.pending_copies = static_cast<int>(copies_.size());
    return census;
}

// ---- look-ups ----

// KS_VK_CBPF=1: the filter's no is the answer. In the checked mode it is checked against every
// buffer, and only the draw's range check takes it; the other look-ups search on.
bool Coherence::filter_denies(GuestRange range, Ask ask, const char* name) const {
    // False means merely that the filter cannot rule the range out, so the caller still has to
    // search.
    if (settings_.page_filter == 0 || filter_.may_touch(range))
        return false;
    check_filter_denial(range, ask, name);
    return settings_.page_filter != page_filter_checked || ask == Ask::draw;
}

// live_ is sorted by start address. While its entries are disjoint, just the last one that starts
// at or before the range can reach into it: among starts 0x800, 0xf00 and 0x1400, a range at
// 0x1000 begins its walk at 0xf00. Once entries overlap, a longer earlier one may reach in too, so
// the walk begins a longest length back: with 0x400, at the first start from 0xc00 on. The inner
// min keeps that from wrapping below zero.
std::vector<std::uint32_t>::const_iterator Coherence::live_walk_start(GuestRange range) const {
    const auto start_of = [&](std::uint32_t index) { return records_[index].range.address; };
    if (live_list_overlaps_)
        return std::ranges::lower_bound(
            live_, range.address - std::min(range.address, longest_live_), {}, start_of);
    auto entry = std::ranges::upper_bound(live_, range.address, {}, start_of);
    return entry == live_.begin() ? entry : std::prev(entry);
}

// Finds the live record whose range contains this one, or null. An entry that starts after the
// range cannot contain it, which ends the walk. The pointer leads into records_ and stands for a
// live buffer until that record lands, so callers look it up again after cb_sync.
Coherence::Record* Coherence::live_holding(GuestRange range, Ask ask) {
    const bool checked = settings_.page_filter == page_filter_checked;
    // The last hit is tried first. Its state and range are checked again, so a memo that went
    // stale costs a search and does not give a wrong answer. The checked mode skips it, so that
    // the sorted walk gets exercised.
    if (!checked && live_memo_ < records_.size() && records_[live_memo_].state == State::live &&
        records_[live_memo_].range.holds(range))
        return &records_[live_memo_];
    if (live_.empty() || !range.overlaps(live_bounds_) || filter_denies(range, ask, "cb_inside"))
        return nullptr;
    Record* found = nullptr;
    for (auto entry = live_walk_start(range);
         entry != live_.end() && records_[*entry].range.address <= range.address; ++entry)
        if (records_[*entry].state == State::live && records_[*entry].range.holds(range)) {
            found = &records_[*entry];
            break;
        }
    if (checked)
        check_live_walk(range, true, found ? int(found - records_.data()) : -1);
    if (found)
        live_memo_ = static_cast<std::uint32_t>(found - records_.data());
    return found;
}

// Any overlap counts here, so the walk goes on to the entries that start before the range's end,
// where live_holding stops at the range's start.
bool Coherence::live_overlaps(GuestRange range, Ask ask) const {
    if (live_.empty() || !range.overlaps(live_bounds_) || filter_denies(range, ask, "cb_overlap"))
        return false;
    bool found = false;
    for (auto entry = live_walk_start(range);
         !found && entry != live_.end() && records_[*entry].range.address < range.end(); ++entry)
        found = records_[*entry].state == State::live && records_[*entry].range.overlaps(range);
    if (settings_.page_filter == page_filter_checked)
        check_live_walk(range, false, found);
    return found;
}

std::optional<GuestRange> Coherence::live_buffer_holding(GuestRange range) {
    Held held(*this);
    if (const Record* record = live_holding(range))
        return record->range;
    return std::nullopt;
}

// Reads the 32-bit value at the start of the range out of a live buffer, without waiting. The
// range must cover at least those 4 bytes. No value comes back if no live buffer holds the range,
// the CPU cannot read the buffer cheaply or the GPU is not done; in the last case in_recording
// says that the write is not even submitted, so that time alone will not finish it.
Coherence::FinishedCount Coherence::finished_count(GuestRange range) {
    Held held(*this);
    FinishedCount answer;
    const Record* record = live_holding(range);
    if (!record)
        return answer;
    const std::byte* mapped = gpu_.mapped(record->buffer);
    if (!mapped || !gpu_.cheap_to_read(record->buffer))
        return answer;
    if (record->last_write > gpu_.done_serial()) {
        gpu_.collect_finished();
        if (record->last_write > gpu_.done_serial()) {
            answer.in_recording = record->last_write > gpu_.submitted_serial();
            return answer;
        }
    }
    std::uint32_t value = 0;
    std::memcpy(&value, mapped + (range.address - record->range.address), sizeof value);
    answer.value = value;
    return answer;
}

// For a caller that has held on to a binding: after a landing the same range may be live again in
// another buffer, or in none, so the buffer and the offset are both compared.
bool Coherence::still_bound(GuestRange range, Binding binding) {
    Held held(*this);
    const Record* record = live_holding(range);
    return record && record->buffer == binding.buffer &&
           range.address - record->range.address == binding.offset;
}

bool Coherence::overlaps_live(GuestRange range) const {
    Held held(*this);
    return live_overlaps(range);
}

std::optional<std::array<std::uint32_t, 4>> Coherence::first_words(GuestRange range) {
    // A live buffer with a mapping is read instead of guest memory, which lacks its results. There
    // is no wait, so the words are what the buffer holds at this moment.
    Held held(*this);
    if (range.size < 16)
        return std::nullopt;
    const std::byte* bytes = guest_bytes(range.address);
    if (const Record* record = live_holding(range))
        if (const std::byte* mapped = gpu_.mapped(record->buffer))
            bytes = mapped + (range.address - record->range.address);
    for (const Record& record : records_)
        if (record.guard.end != 0 &&
            range.overlaps({record.guard.start, record.guard.end - record.guard.start}))
            return std::nullopt;  // the guarded pages would trap the render thread
    std::array<std::uint32_t, 4> words;
    std::memcpy(words.data(), bytes, sizeof words);
    return words;
}

// Submitted buffers have neither a sorted list nor an entry made for them in the filter, so all
// records are searched; the count spares that when there are none.
bool Coherence::submitted_overlaps(GuestRange range) const {
    if (submitted_ == 0)
        return false;
    return std::ranges::any_of(records_, [&](const Record& record) {
        return record.state == State::submitted && record.range.overlaps(range);
    });
}

// Overlap with the bounds, not containment: a range that straddles them must still be asked.
bool Coherence::may_be_kept(GuestRange range, Ask ask) const {
    if (kept_ == 0 || !range.overlaps(kept_bounds_))
        return false;
    // While the kept list is out of date the filter is not consulted, and a range that overlaps
    // the bounds simply counts as a maybe. kept_overlapping then gives the exact answer.
    return !kept_list_valid_ || !filter_denies(range, ask, "cb_kept_range");
}

// The indices of the kept and landing records that overlap the range, without `except`. They are
// returned as a list of their own because callers land or release records as they go through it.
std::vector<std::uint32_t> Coherence::kept_overlapping(GuestRange range, std::uint32_t except,
                                                       const char* name) {
    std::vector<std::uint32_t> found;
    // The state is checked even for entries of the sorted list: that list is built once a batch,
    // and records may have been taken or landed since.
    const auto wanted = [&](std::uint32_t index) {
        const Record& record = records_[index];
        return index != except && (record.state == State::kept || record.state == State::landing) &&
               record.range.overlaps(range);
    };
    if (kept_list_valid_) {
        // Entries that may overlap one another are walked from the longest length back; disjoint
        // ones from the last entry that starts at or before the range.
        auto entry = kept_list_.begin();
        if (kept_list_overlaps_) {
            const std::uint64_t from = range.address - std::min(range.address, longest_kept_);
            entry = std::ranges::lower_bound(kept_list_, from, {}, &KeptEntry::start);
        } else {
            entry = std::ranges::upper_bound(kept_list_, range.address, {}, &KeptEntry::start);
            if (entry != kept_list_.begin())
                --entry;
        }
        for (; entry != kept_list_.end() && entry->start < range.end(); ++entry)
            if (wanted(entry->index))
                found.push_back(entry->index);
        check_sorted_walk(range, except, found, name);
    } else {
        for (std::uint32_t index = 0; index < records_.size(); ++index)
            if (wanted(index))
                found.push_back(index);
    }
    return found;
}

// Whether the game wrote into a kept buffer's range since it was filled: the write watch answers
// for its whole pages, the snapshot for the partial pages at its ends (and for the whole pages
// where nothing watches them). Guarded pages need no second look: they were compared when they
// were guarded, and any access since would have unguarded them.
bool Coherence::guest_changed(Record& record, bool once_per_batch) {
    // Draws and CPU reads can ask many times in a batch and accept the first answer. A take by
    // write_one asks for a new look, and its result is then the one remembered.
    if (once_per_batch && record.checked_batch == batch_)
        return record.changed;
    record.checked_batch = batch_;
    const bool snapshot = settings_.merge && !record.snapshot.empty();
    const std::byte* guest = guest_bytes(record.range.address);
    const auto differs = [&](std::uint64_t from, std::uint64_t to) {
        return snapshot && from < to &&
               std::memcmp(guest + from, record.snapshot.data() + from, to - from) != 0;
    };
    const std::uint64_t size = record.range.size;
    // Just the bytes outside the guard are compared. Reading the closed pages here would fault on
    // the thread that holds the lock, and trap() declines such faults.
    if (record.guard.end != 0 && snapshot) {
        const std::uint64_t first = record.guard.start - record.range.address;
        const std::uint64_t last = record.guard.end - record.range.address;
        record.changed = record.guard_saw_change || differs(0, first) || differs(last, size);
        return record.changed;
    }
    // With 4096-byte pages, a range 0x1800+0x2000 has the whole page 0x2000..0x3000, so from is
    // 0x800 and to is 0x1800. The ends 0..0x800 and 0x1800..0x2000 are compared with the snapshot,
    // and the watch answers for the middle. Without a whole page both are zero, and the second
    // comparison covers the entire range.
    const GuestRange watched = watched_part(record.range);
    const std::uint64_t from = watched.empty() ? 0 : watched.address - record.range.address;
    const std::uint64_t to = from + watched.size;
    record.changed = differs(0, from) || differs(to, size);
    if (!record.changed && !watched.empty()) {
        // A fill epoch of zero means nothing watched the range when it was filled, so there is
        // nothing to measure a later epoch against, and the snapshot has to decide.
        const std::uint64_t epoch = record.fill_epoch == 0 ? 0 : watched_epoch(watched);
        if (epoch == 0) {
            // Nothing watches the range: the snapshot is the only witness. Without one (merging
            // off) the buffer counts as changed, though it costs a landing and a fill at every
            // take: taken as unchanged, a draw or the next pass would read the bytes of the fill
            // where the game has written since.
            ++counters_.unwatched_takes;
            record.changed = !snapshot || differs(from, to);
        } else {
            record.changed = epoch > record.fill_epoch;
        }
    }
    return record.changed;
}

// The whole pages inside the range, its start rounded up and its end rounded down. The partial
// pages are left to the snapshot, because a write there may be to a neighbour of the range. With
// merging off there is no snapshot, so the watch is asked about the full range.
GuestRange Coherence::watched_part(GuestRange range) const {
    if (!settings_.merge)
        return range;
    const std::uint64_t start = (range.address + page - 1) / page * page;
    const std::uint64_t end = range.end() / page * page;
    return start < end ? GuestRange{start, end - start} : GuestRange{};
}

// 0 where nothing watches the range; an empty one needs no watch.
std::uint64_t Coherence::watched_epoch(GuestRange range) {
    if (range.empty())
        return 1;
    return write_epoch_ ? write_epoch_(range) : 0;
}

// ---- records ----

std::uint32_t Coherence::take_record(GuestRange range) {
    // Looks for the cheapest record: a free one whose buffer fits and is no longer in use by the
    // GPU, then one without a buffer, then a new one, then a free one whose buffer fill() will
    // replace. If there is none, a kept buffer is evicted and the search starts again.
    for (;;) {
        std::uint32_t no_buffer = no_record, wrong_size = no_record;
        const std::uint64_t done = gpu_.done_serial();
        for (std::uint32_t index = 0; index < records_.size(); ++index) {
            const Record& record = records_[index];
            if (record.state != State::free)
                continue;
            // The upper limit keeps a small range from tying up a large buffer. With 4096-byte
            // pages, a range of 0x3000 bytes takes buffers from 0x3000 up to 0x7000 bytes. A
            // buffer that fits but is still in use falls through to wrong_size below.
            const bool fits = record.buffer != 0 && record.buffer_size >= range.size &&
                              record.buffer_size <= 2 * range.size + page;
            if (fits && record.release <= done)
                return index;
            if (record.buffer == 0 && no_buffer == no_record)
                no_buffer = index;
            else if (record.buffer != 0 && wrong_size == no_record)
                wrong_size = index;
        }
        if (no_buffer != no_record)
            return no_buffer;
        if (records_.size() < settings_.record_limit) {
            records_.emplace_back();
            return static_cast<std::uint32_t>(records_.size() - 1);
        }
        if (wrong_size != no_record)
            return wrong_size;
        // Evict the kept buffer used longest ago.
        std::uint32_t oldest = no_record;
        // Touched buffers are left out, because they served a draw since ages were last counted.
        // Records in the landing state are not considered either.
        for (std::uint32_t index = 0; index < records_.size(); ++index) {
            const Record& record = records_[index];
            if (record.state == State::kept && !record.touched &&
                (oldest == no_record || record.last_use < records_[oldest].last_use))
                oldest = index;
        }
        if (oldest == no_record)
            fatal("more than 1024 storage buffers written by compute in one batch");
        // Landing frees the record, and waiting for its release serial makes the buffer reusable,
        // so the next turn of the loop can find it.
        land_kept(records_[oldest], LandingCause::other_extent);
        wait_for(records_[oldest].release);
        ++counters_.evicted;
    }
}

// Gives the record a buffer with the present guest bytes of its range, and a snapshot of the same
// bytes when merging is on. The record's earlier buffer is used again if it can be. All flags and
// serials of the range served before are reset.
void Coherence::fill(Record& record) {
    const std::uint64_t size = (record.range.size + page - 1) / page * page;
    // The same limits as in take_record, so a record chosen because it fits keeps its buffer. The
    // staging buffer goes along with a replaced one, as it was sized for an earlier range.
    if (record.buffer != 0 && (record.buffer_size < record.range.size ||
                               record.buffer_size > 2 * record.range.size + page ||
                               record.release > gpu_.done_serial())) {
        gpu_.destroy_buffer(record.buffer);
        record.buffer = 0;
        if (record.staging != 0)
            gpu_.destroy_buffer(record.staging);
        record.staging = 0;
    }
    if (record.buffer == 0) {
        record.buffer = gpu_.create_compute_buffer(size);
        record.buffer_size = size;
        ++counters_.buffers_made;
    }
    // Asked before the snapshot is taken: a write in between counts as the game's.
    record.fill_epoch =
        keeping() && settings_.guest_check ? watched_epoch(watched_part(record.range)) : 0;
    const std::byte* guest = guest_bytes(record.range.address);
    const std::uint64_t length = record.range.size;
    if (settings_.merge)
        record.snapshot.assign(guest, guest + length);
    else
        record.snapshot.clear();
    // The buffer is filled from the snapshot, not from guest memory a second time. If the game
    // wrote between two reads, buffer and snapshot would differ, and the merge would take the
    // game's bytes for results of the pass.
    const std::byte* source = settings_.merge ? record.snapshot.data() : guest;
    if (std::byte* mapped = gpu_.mapped(record.buffer)) {
        std::memcpy(mapped, source, length);
    } else {
        ensure_staging(record);
        std::memcpy(gpu_.mapped(record.staging), source, length);
        gpu_.copy(record.staging, 0, record.buffer, 0, length);
        gpu_.barrier(GpuBarrier::after_fill);
    }
    forget_masks(record);
    record.written = record.needs_landing = record.touched = false;
    record.landing_serial = 0;
    record.age = 0;
    record.checked_batch = 0;
    ++counters_.fills;
    counters_.fill_bytes += length;
}

// Enters the record into the sorted live list and widens what the lookups use to skip work. The
// record must have its range by now. Whoever takes it out of the kept state has lowered kept_
// before.
void Coherence::make_live(std::uint32_t index) {
    Record& record = records_[index];
    record.state = State::live;
    if (live_.empty()) {
        live_list_overlaps_ = false;
        longest_live_ = 0;
    }
    const auto start_of = [&](std::uint32_t i) { return records_[i].range.address; };
    const auto at = std::ranges::lower_bound(live_, record.range.address, {}, start_of);
    // In a sorted list without overlaps, a new entry can overlap one only if it overlaps a direct
    // neighbour, so two comparisons do. Once set, the flag stays until the list has been empty,
    // and live_walk_start uses the longer walk in the meantime.
    live_list_overlaps_ =
        live_list_overlaps_ ||
        (at != live_.begin() && records_[*std::prev(at)].range.end() > record.range.address) ||
        (at != live_.end() && record.range.end() > start_of(*at));
    live_.insert(at, index);
    longest_live_ = std::max(longest_live_, record.range.size);
    live_bounds_ = widen(live_bounds_, record.range);
    filter_.add(record.range);
}

// kept_ counts records in the kept and the landing state. Whoever takes a record out of those two
// states lowers it and clears the bounds at zero; a caller that comes from the submitted state
// also corrects submitted_.
void Coherence::note_kept(Record& record) {
    record.state = State::kept;
    record.age = 0;
    ++kept_;
    kept_bounds_ = widen(kept_bounds_, record.range);
    filter_.add(record.range);
    // The new record is not in the sorted list yet, so kept_overlapping goes through all records
    // until rebuild_lookups runs.
    kept_list_valid_ = false;
    guard(record);
}

// Staging is made on first need and used again while it is large enough. A replacement does not
// carry the old contents over, so this has to come before the copy into it is recorded.
void Coherence::ensure_staging(Record& record) {
    if (record.staging != 0 && record.staging_size >= record.range.size)
        return;
    if (record.staging != 0)
        gpu_.destroy_buffer(record.staging);
    record.staging_size = (record.range.size + page - 1) / page * page;
    record.staging = gpu_.create_staging_buffer(record.staging_size);
}

// The result bytes of a buffer whose GPU work is done, for merging.
const std::byte* Coherence::readable_result(Record& record) {
    std::byte* mapped = gpu_.mapped(record.buffer);
    if (mapped && gpu_.cheap_to_read(record.buffer))
        return mapped;
    // Slow memory is read once, front to back, into ordinary memory, and the merge works on that.
    // The block is shared by all records, so the pointer holds until the next call.
    if (mapped) {
        read_block_.assign(mapped, mapped + record.range.size);
        return read_block_.data();
    }
    return gpu_.mapped(record.staging);
}

// Brings a result into guest memory. With a snapshot, three versions are compared: guest memory
// now, the bytes at the fill and the result, so that words the game wrote meanwhile can be told
// from those the pass wrote. Without one, the result replaces the whole range. The pages are
// opened first because this writes to them, and guest_written is called once the bytes are in
// place.
void Coherence::merge(Record& record, const std::byte* result) {
    unguard(record);
    const std::span guest(guest_bytes(record.range.address), record.range.size);
    if (settings_.merge && !record.snapshot.empty()) {
        const MergeCounts counts = merge_words(guest, record.snapshot, {result, guest.size()});
        counters_.words_guest_written += counts.guest_written;
        counters_.conflicts += counts.conflicts;
        // Without keeping, results land a batch later: a guest that wrote the range meanwhile is
        // worth a word.
        if (counts.guest_written != 0 && !keeping() && copy_back_lines_ > 0) {
            --copy_back_lines_;
            core::console_write(fmt::format(
                "nvn_vk: copy-back of {:x}+{}: the guest wrote {} words of the range while it was "
                "pending ({} of them also written by compute); merged\n",
                record.range.address, record.range.size, counts.guest_written, counts.conflicts));
        }
    } else {
        std::memcpy(guest.data(), result, guest.size());
    }
    ++counters_.landings;
    counters_.landed_bytes += guest.size();
    guest_written(record.range);
}

// The record becomes free but keeps its buffer for the next taker. The buffer may be reused from
// the latest of the three serials on: with release 0, last use 12 and landing 14, take_record
// accepts it once done_serial() reaches 14. kept_ is left to the caller, since live records come
// through here too.
void Coherence::release_record(Record& record, std::uint64_t release) {
    unguard(record);
    record.release = std::max({release, record.last_use, record.landing_serial});
    record.state = State::free;
    forget_masks(record);
    record.written = record.needs_landing = record.touched = false;
    record.landing_serial = 0;
}

// Reads the words of finished dispatches and removes their entries; the others stay for a later
// call. If the generation differs, the record has served another range since, and forget_masks has
// already cleared its count, so the target is skipped.
void Coherence::apply_masks() {
    const std::uint64_t done = gpu_.done_serial();
    std::erase_if(masks_, [&](const MaskRecord& mask) {
        if (mask.serial > done)
            return false;
        const std::uint32_t word = __atomic_load_n(mask.word, __ATOMIC_ACQUIRE);
        for (const MaskRecord::Target& target : mask.targets) {
            Record& record = records_[target.record];
            if (record.generation != target.generation)
                continue;
            --record.unknown_writes;
            // A word of 0b101 marks bits 0 and 2 as written and bit 1 as not. Kept and landing
            // records land by needs_landing, while live and submitted ones go by written, so the
            // flag depends on the state.
            if (word >> target.bit & 1)
                (record.state == State::kept || record.state == State::landing
                     ? record.needs_landing
                     : record.written) = true;
        }
        return true;
    });
}

// The record serves another range: the masks still to be read say nothing about it.
void Coherence::forget_masks(Record& record) {
    ++record.generation;
    record.unknown_writes = 0;
}

// Tries the cheap answers first, and just a real wait is counted. A serial beyond the submitted
// one belongs to the command buffer in recording, which has to be submitted or the wait would not
// end: with 7 submitted and 8 asked for, submit() is called, and the wait is for 8 or for whatever
// lower serial it returns.
void Coherence::wait_for(std::uint64_t serial) {
    if (gpu_.done_serial() >= serial)
        return;
    gpu_.collect_finished();
    if (gpu_.done_serial() >= serial)
        return;
    // A serial handed out for a command buffer that was never recorded stands for nothing.
    if (serial > gpu_.submitted_serial())
        serial = std::min(serial, gpu_.submit());
    if (gpu_.done_serial() >= serial)
        return;
    const Clock::time_point start = now_();
    gpu_.wait(serial);
    const std::chrono::nanoseconds spent = now_() - start;
    ++counters_.waits;
    counters_.wait_time += spent;
    if (in_batch_start_)
        counters_.batch_start_wait_time += spent;
}

void Coherence::kept_ready(Record& record) {
    if (gpu_.done_serial() < record.last_write) {
        log_.print(
            "DLG f%lld kept_ready WAIT CB %llx+%llx for %llu (done %llu, serial %llu) from %p\n",
            record.range.address, record.range.size, record.last_write, gpu_.done_serial(),
            gpu_.submitted_serial(), __builtin_return_address(0));
    }
    wait_for(record.last_write);
}

// ---- landing ----

void Coherence::cb_sync() {
    // Afterwards no buffer is live or submitted. Live results are in guest memory; submitted ones
    // are too, unless keeping is on, which makes them kept. Code that looked up a live record
    // before this call has to look again.
    if (live_.empty() && submitted_ == 0)
        return;
    const LandingTime time(*this);
    const bool release = !live_.empty();
    if (release)
        ++counters_.forced_in_batch;
    // The new submission comes after the earlier batch, so moving batch_serial_ on lets the one
    // wait below cover both.
    if (release)
        batch_serial_ = gpu_.submit();
    if (gpu_.done_serial() < batch_serial_) {
        log_.print("DLG f%lld cb_sync WAIT for %llu (done %llu, live %d, pending %d) from %p\n",
                   batch_serial_, gpu_.done_serial(), int(live_.size()), submitted_,
                   __builtin_return_address(0));
    }
    wait_for(batch_serial_);
    land_all(release);
}

// The copy of a buffer's results into its staging buffer, for a landing; the first copy of a
// series records the barrier before them all.
void Coherence::stage(Record& record, bool& copied) {
    // The caller shares `copied` over the whole series. Once it is true, the caller has to record
    // the barrier towards the host and see to it that the copies are submitted before anyone reads
    // staging.
    if (!copied)
        gpu_.barrier(GpuBarrier::to_transfer);
    copied = true;
    ensure_staging(record);
    gpu_.copy(record.buffer, 0, record.staging, 0, record.range.size);
    ++counters_.gpu_copy_landings;
}

// The submitted batch is done, and nothing may wait: kept buffers stay kept and those the CPU
// reads cheaply land now, while without keeping the others (video memory, or mapped memory that
// is slow to read) copy into staging and land once that copy is done (at a later poll, or when
// something reads them).
void Coherence::land_done_batch() {
    const LandingTime time(*this);
    bool copied = false;
    for (Record& record : records_) {
        if (keeping() || record.state != State::submitted ||
            (gpu_.mapped(record.buffer) && gpu_.cheap_to_read(record.buffer)) ||
            !(may_be_written(record) || record.needs_landing))
            continue;
        stage(record, copied);
        // note_kept counts the record in kept_, so it leaves submitted_ here. The landing state is
        // set afterwards because note_kept sets the kept state.
        --submitted_;
        record.needs_landing = true;
        note_kept(record);
        record.state = State::landing;
        // Zero marks the copies that wait for their serial, which is known after the common
        // submission below. It has to be filled in before anyone compares it, as zero would pass
        // for a finished landing.
        record.landing_serial = 0;
    }
    if (copied) {
        gpu_.barrier(GpuBarrier::to_host);
        const std::uint64_t serial = gpu_.submit();
        for (Record& record : records_)
            if (record.state == State::landing && record.landing_serial == 0)
                record.landing_serial = serial;
    }
    land_all(true);
}

// Lands every live buffer, and every submitted one unless they are kept: those become kept.
void Coherence::land_all(bool release) {
    // Works in phases so that any number of buffers costs one submission and one wait: copy the
    // slow ones to staging, wait for the newest serial, apply the masks, then merge and free each
    // record. `release` says that the buffers may also be bound in the command buffer being
    // recorded, so they are not reused before the next serial is done.
    const LandingTime time(*this);
    const auto landing_now = [&](const Record& record) {
        return record.state == State::live || (record.state == State::submitted && !keeping());
    };
    bool copied = false;
    std::uint64_t newest = 0;
    // Memory the CPU reads slowly (mapped but not cached, where a cached type exists: on many
    // discrete GPUs a read of the whole buffer crosses the bus) is copied to staging on the GPU.
    std::vector<bool> staged(records_.size());
    for (Record& record : records_) {
        if (!landing_now(record) || !(may_be_written(record) || record.needs_landing))
            continue;
        newest = std::max(newest, record.last_write);
        if (gpu_.mapped(record.buffer) && gpu_.cheap_to_read(record.buffer))
            continue;
        stage(record, copied);
        staged[&record - records_.data()] = true;
    }
    if (copied) {
        gpu_.barrier(GpuBarrier::to_host);
        newest = std::max(newest, gpu_.submit());
    }
    wait_for(newest);
    // After the wait the mask words can be read, and before the merges they decide which buffers
    // were written at all. One whose bits are clear is dropped, even if it was copied to staging
    // above.
    apply_masks();
    for (Record& record : records_) {
        if (record.state == State::submitted && keeping()) {
            record.needs_landing = record.needs_landing || may_be_written(record);
            note_kept(record);
        } else if (landing_now(record)) {
            // Pending copies out of this buffer go first, because releasing the record lets
            // another range overwrite the bytes they read.
            land_copies_reading(static_cast<std::uint32_t>(&record - records_.data()));
            if (record.written || record.needs_landing)
                merge(record, staged[&record - records_.data()] ? gpu_.mapped(record.staging)
                                                                : readable_result(record));
            else
                ++counters_.dropped_unwritten;
            release_record(record, release ? next_serial() : 0);
        }
    }
    live_.clear();
    live_bounds_ = {};
    submitted_ = 0;
    // Called with the lists already cleared but the mutex still held, so the callback must not
    // enter a method that takes the lock.
    if (all_landed_)
        all_landed_();
}

// One kept buffer, now.
void Coherence::land_kept(Record& record, LandingCause cause) {
    // Expects a record in the kept state and leaves it free. If there is nothing to land, or the
    // CPU reads the buffer cheaply, this needs no GPU copy. Otherwise the result goes through
    // staging, and since the copy's serial is still in recording, wait_for submits it.
    const LandingTime time(*this);
    const std::uint32_t index = static_cast<std::uint32_t>(&record - records_.data());
    ++counters_.landings_by_cause[static_cast<int>(cause)];
    if (!record.needs_landing ||
        (gpu_.mapped(record.buffer) && gpu_.cheap_to_read(record.buffer))) {
        log_.print("DLG f%lld kept_land cause %d CB %llx+%llx stale %d\n", int(cause),
                   record.range.address, record.range.size, int(record.needs_landing));
        land_copies_reading(index);
        kept_ready(record);
        if (record.needs_landing)
            merge(record, readable_result(record));
        else
            ++counters_.dropped_unwritten;
        release_record(record, 0);
        if (--kept_ == 0)
            kept_bounds_ = {};
        return;
    }
    log_.print("DLG f%lld kept_land (gpu copy) cause %d CB %llx+%llx stale %d\n", int(cause),
               record.range.address, record.range.size, int(record.needs_landing));
    ensure_staging(record);
    gpu_.barrier(GpuBarrier::to_transfer);
    gpu_.copy(record.buffer, 0, record.staging, 0, record.range.size);
    gpu_.barrier(GpuBarrier::to_host);
    record.state = State::landing;
    record.landing_serial = next_serial();
    ++counters_.gpu_copy_landings;
    wait_for(record.landing_serial);
    finish_landing(record);
}

// For a record whose copy into staging was recorded earlier: waits for that copy and merges it.
// land_kept would record a second one.
void Coherence::land_force(Record& record, LandingCause cause) {
    const LandingTime time(*this);
    log_.print("DLG f%lld land_force cause %d CB %llx+%llx%s\n", int(cause), record.range.address,
               record.range.size, gpu_.done_serial() < record.landing_serial ? " WAIT" : "");
    ++counters_.landings_by_cause[static_cast<int>(cause)];
    wait_for(record.landing_serial);
    finish_landing(record);
}

// A landing whose copy into staging is done.
void Coherence::finish_landing(Record& record) {
    // The caller has made sure that landing_serial is done, as the staging bytes are read at once.
    // Copies out of the buffer land first, for the release lets it go.
    const LandingTime time(*this);
    land_copies_reading(static_cast<std::uint32_t>(&record - records_.data()));
    merge(record, gpu_.mapped(record.staging));
    release_record(record, 0);
    if (--kept_ == 0)
        kept_bounds_ = {};
}

void Coherence::land_kept_range(GuestRange range, LandingCause cause, std::uint32_t except) {
    if (kept_ == 0 || !may_be_kept(range))
        return;
    land_records(kept_overlapping(range, except), cause);
}

void Coherence::land_all_kept(LandingCause cause) {
    if (kept_ == 0)
        return;
    // A range from zero with the largest size, so that it overlaps the range of every kept record.
    land_records(kept_overlapping({0, ~std::uint64_t{0}}, no_record), cause);
}

// Direct landings at once; the others through copies batched into one submission and one wait.
void Coherence::land_records(const std::vector<std::uint32_t>& indices, LandingCause cause) {
    // Sorts the records into three groups: those that can land directly do so in the loop, those
    // already landing are finished last, and the rest are copied to staging behind a common pair
    // of barriers. Copies are recorded for the whole group before the first wait for one, so they
    // can run together.
    const LandingTime time(*this);
    std::vector<std::uint32_t> copied, earlier;
    for (const std::uint32_t index : indices) {
        Record& record = records_[index];
        if (record.state == State::landing) {
            earlier.push_back(index);
        } else if (record.state == State::kept) {
            if (!record.needs_landing ||
                (gpu_.mapped(record.buffer) && gpu_.cheap_to_read(record.buffer))) {
                land_kept(record, cause);
                continue;
            }
            if (copied.empty())
                gpu_.barrier(GpuBarrier::to_transfer);
            ensure_staging(record);
            gpu_.copy(record.buffer, 0, record.staging, 0, record.range.size);
            record.state = State::landing;
            record.landing_serial = next_serial();
            ++counters_.gpu_copy_landings;
            copied.push_back(index);
        }
    }
    if (!copied.empty())
        gpu_.barrier(GpuBarrier::to_host);
    // The first wait submits the copies. Those recorded with the same serial then find it done and
    // merge without waiting again. The state is asked once more, so that a record which has left
    // the landing state is not merged twice.
    for (const std::uint32_t index : copied) {
        Record& record = records_[index];
        if (record.state != State::landing)
            continue;
        ++counters_.landings_by_cause[static_cast<int>(cause)];
        wait_for(record.landing_serial);
        finish_landing(record);
    }
    for (const std::uint32_t index : earlier)
        if (records_[index].state == State::landing)
            land_force(records_[index], cause);
}

// Kept buffers that a command overwrites whole are dropped, not landed.
void Coherence::discard(GuestRange range) {
    for (const std::uint32_t index : kept_overlapping(range, no_record)) {
        Record& record = records_[index];
        if (!range.holds(record.range))
            continue;
        // The copies write to other places, which the command does not overwrite, so those that
        // still need the buffer's bytes land before it goes. A side copy already submitted has its
        // bytes and can stay pending.
        land_copies_needing(index);
        release_record(record, 0);
        ++counters_.discarded;
        if (--kept_ == 0)
            kept_bounds_ = {};
    }
}

// For a kept buffer with nothing new in it: guest memory needs no merge, but copies that read the
// buffer still have to land.
void Coherence::drop(Record& record) {
    land_copies_reading(static_cast<std::uint32_t>(&record - records_.data()));
    release_record(record, 0);
    ++counters_.dropped_unwritten;
    if (--kept_ == 0)
        kept_bounds_ = {};
}

// Kept buffers unused for the age setting's batches land, or go when they hold nothing new.
void Coherence::age_kept() {
    bool copied = false;
    for (Record& record : records_) {
        if (record.state != State::kept)
            continue;
        if (record.touched) {
            record.touched = false;
            record.age = 0;
            continue;
        }
        // Compared before it is raised: with an age setting of 2, an untouched buffer passes with
        // ages 0 and 1 and lands or goes at the third count. Being touched starts the count again.
        if (record.age++ < settings_.age)
            continue;
        if (!record.needs_landing) {
            drop(record);
        } else if (!settings_.async_landing) {
            land_kept(record, LandingCause::aging);
        } else {
            // The copy is recorded but neither submitted nor waited for here. A later begin_batch,
            // poll or settle finishes the landing once its serial is done, unless something needs
            // the range before that.
            if (!copied)
                gpu_.barrier(GpuBarrier::to_transfer);
            copied = true;
            ensure_staging(record);
            gpu_.copy(record.buffer, 0, record.staging, 0, record.range.size);
            record.state = State::landing;
            record.landing_serial = next_serial();
            ++counters_.landings_by_cause[static_cast<int>(LandingCause::aging)];
            ++counters_.gpu_copy_landings;
        }
    }
    if (copied)
        gpu_.barrier(GpuBarrier::to_host);
}

void Coherence::rebuild_lookups() {
    // Between rebuilds the filter and the bounds only take ranges in, so those of landed records
    // linger and cause needless searches. Starting from nothing drops them. Submitted buffers are
    // left out, as submitted_overlaps has its own search.
    filter_.clear();
    kept_list_.clear();
    longest_kept_ = 0;
    kept_bounds_ = {};
    for (const std::uint32_t index : live_)
        if (records_[index].state == State::live)
            filter_.add(records_[index].range);
    for (std::uint32_t index = 0; index < records_.size(); ++index) {
        const Record& record = records_[index];
        if (record.state != State::kept && record.state != State::landing)
            continue;
        filter_.add(record.range);
        kept_list_.push_back({index, record.range.address, record.range.end()});
        longest_kept_ = std::max(longest_kept_, record.range.size);
        kept_bounds_ = widen(kept_bounds_, record.range);
    }
    // After sorting, comparing neighbours is enough: if an entry reaches into any later one, it
    // also reaches into the next, which starts no later. So 0x1000..0x3000 followed by a start at
    // 0x2000 sets the flag.
    std::ranges::sort(kept_list_, {}, &KeptEntry::start);
    kept_list_overlaps_ = false;
    for (std::size_t i = 1; i < kept_list_.size(); ++i)
        kept_list_overlaps_ = kept_list_overlaps_ || kept_list_[i].start < kept_list_[i - 1].end;
    kept_list_valid_ = true;
}

// ---- the page filter's self-check ----

void Coherence::check_filter_denial(GuestRange range, Ask ask, const char* name) const {
    // Runs just in the checked mode. The filter may say yes needlessly but must not deny a range
    // that a live or kept buffer overlaps, so a denial is held against all records. Each failure
    // counts, while the exchanged flags let each kind of message print once.
    if (settings_.page_filter != 2)
        return;
    for (const Record& record : records_) {
        const bool live = record.state == State::live;
        const bool kept = record.state == State::kept || record.state == State::landing;
        if ((!live && !kept) || !record.range.overlaps(range))
            continue;
        ++filter_check_.failures;
        if (ask == Ask::search) {
            if (!std::exchange(filter_check_.denied, true))
                std::printf(
                    "nvn_vk_cbpf: FAILED: %s: range %llx +%llx is in a buffer the filter "
                    "denies\n",
                    name, static_cast<unsigned long long>(range.address),
                    static_cast<unsigned long long>(range.size));
            return;
        }
        bool& printed = live ? filter_check_.live : filter_check_.kept;
        if (!std::exchange(printed, true)) {
            std::printf("nvn_vk_cbpf: FAILED: range %llx +%llx is in %s buffer %llx +%llx\n",
                        static_cast<unsigned long long>(range.address),
                        static_cast<unsigned long long>(range.size), live ? "live" : "kept",
                        static_cast<unsigned long long>(record.range.address),
                        static_cast<unsigned long long>(record.range.size));
        }
        return;
    }
}

void Coherence::check_sorted_walk(GuestRange range, std::uint32_t except,
                                  const std::vector<std::uint32_t>& found, const char* name) const {
    // The sorted walk is compared with a search of all records; one that overlaps the range but is
    // absent from `found` means that the order, the longest length or the overlap flag was wrong.
    if (settings_.page_filter != 2)
        return;
    for (std::uint32_t index = 0; index < records_.size(); ++index) {
        const Record& record = records_[index];
        if (index == except || (record.state != State::kept && record.state != State::landing) ||
            !record.range.overlaps(range) || std::ranges::find(found, index) != found.end())
            continue;
        ++filter_check_.failures;
        if (!std::exchange(filter_check_.walk, true)) {
            std::printf(
                "nvn_vk_cbpf: FAILED: %s: range %llx +%llx is in a kept buffer the sorted walk "
                "missed\n",
                name, static_cast<unsigned long long>(range.address),
                static_cast<unsigned long long>(range.size));
        }
        return;
    }
}

// Repeats a live lookup over the whole list. For `inside`, both answers are a record index, or -1
// for none, and for overlap they are 0 or 1. live_ is in address order, so the first holder found
// here should be the one the walk found. More than one holder breaks the rule that live buffers do
// not overlap.
void Coherence::check_live_walk(GuestRange range, bool inside, int walked) const {
    const char* name = inside ? "cb_inside" : "cb_overlap";
    int whole = inside ? -1 : 0, holding = 0;
    for (const std::uint32_t index : live_) {
        const Record& record = records_[index];
        if (record.state != State::live)
            continue;
        if (inside && record.range.holds(range)) {
            whole = whole < 0 ? int(index) : whole;
            ++holding;
        } else if (!inside && record.range.overlaps(range)) {
            whole = 1;
        }
    }
    const auto [begin, size] = std::pair(static_cast<unsigned long long>(range.address),
                                         static_cast<unsigned long long>(range.size));
    if (walked != whole) {
        ++filter_check_.failures;
        if (!std::exchange(filter_check_.live_walk, true))
            std::printf(
                "nvn_vk_cbpf: FAILED: %s: range %llx +%llx: the sorted walk says %d, the whole "
                "list %d\n",
                name, begin, size, walked, whole);
    }
    if (holding > 1) {
        ++filter_check_.failures;
        if (!std::exchange(filter_check_.twice, true))
            std::printf("nvn_vk_cbpf: FAILED: cb_inside: range %llx +%llx is in two live buffers\n",
                        begin, size);
    }
}

// ---- pending copies ----

// Lands the pending copies, oldest first, up to `last`; without `wait` it stops at the first whose
// source is not ready.
void Coherence::land_copies(int last, bool wait) {
    // Copies land from the front, so asking for index 2 lands 0, 1 and 2, and -1, from an empty
    // list, lands none. The order matters where two copies write the same bytes. The flag turns
    // away a call that arrives while copies are landing, as it would remove entries this loop
    // still refers to.
    if (landing_copies_)
        return;
    landing_copies_ = true;
    std::optional<LandingTime> time;  // from the first copy that lands, with its wait
    while (!copies_.empty() && last >= 0) {
        PendingCopy& copy = copies_.front();
        const bool ready = gpu_.done_serial() >= copy.landable();
        if (!ready && !wait)
            break;
        if (!time)
            time.emplace(*this);
        if (!ready)
            wait_for(copy.landable());
        // The snapshot taken when the copy was queued is passed along, so that bytes the game has
        // written to the destination since can be recognised.
        merge_bytes({guest_bytes(copy.destination.address), copy.destination.size}, copy.snapshot,
                    {copy_source(copy), copy.destination.size});
        guest_written(copy.destination);
        free_side_slot(copy);
        copies_.erase(copies_.begin());
        --last;
    }
    landing_copies_ = false;
    note_copy_serials();
}

// Searches from the newest back, so that one call with that index also lands the older copies
// before it, including those out of other records, and the order is kept.
void Coherence::land_copies_reading(std::uint32_t record) {
    for (int i = static_cast<int>(copies_.size()) - 1; i >= 0; --i)
        if (copies_[i].record == record) {
            land_copies(i, true);
            return;
        }
}

// Up to the newest copy out of the record that still needs its bytes where they are: one read in
// place, or one whose side copy is not submitted yet.
void Coherence::land_copies_needing(std::uint32_t record) {
    const std::uint64_t submitted = gpu_.submitted_serial();
    for (int i = static_cast<int>(copies_.size()) - 1; i >= 0; --i)
        if (copies_[i].record == record &&
            (copies_[i].side_slot < 0 || copies_[i].side_serial > submitted)) {
            land_copies(i, true);
            return;
        }
}

// A kept buffer that a pass takes again: pending copies out of it must not see what the pass
// writes. Those read in place get side slots, copied ahead of the pass, where there are enough;
// else they land. Side copies not yet done get an execution barrier before the pass's writes.
void Coherence::set_copies_aside(std::uint32_t index) {
    if (copies_.empty())
        return;
    // Copies that are ready land now, which leaves fewer to find slots for.
    land_copies(static_cast<int>(copies_.size()) - 1, false);
    Record& record = records_[index];
    const auto in_place = [&](const PendingCopy& copy) {
        return copy.record == index && copy.side_slot < 0;
    };
    const auto count = std::ranges::count_if(copies_, in_place);
    if (count > 0) {
        // These are the conditions copy_to_side checks, tested for all copies beforehand so that
        // none fails halfway. ~side_slots_used_ has a set bit for each free slot: with 0b111 in
        // use, 29 are free.
        if (settings_.side_copies && record.last_write <= gpu_.submitted_serial() &&
            std::popcount(~side_slots_used_) >= count) {
            for (PendingCopy& copy : copies_)
                if (in_place(copy))
                    copy_to_side(record, copy);
            gpu_.barrier(GpuBarrier::copies_ahead);
            note_copy_serials();
        } else {
            land_copies_needing(index);
        }
    }
    const std::uint64_t done = gpu_.done_serial();
    if (std::ranges::any_of(copies_, [&](const PendingCopy& copy) {
            return copy.record == index && copy.side_slot >= 0 && copy.side_serial > done;
        }))
        gpu_.barrier(GpuBarrier::landing_read);
}

// From the newest overlapping copy back to the oldest pending one, so that what guest memory ends
// up with does not depend on which range was asked for.
void Coherence::land_copies_overlapping(GuestRange range) {
    for (int i = static_cast<int>(copies_.size()) - 1; i >= 0; --i)
        if (copies_[i].destination.overlaps(range)) {
            land_copies(i, true);
            return;
        }
}

bool Coherence::copies_patchable(GuestRange range) const {
    const std::uint64_t submitted = gpu_.submitted_serial();
    for (const PendingCopy& copy : copies_) {
        if (!copy.destination.overlaps(range))
            continue;
        // A side copy not yet submitted is on the upload command buffer already, before the patch.
        if (copy.side_slot < 0 && copy.ready > submitted)
            return false;
        // Where the game wrote since the copy was asked for, landing keeps the game's bytes.
        const std::uint64_t start = std::max(range.address, copy.destination.address);
        const std::uint64_t end = std::min(range.end(), copy.destination.end());
        if (std::memcmp(guest_bytes(start),
                        copy.snapshot.data() + (start - copy.destination.address),
                        end - start) != 0)
            return false;
    }
    return true;
}

// Oldest first, as they would land: a later copy into the same bytes wins.
void Coherence::patch_copies(GuestRange range, std::vector<RingPatch>& patches) {
    // Asked again, because landings and submissions in gpu_read since its first question may have
    // changed the answer. Landing the copies is the way out, and the patch list then stays as it
    // is.
    if (!copies_patchable(range))
        return land_copies_overlapping(range);
    for (const PendingCopy& copy : copies_) {
        if (!copy.destination.overlaps(range))
            continue;
        const std::uint64_t start = std::max(range.address, copy.destination.address);
        const std::uint64_t end = std::min(range.end(), copy.destination.end());
        // With a copy to 0x2000+0x100 and a read of 0x2040+0x40, the shared part is
        // 0x2040..0x2080, so `into` is 0x40, the patch goes to offset 0 of the range, and its size
        // is 0x40. Out of side slot 3 it reads from 3 * 4096 + 64 = 12352.
        const std::uint64_t into = start - copy.destination.address;
        if (copy.side_slot >= 0) {
            patches.push_back({side_, std::uint64_t(copy.side_slot) * side_slot_bytes + into,
                               start - range.address, end - start});
        } else {
            // The buffer serves no other range before the patch has read it.
            Record& record = records_[copy.record];
            record.last_use = std::max(record.last_use, next_serial());
            record.touched = true;
            patches.push_back(
                {record.buffer, copy.source_offset + into, start - range.address, end - start});
        }
        ++counters_.ring_patches;
    }
}

// Before the CPU overwrites a range: the copies it covers whole are of no use any more.
void Coherence::drop_covered_copies(GuestRange range) {
    const auto dropped = std::erase_if(copies_, [&](PendingCopy& copy) {
        if (!range.holds(copy.destination))
            return false;
        free_side_slot(copy);
        return true;
    });
    counters_.pending_dropped += dropped;
    note_copy_serials();
    // What still overlaps is covered just in part, and its bytes outside the range are needed, so
    // it lands before the CPU writes.
    land_copies_overlapping(range);
}

// Keeps the lowest landable serial where sync_poll can read it without the lock, with zero for an
// empty list. It has to run after each change to copies_ or to a side serial, or a sync could be
// confirmed before its copy has landed.
void Coherence::note_copy_serials() {
    std::uint64_t lowest = 0;
    for (const PendingCopy& copy : copies_)
        lowest = lowest == 0 ? copy.landable() : std::min(lowest, copy.landable());
    lowest_copy_serial_.store(lowest, std::memory_order_release);
}

// The copy runs ahead of the command buffer being recorded, so the buffer's writes must be in a
// submitted one.
bool Coherence::copy_to_side(Record& record, PendingCopy& copy) {
    if (!settings_.side_copies || side_slots_used_ == ~0u ||
        record.last_write > gpu_.submitted_serial())
        return false;
    if (side_ == 0)
        side_ = gpu_.create_staging_buffer(most_copies * side_slot_bytes);
    // Counting the ones from the low end gives the lowest free slot: with 0b1011 in use it is 2,
    // at offset 8192, and the mask becomes 0b1111. A full mask was refused above, so the result is
    // at most 31.
    const int slot = std::countr_one(side_slots_used_);
    side_slots_used_ |= 1u << slot;
    copy.side_slot = slot;
    gpu_.copy_ahead(record.buffer, copy.source_offset, side_, std::uint64_t(slot) * side_slot_bytes,
                    copy.destination.size);
    copy.side_serial = next_serial();
    // The buffer serves no other range before the copy has read it.
    record.last_use = std::max(record.last_use, copy.side_serial);
    ++counters_.side_copies;
    return true;
}

// Where the CPU finds the bytes once the copy is landable. A copy without a slot reads the
// record's own buffer, and gpu_copy queues such a copy just when that buffer has a mapping that is
// cheap to read.
const std::byte* Coherence::copy_source(const PendingCopy& copy) {
    if (copy.side_slot >= 0)
        return gpu_.mapped(side_) + std::uint64_t(copy.side_slot) * side_slot_bytes;
    return gpu_.mapped(records_[copy.record].buffer) + copy.source_offset;
}

void Coherence::free_side_slot(PendingCopy& copy) {
    // The slot number is reset too, so that a second call for the same copy frees nothing that
    // belongs to another.
    if (copy.side_slot >= 0)
        side_slots_used_ &= ~(1u << copy.side_slot);
    copy.side_slot = -1;
}

void Coherence::publish() {
    // Has to run before the lock is let go after a change to the lists or counts, since sync_poll
    // decides by these flags alone. The release stores pair with its acquire loads. Submitted
    // buffers are not part of busy_; they have the second flag, which refuses an answer whatever
    // the sync_job setting is.
    busy_.store(!live_.empty() || kept_ > 0 || !copies_.empty(), std::memory_order_release);
    // Without keeping, results on their way to guest memory are not there yet for a game thread.
    batch_submitted_.store(submitted_ > 0 || (!keeping() && kept_ > 0), std::memory_order_release);
}

// ---- guard pages ----

void Coherence::guard(Record& record) {
    if (settings_.keep != KeepMode::guarded)
        return;
    // Just pages that lie whole inside the range are closed, because the partial ones at its ends
    // also hold other data of the game. With 4096-byte pages, 0x1800+0x2000 closes 0x2000..0x3000,
    // and a range without a whole page gets no guard.
    const std::uintptr_t start = (record.range.address + page - 1) / page * page;
    const std::uintptr_t end = record.range.end() / page * page;
    if (start >= end)
        return;
    const std::uint64_t offset = start - record.range.address;
    // Compared before the pages are closed, as reading them afterwards would fault. guest_changed
    // uses this answer for as long as the guard stands.
    record.guard_saw_change =
        !record.snapshot.empty() &&
        std::memcmp(guest_bytes(start), record.snapshot.data() + offset, end - start) != 0;
    if (!platform::protect(start, end - start, platform::Access::none)) {
        ++counters_.unguardable;
        return;
    }
    record.guard = {start, end};
    // The bounds let trap() turn away unrelated faults before it takes the lock. They only grow
    // and are not narrowed when a page is opened, so an address inside them still has to be looked
    // up in the records.
    if (guarded_high_.load(std::memory_order_relaxed) == 0) {
        guarded_low_.store(start, std::memory_order_release);
        guarded_high_.store(end, std::memory_order_release);
    } else {
        guarded_low_.store(std::min(guarded_low_.load(std::memory_order_relaxed), start),
                           std::memory_order_release);
        guarded_high_.store(std::max(guarded_high_.load(std::memory_order_relaxed), end),
                            std::memory_order_release);
    }
}

// Does nothing for a record without a guard, so callers need not ask first. If access cannot be
// restored, the game would fault on its own memory for good, hence fatal().
void Coherence::unguard(Record& record) {
    if (record.guard.end == 0)
        return;
    if (!platform::protect(record.guard.start, record.guard.end - record.guard.start,
                           platform::Access::read_write))
        fatal("the access of a kept compute range could not be given back");
    record.guard = {};
}

// The text is empty when nothing was trapped and each range could be protected, so a caller can
// tell that there is nothing to report.
std::string guard_report(const CoherenceCounters& c) {
    if (c.trapped_reads + c.trapped_writes + c.unguardable == 0)
        return {};
    return fmt::format(
        "nvn_vk_cbguard: {} reads and {} writes of kept compute ranges trapped, {} ranges that "
        "could not be protected\n",
        c.trapped_reads, c.trapped_writes, c.unguardable);
}

// False passes the fault on. That happens for faults that are not about access, when no object
// guards pages, and when trap() finds the fault is not one of its own.
bool Coherence::handle_fault(const platform::Fault& fault) {
    Coherence* coherence = guarded_instance.load(std::memory_order_acquire);
    return fault.kind == platform::Fault::Kind::access && coherence && coherence->trap(fault);
}

// On the faulting thread. The owner of the lock never touches a guarded page, so a fault of its
// own is a fault of the renderer and is left to the next handler.
bool Coherence::trap(const platform::Fault& fault) {
    // These checks must come before the lock is taken: a fault of the thread that holds it would
    // otherwise wait for itself.
    const std::uintptr_t address = fault.address;
    if (address < guarded_low_.load(std::memory_order_acquire) ||
        address >= guarded_high_.load(std::memory_order_acquire) ||
        owner_.load(std::memory_order_relaxed) == std::this_thread::get_id())
        return false;
    // The place of this thread's last fault that found no guard.
    constinit thread_local std::uintptr_t retried = 0;
    Held held(*this);
    for (Record& record : records_) {
        if (record.guard.end == 0 || address < record.guard.start || address >= record.guard.end)
            continue;
        retried = 0;
        // Copied for the message below, because unguard() clears the record's guard. The whole
        // guard is opened at once, so one access ends the trapping of this buffer until it is
        // guarded again.
        const Guard guard = record.guard;
        unguard(record);
        std::uint64_t& count = fault.writing ? counters_.trapped_writes : counters_.trapped_reads;
        ++count;
        if (counters_.trapped_reads + counters_.trapped_writes <= logged_traps) {
            // Put together on the stack and sent with write(), not through stdio: the thread may
            // have faulted inside a stdio call, holding a lock that printing would wait for.
            char line[256];
            const bool render_thread =
                render_thread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
            const int length = std::snprintf(
                line, sizeof line,
                "nvn_vk_cbguard: %s of %llx (kept compute range pages %llx..%llx) by thread "
                "%lu%s, host code %p\n",
                fault.writing ? "WRITE" : "READ", static_cast<unsigned long long>(address),
                static_cast<unsigned long long>(guard.start),
                static_cast<unsigned long long>(guard.end),
                static_cast<unsigned long>(platform::current_thread_id()),
                render_thread ? " (the render thread)" : "",
                reinterpret_cast<void*>(fault.instruction));
            if (length > 0)
                (void)!write(STDOUT_FILENO, line, static_cast<std::size_t>(length));
        }
        return true;
    }
    // Another thread may have opened the page just now, and the access goes through when it is
    // tried again. When it faults again at the same place, the page is some other guard's.
    if (std::exchange(retried, address) == address) {
        retried = 0;
        return false;
    }
    // True has the access tried again, which makes sense just if the page can be read by now;
    // otherwise the fault goes to the next handler.
    return platform::is_readable(address, 1);
}

}  // namespace ks::gfx::vk
