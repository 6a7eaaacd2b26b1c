/*
 * Arms one data breakpoint watch on guest memory and prints who touches it. The environment, a
 * float pattern search or a direct call supplies the addresses, and all three end in the single
 * Watcher, where the first to arm wins. Arming registers a fault handler and sets the breakpoints
 * on each thread of the process; from then on control comes back through that handler, which
 * prints a report with the guest and host stacks. The pattern search needs the heap range to be
 * set first.
 */
#include "diagnostics/watchpoints.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <mutex>

#include "base/env.h"
#include "core/crash_report.h"
#include "core/game_library.h"
#include "core/guest_call.h"
#include "core/trace.h"
#include "diagnostics/time_window.h"
#include "games/orrin/runtime/image_facts.h"
#include "platform/clock.h"
#include "platform/virtual_memory.h"
#include "platform/watchpoints.h"

namespace ks::diagnostics {
namespace {

using core::buffered_printf;
using core::GuestAddress;
using core::string_printf;

constexpr std::size_t most_listed_frames = 12;

struct Range {
    GuestAddress start = 0, end = 0;
};

struct Watch {
    std::vector<GuestAddress> addresses;  // the main one first
    unsigned size = sizeof(std::uint64_t);
    bool reads_too = false;
    std::chrono::time_point<platform::Clock, Seconds> quiet_until{};
};

// The return addresses along the guest's frame pointers, as long as they lie in the game image.
std::string guest_frames(const Ctx& c) {
    struct FrameRecord {
        GuestAddress outer, return_address;
    };
    std::string text = "watch:   guest frames:";
    GuestAddress at = c.x[core::frame_pointer];
    for (std::size_t i = 0; i < most_listed_frames; ++i) {
        // The chain is whatever the guest left in memory, so each record is checked for alignment
        // and readability before it is read.
        if (at % alignof(FrameRecord) != 0 || !platform::is_readable(at, sizeof(FrameRecord)))
            break;
        const FrameRecord frame = *core::guest_pointer<FrameRecord>(at);
        // Compares the upper 32 bits alone: a return address counts as in the image when it shares
        // the 4 GiB block of its base.
        if (frame.return_address >> 32 != core::image_base >> 32)
            break;
        text += string_printf(" %llx", frame.return_address);
        at = frame.outer;
    }
    return text + "\n";
}

// Walks the host stack from the fault, with room for 200 frames, since many host frames may lie
// between the lifted functions that are listed.
std::string host_frames(const platform::Fault& fault) {
    std::array<platform::StackFrame, 200> buffer;
    std::string text = "watch:   stack:";
    for (const GuestAddress function :
         core::lifted_functions(platform::walk_faulted_stack(fault, buffer), most_listed_frames))
        text += string_printf(" f_%llx", function);
    return text + "\n";
}

// Compares bytes, not float values, so 0.0 does not match -0.0. Candidates lie 4 bytes apart from
// the start of each clipped region. Matches come in the order of the ranges given, which is what
// the caller's ordinal counts along.
std::vector<GuestAddress> find_all(ByteView pattern, std::initializer_list<Range> ranges) {
    std::vector<GuestAddress> matches;
    const std::vector<platform::Region> regions = platform::mapped_regions();
    for (const Range& range : ranges) {
        for (const platform::Region& region : regions) {
            // Reading a region without access would fault.
            if (region.access == platform::Access::none)
                continue;
            const GuestAddress end = std::min(range.end, region.end);
            for (GuestAddress at = std::max(range.start, region.start); at + pattern.size() <= end;
                 at += sizeof(float)) {
                if (std::memcmp(core::guest_pointer(at), pattern.data(), pattern.size()) == 0)
                    matches.push_back(at);
            }
        }
    }
    return matches;
}

// The mutex covers the heap range, the search flag and the act of arming. A hit takes no lock, as
// it can come on a thread that is holding this one.
class Watcher {
public:
    void set_heap(Range heap) {
        const std::scoped_lock lock(mutex_);
        heap_ = heap;
    }

    void arm(Watch watch, std::string_view label) {
        const std::scoped_lock lock(mutex_);
        // An empty address list means that nothing is armed yet; a later request is dropped
        // without a message.
        if (watch_.addresses.empty())
            watch_arm(std::move(watch), label);
    }

    void find_pattern(std::span<const float> values, int index, std::size_t ordinal);
    void report_hit(const platform::Fault& fault);

private:
    void watch_arm(Watch watch, std::string_view label);
    Result<> arm_thread(platform::ThreadId thread) const;

    // The hardware watches aligned addresses only.
    GuestAddress watched(GuestAddress address) const { return align_down(address, watch_.size); }

