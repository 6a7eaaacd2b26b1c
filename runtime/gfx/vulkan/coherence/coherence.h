// Guest memory that compute writes on the GPU. A dispatch runs against buffers of the renderer's
// own (compute buffers), filled from guest memory when bound; their results land back in guest
// memory only when someone may look: a CPU read, a GPU read through another path, the finish, or
// after a few batches unused. Landing merges with a snapshot taken at bind time, so the game's
// writes made meanwhile survive. This object alone owns the compute buffers, the copies that the
// GPU still has to make into guest memory, the guard pages of the test mode and the page filter.
//
// The contract, for the replay (render thread):
// - `gpu_write` before a dispatch binds the ranges that it may write: bind what it returns. The
//   dispatch is recorded before the next call into this object.
// - `gpu_read` before a draw or dispatch reads a range: bind what it returns, or, when it
//   returns nothing, read guest memory now (copy it into the stream ring).
// - `cpu_read` before the renderer reads guest memory on the CPU (copy sources, indirect counts,
//   texel reads); `cpu_write` before it writes guest memory (copy destinations, clears, uniform
//   updates). Guest memory of the range is current on return, and stays so until the next call.
// - `gpu_copy` for a guest copy of a few bytes out of compute results the GPU is still making:
//   true when it will land later, and the caller copies nothing.
// - `begin_batch` and `end_batch` around the replay of each batch; `poll` before every
//   render-thread job; `finish` for the queue's finish; `restart` after the stream ring waited
//   for everything. `poll` never waits: without keeping, the results of a finished batch that
//   must be copied out of video memory land at a later poll, and `settle` after a wait for the GPU
//   lands them at once.
// Game threads only ask `sync_poll`. Guard-page faults of any thread take the same lock.
//
// Lock: one mutex guards all of the state. No call into the GPU side, or the hooks,
// may call back. The render thread touches no guarded page while holding it: a range is
// unguarded before its bytes are read or written.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "gfx/vulkan/coherence/coherence_gpu.h"
#include "gfx/vulkan/coherence/page_filter.h"
#include "gfx/vulkan/coherence/settings.h"
#include "platform/faults.h"

namespace ks::gfx::vk {

struct Binding {
    GpuBuffer buffer = 0;
    std::uint64_t offset = 0;
    // Bytes from `offset` to the range's start, which the shader adds to each access: where the
    // range lies at an offset the device cannot bind, it is bound at the aligned one below.
    std::uint64_t shift = 0;
    bool operator==(const Binding&) const = default;
};

// Where a dispatch's shader marks what it stored: it sets bit `bits[i]` of `*word` (zero before it
// runs) when it stores into the i-th range it binds for writing. The word stays readable until the
// next `restart`.
struct WrittenMask {
    const std::uint32_t* word = nullptr;
    std::span<const std::uint32_t> bits;
};

// The refusal of a command that `gpu_write` could not bind whole.
inline constexpr const char* unbindable_overlap =
    "storage ranges of one command that overlap at an offset that is not a multiple of 4 bytes";
// What a shader can add to a range's binding: a byte of words.
inline constexpr std::uint64_t most_binding_shift = 255 * 4;

// A copy for the GPU to make into the stream ring's copy of a range read: the bytes that a
// pending copy will land there, at `offset` from the range's start.
struct RingPatch {
    GpuBuffer source = 0;
    std::uint64_t source_offset = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool operator==(const RingPatch&) const = default;
};

// Why a kept buffer landed.
enum class LandingCause {
    aging = 0,         // "unused for two batches"
    read = 1,          // "read of an overlapping range"
    other_extent = 2,  // "other extent"
    command = 3,       // "guest-memory command"
    guest_wrote = 4,   // "the game wrote into the range"
};
constexpr int landing_causes = 5;

struct CoherenceCounters {
    std::uint64_t fills = 0, fill_bytes = 0;
    std::uint64_t taken_from_kept = 0;
    std::uint64_t landings = 0, landed_bytes = 0;
    std::uint64_t landings_by_cause[landing_causes] = {};
    std::uint64_t gpu_copy_landings = 0;  // landings through a copy to staging
    std::uint64_t dropped_unwritten = 0;
    std::uint64_t discarded = 0;
    std::uint64_t evicted = 0;
    std::uint64_t words_guest_written = 0, conflicts = 0;
    std::uint64_t waits = 0;
    std::uint64_t pending_copies = 0, pending_dropped = 0;
    std::uint64_t side_copies = 0;   // pending copies that the GPU made into the side buffer
    std::uint64_t ring_patches = 0;  // pending copies made into ring copies instead of landing
    std::uint64_t unbindable_overlaps = 0;  // write ranges refused for their offset in a union
    std::uint64_t shifted_bindings = 0;     // write ranges bound below their offset in a union
    std::uint64_t read_from_kept = 0;
    std::uint64_t staged_reads = 0;  // CPU reads of video memory through a staging copy
    std::uint64_t trapped_reads = 0, trapped_writes = 0, unguardable = 0;
    std::uint64_t sync_answers = 0, busy_sync_answers = 0;
    std::uint64_t unwatched_takes = 0;  // tests of kept buffers whose range no write watch answers
    std::uint64_t filter_failures = 0;  // KS_VK_CBPF=2: answers the full search contradicted
    std::uint64_t buffers_made = 0;     // compute buffers created
    // Reads that a buffer of the batch being recorded served: mostly draws' vertex buffers.
    std::uint64_t live_reads = 0;
    std::uint64_t forced_in_batch = 0;  // landings of live buffers, inside their batch
    // The time of the waits for the GPU before a landing, and of those at a batch's start.
    std::chrono::nanoseconds wait_time{}, batch_start_wait_time{};
    // The time of each landing, its waits included: all of them, and the longest.
    std::chrono::nanoseconds landing_time{}, longest_landing{};
};

// The exit line of the guarded test mode: accesses trapped, ranges left unguarded. Empty when
// nothing was guarded.
std::string guard_report(const CoherenceCounters& counters);

class Coherence {
public:
    Coherence(CoherenceGpu& gpu, CoherenceSettings settings);
    ~Coherence();  // gives guarded pages their access back

