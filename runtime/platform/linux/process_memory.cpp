/*
 * Reads the process's private and resident memory from the kernel's status text; a value whose
 * line is not found keeps its default.
 */
#include "platform/process_memory.h"

#include <cstdio>

namespace ks::platform {

ProcessMemory process_memory() {
    ProcessMemory memory;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return memory;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned long long kb = 0;
        // The kB here are units of 1024 bytes.
        if (std::sscanf(line, "RssAnon: %llu kB", &kb) == 1)
            memory.private_bytes = kb * 1024;
        else if (std::sscanf(line, "VmRSS: %llu kB", &kb) == 1)
            memory.working_set = kb * 1024;
    }
    std::fclose(status);
    return memory;
}

}  // namespace ks::platform
