#include "platform/processors.h"

#include <limits>

#include "base/files.h"
#include "base/text.h"

namespace ks::platform {

ProcessorMask performance_processors() {
    // Only a hybrid processor has this file. It holds a list such as "0-11,16".
    const std::string list = read_text("/sys/devices/cpu_core/cpus").value_or("");
    constexpr unsigned width = std::numeric_limits<ProcessorMask>::digits;
    ProcessorMask cores = 0;
    for (const std::string_view range : split(trim(list), ',')) {
        const std::vector<std::string_view> ends = split(range, '-');
        const unsigned last = parse_integer<unsigned>(ends.back()).value_or(0);
        for (unsigned n = parse_integer<unsigned>(ends.front()).value_or(width);
             n <= last && n < width; ++n)
            cores |= ProcessorMask{1} << n;
    }
    return cores & process_processors();
}

// The kernel slows no process down of its own accord for its kind of work.
bool keep_process_at_full_speed() { return true; }

}  // namespace ks::platform
