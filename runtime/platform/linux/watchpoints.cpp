#include "platform/watchpoints.h"

#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ks::platform {

Result<> set_watchpoint(ThreadId thread, const Watchpoint& watchpoint) {
    perf_event_attr event{};
    event.type = PERF_TYPE_BREAKPOINT;
    event.size = sizeof event;
    event.bp_type = watchpoint.reads_too ? HW_BREAKPOINT_RW : HW_BREAKPOINT_W;
    event.bp_addr = watchpoint.address;
    event.bp_len = watchpoint.size;
    event.sample_period = 1;
    event.sample_type = PERF_SAMPLE_ADDR;  // or the signal does not say which address was hit
    event.exclude_kernel = true;
    event.exclude_hv = true;
    event.inherit = true;
    event.inherit_thread = true;
    event.sigtrap = true;
    event.remove_on_exec = true;  // which sigtrap demands

    constexpr int any_processor = -1;
    constexpr int no_group = -1;
    // The descriptor is the breakpoint, so it is never closed.
    if (syscall(SYS_perf_event_open, &event, thread, any_processor, no_group,
                PERF_FLAG_FD_CLOEXEC) < 0)
        return system_failure();
    return {};
}

}  // namespace ks::platform
