/*
 * Reads the private bytes and the working set of this process, and gives a default result when the
 * system does not answer.
 */
#include "platform/process_memory.h"

#include "platform/windows/win32.h"

#include <psapi.h>

namespace ks::platform {

ProcessMemory process_memory() {
    // The size tells the system that this is the extended structure, which has PrivateUsage; the
    // call's parameter type is the shorter one, hence the cast.
    PROCESS_MEMORY_COUNTERS_EX counters{.cb = sizeof counters};
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        return {};
    return {.private_bytes = counters.PrivateUsage, .working_set = counters.WorkingSetSize};
}

}  // namespace ks::platform