    Coherence(const Coherence&) = delete;
    Coherence& operator=(const Coherence&) = delete;

    // Told of every guest range that landing wrote (the draw path's caches of guest memory).
    // Called with the lock held.
    void on_guest_written(std::function<void(GuestRange)> hook) {
        guest_written_ = std::move(hook);
    }
    // Told each time every live and submitted buffer has landed or been kept: what the batches
    // before wrote is in guest memory or on its way. Called with the lock held.
    void on_all_landed(std::function<void()> hook) { all_landed_ = std::move(hook); }
    // The write watch: the epoch of the last write into a range that a scan of it finds (0 where
    // nothing watches it). With it, whether the game wrote under a kept buffer is asked of the
    // watch for the buffer's whole pages, and only the partial pages at its ends are compared with
    // the snapshot. Called with the lock held, on the render thread.
    void write_epochs(std::function<std::uint64_t(GuestRange)> epoch) {
        write_epoch_ = std::move(epoch);
    }
    // What the landing times are measured with; tests give a clock of their own.
    using Clock = std::chrono::steady_clock;
    void clock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
    // The frame being built, for the draw log's frames.
    void frame_source(std::function<std::int64_t()> frame) { log_.frame_source(std::move(frame)); }

    // One call a dispatch, for all the ranges it may write, after its `gpu_read`s: a read may land
    // what an earlier write binding returned, and the dispatch's results would be lost. The
    // dispatch records after itself a barrier that makes its writes visible to later commands.
    // A range inside a live buffer is bound there only at an offset that is a multiple of
    // `alignment` (the device's storage-buffer offset alignment); else that buffer lands first.
    // Ranges that overlap share one buffer, each bound at its own offset where that is a multiple
    // of `alignment`, else at the multiple below it with the rest as the binding's shift, which
    // the shader must add. Where the shift is not whole words, or more than a shader can add,
    // the range's binding has no buffer (0), and the caller leaves the command out.
    // With a written mask, a buffer counts as written only once a finished dispatch's word says
    // so, and one that no dispatch wrote lands without copying anything back.
    std::vector<Binding> gpu_write(std::span<const GuestRange> ranges, std::uint64_t alignment = 1,
                                   WrittenMask mask = {});
    Binding gpu_write(GuestRange range, std::uint64_t alignment = 1) {
        return gpu_write(std::span(&range, 1), alignment).front();
    }
    // With `patches`, a read that binds no compute buffer leaves the pending copies into the
    // range pending where the GPU can make them into the caller's copy of guest memory: the
    // caller copies the range as guest memory holds it now, then makes each copy named there,
    // in order, after earlier submissions and ahead of the command buffer being recorded (on the
    // upload command buffer), before the next call into this object. Without, they land first.
    std::optional<Binding> gpu_read(GuestRange range, std::uint64_t alignment,
                                    std::vector<RingPatch>* patches = nullptr);
    // Whether a vertex or index range touches results of the GPU: a pending copy into it, or a
    // live, submitted or kept buffer over it. Such a range is not kept in a vertex buffer of its
    // own, which would hold guest memory from before they land.
    bool vrc_cb_touch(GuestRange range);
    void cpu_read(GuestRange range);
    // For a CPU read that needs only the bytes: where a live buffer, or a kept one the game has
    // not written under, holds the range whole, its bytes there (after the GPU's writes to it),
    // valid until the second call after this; else null, after `cpu_read`, and the caller reads
    // guest memory.
    const std::byte* cpu_source(GuestRange range);
    void cpu_write(GuestRange range);
    bool gpu_copy(std::uint64_t source, std::uint64_t destination, std::uint64_t size);

