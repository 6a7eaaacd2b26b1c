/*
 * Asks Linux perf events for a hardware breakpoint on a range of a thread's memory, so that
 * touching it raises SIGTRAP. The first request tries a breakpoint on a local variable and keeps
 * the verdict for the whole process. Both paths share one basic event: the trial counts hits
 * quietly, and the real watch adds the signal.
 */
#include "platform/watchpoints.h"

#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/files.h"

namespace ks::platform {
namespace {

perf_event_attr counting_event(const Watchpoint& watchpoint) {
    perf_event_attr event{};
    event.type = PERF_TYPE_BREAKPOINT;
    event.size = sizeof event;
    event.bp_type = watchpoint.reads_too ? HW_BREAKPOINT_RW : HW_BREAKPOINT_W;
    event.bp_addr = watchpoint.address;
    event.bp_len = watchpoint.size;
    // Only user-mode accesses count: a system call that fills the watched memory goes unnoticed.
    event.exclude_kernel = true;
    event.exclude_hv = true;
    return event;
}

// The descriptor is the breakpoint: closing it ends the watch.
Result<int> open_event(perf_event_attr event, ThreadId thread) {
    constexpr int any_processor = -1;
    constexpr int no_group = -1;
    const int descriptor =
        syscall(SYS_perf_event_open, &event, thread, any_processor, no_group, PERF_FLAG_FD_CLOEXEC);
    if (descriptor < 0)
        return system_failure();
    return descriptor;
}

// Some virtual machines accept a breakpoint and never trigger it.
Result<> try_a_breakpoint() {
    volatile std::uint8_t probe = 0;
    const Watchpoint watchpoint{reinterpret_cast<std::uintptr_t>(&probe), sizeof probe, false};
    File counter(KS_TRY(open_event(counting_event(watchpoint), current_thread_id())));
    // Volatile keeps this store, the one hit that the counter should show.
    probe = 1;
    std::uint8_t hits[sizeof(std::uint64_t)] = {};
    KS_TRY(counter.read(hits));
    if (load<std::uint64_t>(hits) == 0)
        return fail("this machine does not trigger them");
    return {};
}

}  // namespace

Result<> set_watchpoint(ThreadId thread, const Watchpoint& watchpoint) {
    static const Result<> available = try_a_breakpoint();
    KS_TRY(available);

    perf_event_attr event = counting_event(watchpoint);
    // Every hit is an overflow, and with sigtrap each overflow signals.
    event.sample_period = 1;
    event.sample_type = PERF_SAMPLE_ADDR;  // or the signal does not say which address was hit
    event.inherit = true;
    // Threads that the watched one starts later inherit the watch; forked processes do not.
    event.inherit_thread = true;
    event.sigtrap = true;
    event.remove_on_exec = true;  // which sigtrap demands
    KS_TRY(open_event(event, thread));
    return {};
}

}  // namespace ks::platform
