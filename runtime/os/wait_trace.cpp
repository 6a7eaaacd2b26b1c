/*
 * Prints one line for each traced call, naming the host thread that runs it and, by the link
 * register, the guest code that made it.
 */
#include "os/wait_trace.h"

#include "core/trace.h"
#include "os/threads.h"

namespace ks::os {

void print_wait_trace(const Ctx& c, const char* operation, GuestAddress object) {
    // May be null, which the print below shows as "?".
    const char* name = os_thread_name_by_tid(platform::current_thread_id());
    core::buffered_printf("l1-trace: %+8.2f %-26s lr %09llx %s %llx\n", hooks().l1_trace_ms(),
                          name ? name : "?", c.x[core::link_register], operation, object);
}

}  // namespace ks::os