    void begin_batch();
    void end_batch();
    void poll();
    void settle();
    void finish();
    void restart();
    // Lands every compute buffer that is live or submitted: before the texel read, say.
    void sync();
    // Lands the pending copies whose source is ready, without waiting.
    void land_ready_copies();
    // Whether this thread holds the lock: a wait for all GPU work inside the object's own calls
    // leaves the landing to them.
    bool held_here() const {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // For a game thread: whether the sync with this serial (a submission serial + 1) may be
    // answered as signalled without the render thread. False leaves it to the render thread.
    bool sync_poll(std::uint64_t sync_serial);

    // For the draw log: the live buffer that holds a range whole, whether a range overlaps a live
    // buffer, and the first four words a binding of 16 bytes or more reads (from a mapped live
    // buffer, else guest memory; none where guarded pages would trap).
    std::optional<GuestRange> live_buffer_holding(GuestRange range);

    // An indirect draw's count that the GPU has finished writing, read from the mapping of the
    // live buffer that holds it where reading there is cheap. Valid only where every submission
    // that writes compute buffers makes its writes visible to the host.
    struct FinishedCount {
        std::optional<std::uint32_t> value;  // none: the GPU is still to write it, or no mapping
        bool in_recording = false;           // the command buffer being recorded writes it
    };
    FinishedCount finished_count(GuestRange range);
    // Whether the live buffer that `gpu_read` bound `range` to still holds it there: nothing has
    // landed it since.
    bool still_bound(GuestRange range, Binding binding);
    bool overlaps_live(GuestRange range) const;
    std::optional<std::array<std::uint32_t, 4>> first_words(GuestRange range);

    CoherenceCounters counters() const;
    // How many buffers are in each state: live, submitted, kept (with landing), pending copies.
    struct Census {
        int live = 0, submitted = 0, kept = 0, pending_copies = 0;
    };
    Census census() const;

private:
    static constexpr std::uint32_t no_record = ~0u;
    enum class State : std::uint8_t { free, live, submitted, kept, landing };
    struct Guard {
        std::uintptr_t start = 0, end = 0;  // whole pages; end 0 is none
    };
    struct Record {
        GuestRange range;
        GpuBuffer buffer = 0;
        std::uint64_t buffer_size = 0;
        GpuBuffer staging = 0;
        std::uint64_t staging_size = 0;
        State state = State::free;
        bool written = false;
        bool needs_landing = false;
        std::uint32_t unknown_writes = 0;  // written masks of dispatches not yet read
        std::uint32_t generation = 0;      // grows each time the record serves another range
        bool touched = false;
        int age = 0;
        std::uint64_t last_use = 0;    // the newest serial that may use the buffer
        std::uint64_t last_write = 0;  // the newest serial that writes it
        std::uint64_t landing_serial = 0;
        std::uint64_t release = 0;  // the buffer may serve another range once this is done
        std::uint32_t checked_batch = 0;
        bool changed = false;
        std::uint64_t fill_epoch = 0;  // of the pages the write watch answers for, at the fill
        std::vector<std::byte> snapshot;
        Guard guard;
        bool guard_saw_change = false;  // the guarded pages differed from the snapshot
    };
    struct KeptEntry {
        std::uint32_t index;
        std::uint64_t start, end;
    };
    struct PendingCopy {
        GuestRange destination;
        std::uint64_t source_offset;
        std::uint32_t record;
        std::uint64_t ready;  // the serial after which the source bytes are complete
        std::vector<std::byte> snapshot;
        int side_slot = -1;             // where the GPU copies the source bytes; -1: read in place
        std::uint64_t side_serial = 0;  // the submission that makes that copy
        std::uint64_t landable() const { return side_slot >= 0 ? side_serial : ready; }
    };

    // A dispatch's written-mask word and the buffers its bits stand for.
    struct MaskRecord {
        const std::uint32_t* word = nullptr;
        std::uint64_t serial = 0;  // the submission that runs the dispatch
        struct Target {
            std::uint32_t record, generation, bit;
        };
        std::vector<Target> targets;
    };
    static constexpr std::size_t most_mask_records = 2048;

    // All below run with the lock held.
    Binding write_one(GuestRange range, std::uint64_t alignment, bool mark_written);
    static bool may_be_written(const Record& record) {
        return record.written || record.unknown_writes != 0;
    }
    // Reads the words of the finished dispatches into their buffers' written flags.
    void apply_masks();
    void forget_masks(Record& record);
    // Who asks the page filter: the draw's range check, or a look-up that must be right.
    enum class Ask : std::uint8_t { search, draw };
    // `name` is the look-up's, for the checked mode's lines.
    bool filter_denies(GuestRange range, Ask ask, const char* name) const;
    Record* live_holding(GuestRange range, Ask ask = Ask::search);
    bool live_overlaps(GuestRange range, Ask ask = Ask::search) const;
    // The first entry of the live list that a walk for `range` looks at: disjoint entries need
    // only the last that starts at or before it.
    std::vector<std::uint32_t>::const_iterator live_walk_start(GuestRange range) const;
    bool submitted_overlaps(GuestRange range) const;
    template <typename Visit>
    void for_each_kept_overlapping(GuestRange range, Visit visit);
    bool may_be_kept(GuestRange range, Ask ask = Ask::search) const;
    bool guest_changed(Record& record, bool once_per_batch);
    // What the write watch answers for: the whole pages inside the range with merging (empty when
    // there are none), else all of it.
    GuestRange watched_part(GuestRange range) const;
    std::uint64_t watched_epoch(GuestRange range);

    std::uint32_t take_record(GuestRange range);
    void fill(Record& record);
    void make_live(std::uint32_t index);
    void ensure_staging(Record& record);
    const std::byte* readable_result(Record& record);
    void merge(Record& record, const std::byte* result);

    // Times a landing, its waits included; the landings inside it are part of it.
    class LandingTime;
    void cb_sync();
    void land_all(bool release);
    void land_done_batch();
    void stage(Record& record, bool& copied);
    void land_kept(Record& record, LandingCause cause);
    void land_force(Record& record, LandingCause cause);
    void finish_landing(Record& record);
    void land_kept_range(GuestRange range, LandingCause cause, std::uint32_t except = no_record);
    void land_all_kept(LandingCause cause);
    void discard(GuestRange range);
    void drop(Record& record);
    void release_record(Record& record, std::uint64_t release);
    void kept_ready(Record& record);
    void land_for_cpu(GuestRange range);
    const std::byte* cb_read(Record& record, GuestRange range);
    void wait_for(std::uint64_t serial);
    void age_kept();
    void rebuild_lookups();

    void land_copies(int last, bool wait);
    void land_copies_reading(std::uint32_t record);
    void land_copies_needing(std::uint32_t record);
    void set_copies_aside(std::uint32_t index);
    void land_copies_overlapping(GuestRange range);
    // Whether every pending copy into `range` can be made by the GPU into a copy of it: its
    // source is complete in submitted work, and the game has not written the bytes since.
    bool copies_patchable(GuestRange range) const;
    void patch_copies(GuestRange range, std::vector<RingPatch>& patches);
    void drop_covered_copies(GuestRange range);
    void note_copy_serials();
    // The side buffer: a slot of a page for each pending copy whose source the CPU cannot read
    // cheaply, or whose buffer a pass takes again. The GPU copies the source bytes into it after
    // the writes, ahead of the command buffer being recorded, and the landing merges from there.
    bool copy_to_side(Record& record, PendingCopy& copy);
    const std::byte* copy_source(const PendingCopy& copy);
    void free_side_slot(PendingCopy& copy);

    // KS_VK_CBPF=2: the page filter said no to `range`, or the sorted walk found `found`; both
    // are checked against every buffer, and a contradiction is printed once of each kind.
    void check_filter_denial(GuestRange range, Ask ask, const char* name) const;
    void check_sorted_walk(GuestRange range, std::uint32_t except,
                           const std::vector<std::uint32_t>& found, const char* name) const;
    // The live list's walks against a pass over all of it: the buffer that holds `range` (`inside`;
    // none is -1), or whether one overlaps it.
    void check_live_walk(GuestRange range, bool inside, int walked) const;

    void guard(Record& record);
    void unguard(Record& record);
    static bool handle_fault(const platform::Fault& fault);
    bool trap(const platform::Fault& fault);
    void note_kept(Record& record);
    std::vector<std::uint32_t> kept_overlapping(GuestRange range, std::uint32_t except,
                                                const char* name = "kept_overlapping");
    void land_records(const std::vector<std::uint32_t>& indices, LandingCause cause);
    void publish();
    void guest_written(GuestRange range) {
        if (guest_written_)
            guest_written_(range);
    }
    std::uint64_t next_serial() const { return gpu_.submitted_serial() + 1; }
    bool keeping() const { return settings_.keep != KeepMode::never; }

    CoherenceGpu& gpu_;
    const CoherenceSettings settings_;
    BufferLog log_{settings_.draw_log};
    std::function<void(GuestRange)> guest_written_;
    std::function<void()> all_landed_;
    std::function<std::uint64_t(GuestRange)> write_epoch_;
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
    int landing_depth_ = 0;
    bool in_batch_start_ = false;

    mutable std::mutex mutex_;
    std::atomic<std::thread::id> owner_;  // who holds the mutex, for the fault handler
    std::atomic<std::thread::id> render_thread_;
    class Held;

    std::vector<Record> records_;
    std::vector<MaskRecord> masks_;
    std::vector<std::uint32_t> live_;  // sorted by start
    bool live_list_overlaps_ = false;  // two entries may overlap: walks cannot assume disjoint
    std::uint64_t longest_live_ = 0;
    std::uint32_t live_memo_ = no_record;  // the last buffer found holding a range
    GuestRange live_bounds_;
    int submitted_ = 0;
    int kept_ = 0;
    std::uint64_t batch_serial_ = 0;  // of the last batch that submitted compute buffers
    std::uint32_t batch_ = 1;
    PageFilter filter_;
    std::vector<KeptEntry> kept_list_;
    bool kept_list_valid_ = false;
    bool kept_list_overlaps_ = false;  // two entries may overlap: walks cannot assume disjoint
    std::uint64_t longest_kept_ = 0;
    GuestRange kept_bounds_;
    std::vector<PendingCopy> copies_;
    GpuBuffer side_ = 0;
    std::uint32_t side_slots_used_ = 0;  // a bit a slot
    bool landing_copies_ = false;
    std::vector<std::byte> read_block_;
    std::array<std::vector<std::byte>, 2> read_blocks_;  // of `cb_read`, taken in turn
    int read_turn_ = 0;
    int copy_back_lines_ = 10;  // merges that kept the guest's writes, told of
    CoherenceCounters counters_;
    struct FilterCheck {
        // Printed already.
        bool live = false, kept = false, walk = false, denied = false, live_walk = false,
             twice = false;
        std::uint64_t failures = 0;
    };
    mutable FilterCheck filter_check_;

    // What game threads read without the lock.
    std::atomic<bool> busy_ = false;
    std::atomic<bool> batch_submitted_ = false;
    std::atomic<std::uint64_t> lowest_copy_serial_ = 0;  // 0: no copy pending
    std::atomic<std::uintptr_t> guarded_low_ = 0, guarded_high_ = 0;
    std::atomic<std::uint64_t> sync_answers_ = 0, busy_sync_answers_ = 0;
};

}  // namespace ks::gfx::vk
