/*
 * Asks the system not to throttle the process, and finds which logical processors are performance
 * cores. These come as a bit mask, which is 0 when the query is missing or fails, or when all the
 * cores seen are of one class.
 */
#include "platform/processors.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

// Of the system's record of one CPU set, what is read here.
struct CpuSet {
    // The fields must keep the order and widths of the system's record, whose bytes are copied
    // over them.
    std::uint32_t size;
    std::uint32_t type;  // 0 for a CPU set
    std::uint32_t id;
    std::uint16_t group;
    std::uint8_t logical_processor;
    std::uint8_t core;
    std::uint8_t last_level_cache;
    std::uint8_t numa_node;
    std::uint8_t efficiency_class;
};

using GetCpuSets = BOOL WINAPI(void* sets, ULONG size, ULONG* needed, HANDLE process, ULONG flags);

}  // namespace

bool keep_process_at_full_speed() {
    // The control mask names the setting that the process decides for itself, and its zero bit in
    // the state mask turns throttling off. With both at zero the system would decide.
    PROCESS_POWER_THROTTLING_STATE state{
        .Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION,
        .ControlMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED,
        .StateMask = 0,  // not throttled
    };
    return SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}

// The system numbers the kinds of core by efficiency class: the performance cores have the
// highest. Windows 10 has CPU sets.
ProcessorMask performance_processors() {
    static const auto get_cpu_sets =
        windows::system_function<GetCpuSets>(L"kernel32.dll", "GetSystemCpuSetInformation");
    ULONG size = 0;
    if (!get_cpu_sets)
        return 0;
    // Called without a buffer, it is expected to fail and only tells the size needed.
    get_cpu_sets(nullptr, 0, &size, GetCurrentProcess(), 0);
    std::vector<std::uint8_t> buffer(size);
    if (size == 0 || !get_cpu_sets(buffer.data(), size, &size, GetCurrentProcess(), 0))
        return 0;
    std::vector<CpuSet> sets;
    for (std::size_t at = 0; at + sizeof(CpuSet) <= size;) {
        CpuSet set;
        std::memcpy(&set, buffer.data() + at, sizeof set);
        if (set.size == 0)
            break;
        // Steps by the record's own size, which may exceed what is read of it: with records of 32
        // bytes the second starts at 32, though CpuSet takes 20. A size of 0 would never advance,
        // hence the check above.
        at += set.size;
        // The mask has 64 bits for the processors of one group, so those of other groups have no
        // place in it.
        if (set.type == 0 && set.group == 0 && set.logical_processor < 64)
            sets.push_back(set);
    }
    if (sets.empty())
        return 0;
    const auto [least, most] = std::ranges::minmax(sets, {}, &CpuSet::efficiency_class);
    if (least.efficiency_class == most.efficiency_class)
        return 0;
    // If processors 0 to 3 are of class 1 and 4 to 7 of class 0, the mask becomes 0x0F.
    ProcessorMask mask = 0;
    for (const CpuSet& set : sets)
        if (set.efficiency_class == most.efficiency_class)
            mask |= ProcessorMask{1} << set.logical_processor;
    return mask & process_processors();
}

}  // namespace ks::platform