    std::mutex mutex_;
    Range heap_;
    bool searched_ = false;
    Watch watch_;  // never changes once it is armed, so hits read it without the lock
    std::atomic<std::uint64_t> hits_ = 0;
};

// Breakpoints stay set while the process exits, so a late hit must still find the address list
// alive.
[[clang::no_destroy]] Watcher watcher;

// Returns false for other kinds of fault, and true for a watchpoint even when the report is
// skipped because this thread is already inside one.
bool watch_exception_handler(const platform::Fault& fault) {
    if (fault.kind != platform::Fault::Kind::watchpoint)
        return false;
    // The report may itself read what is watched.
    constinit thread_local bool reporting = false;
    if (!std::exchange(reporting, true)) {
        watcher.report_hit(fault);
        reporting = false;
    }
    return true;
}

// A watch of 4 bytes at 0x1006 is set at 0x1004 and so covers 0x1004 to 0x1007.
Result<> Watcher::arm_thread(platform::ThreadId thread) const {
    for (const GuestAddress address : watch_.addresses)
        KS_TRY(platform::set_watchpoint(thread, {watched(address), watch_.size, watch_.reads_too}));
    return {};
}

// The caller holds the mutex. The watch is stored and the handler added before the first
// breakpoint is set, because a running thread can hit it at once and the handler reads the watch
// without a lock.
void Watcher::watch_arm(Watch watch, std::string_view label) {
    watch_ = std::move(watch);
    platform::add_fault_handler(watch_exception_handler);
    int threads = 0;
    Result<> last;
    for (const platform::ThreadId thread : platform::process_threads())
        threads += (last = arm_thread(thread)).has_value();
    buffered_printf("watch: armed on [%llx] (%s), %d bytes, %d threads\n", watch_.addresses[0],
                    label, watch_.size, threads);
    // A failure on some threads shows only in the count above; the error is printed when no thread
    // could be armed.
    if (threads == 0 && !last)
        buffered_printf("watch: no hardware breakpoints: %s\n", last.error());
}

void Watcher::find_pattern(std::span<const float> values, int index, std::size_t ordinal) {
    constexpr std::size_t most_listed = 40;
    const std::scoped_lock lock(mutex_);
    // The search flag is exchanged last, so a call that comes before the heap is known does not
    // use up the one search of the run.
    if (!watch_.addresses.empty() || heap_.start == 0 || std::exchange(searched_, true))
        return;
    const Range variables{core::image_base + orrin::variables_start,
                          core::image_base + orrin::variables_end};
    const std::vector<GuestAddress> matches =
        find_all({reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()},
                 {heap_, variables});
    for (const GuestAddress match : std::span(matches).first(std::min(matches.size(), most_listed)))
        buffered_printf("watch: pattern found at %llx (heap + %llx)\n", match, match - heap_.start);
    buffered_printf("watch: pattern of %d floats: %d places\n", values.size(), matches.size());

    Watch watch{.size = sizeof(float), .reads_too = true};
    // A negative index watches a single match instead of filling the slots. The offset wraps as
    // unsigned: index 2 gives match + 8, index -1 gives match - 4.
    const std::size_t wanted = index >= 0 ? platform::watchpoint_slots : 1;
    for (std::size_t i = ordinal; i < matches.size() && watch.addresses.size() < wanted; ++i)
        watch.addresses.push_back(matches[i] + index * sizeof(float));
    if (!watch.addresses.empty())
        watch_arm(std::move(watch), "reads and writes, pattern match");
}

void Watcher::report_hit(const platform::Fault& fault) {
    constexpr std::uint64_t most_reported = 400, most_with_stacks = 30;
    // Hits in the quiet time are not counted, so they do not use up the reports below.
    if (platform::Clock::now() < watch_.quiet_until)
        return;
    const std::uint64_t hit = ++hits_;
    // Hits 1 to 30 print a line and stacks, 31 to 400 the line alone, and later ones nothing.
    if (hit > most_reported)
        return;

    std::uint64_t value = 0;
    // A watch that includes reads leaves the value at 0, and the line prints that 0.
    if (!watch_.reads_too)
        std::memcpy(&value, core::guest_pointer(fault.address), watch_.size);
    // Null on a thread without a guest context: the guest fields print as 0 and the guest frames
    // are left out.
    const Ctx* const c = core::guest_current_ctx();
    std::string text = string_printf(
        "watch: [%llx] = %llx  accessed at host %llx = in f_%llx; thread %lu, last guest function "
        "f_%llx, lr %llx\n",
        fault.address, value, fault.instruction, core::fn_table_lookup(fault.instruction),
        platform::current_thread_id(), c ? c->fn : 0, c ? c->x[core::link_register] : 0);
    if (hit <= most_with_stacks)
        text += (c ? guest_frames(*c) : "") + host_frames(fault);
    core::console_write(text);
}

}  // namespace

void watch_set_heap_range(GuestAddress start, std::uint64_t size) {
    watcher.set_heap({start, start + size});
}

void watch_configure(GuestAddress heap_start) {
    const std::optional<std::string> absolute = env::non_empty("VANTORS_WATCH_ABS");
    // The absolute address wins when both variables are set. Both are hexadecimal and may carry a
    // decimal size: "1f8,4" with the heap at 0x10000000 watches 4 bytes at 0x100001f8.
    const std::optional<std::string> text = absolute ? absolute : env::non_empty("VANTORS_WATCH");
    if (!text)
        return;
    Watch watch{
        .addresses = {std::strtoull(text->c_str(), nullptr, 16) + (absolute ? 0 : heap_start)},
        .reads_too = env::text("VANTORS_WATCH_RW") == "3",
        .quiet_until =
            platform::Clock::now() + Seconds(env::real("VANTORS_WATCH_AFTER").value_or(0)),
    };
    if (const std::size_t comma = text->find(','); comma != text->npos) {
        const unsigned size = std::atoi(text->c_str() + comma + 1);
        // Sizes other than 1, 2, 4 and 8 are ignored and leave the default of 8.
        if (std::has_single_bit(size) && size <= sizeof(std::uint64_t))
            watch.size = size;
    }
    watcher.arm(std::move(watch), *text);
}

void watch_find_pattern(std::span<const float> values, int index, std::size_t ordinal) {
    watcher.find_pattern(values, index, ordinal);
}

void watch_arm_address(GuestAddress address, unsigned size) {
    watcher.arm({.addresses = {address}, .size = size}, "set at run time");
}

}  // namespace ks::diagnostics
