/*
 * Asks the platform to prefetch the module that holds the lowest lifted function, then reads one
 * byte per page-sized step towards the highest one, which waits for pages still on disk, and
 * prints the time for both.
 */
#include "diagnostics/code_prefetch.h"

#include "core/function_table.h"
#include "core/trace.h"
#include "diagnostics/time_window.h"
#include "platform/clock.h"
#include "platform/library.h"
#include "platform/virtual_memory.h"

namespace ks::diagnostics {

void prefetch_lifted_code() {
    const std::span<const FnEntry> functions = core::function_table().in_host_order();
    if (functions.empty())
        return;
    // Relies on the functions being sorted by host address. front and back need a non-empty span,
    // hence the return above.
    const std::uintptr_t lowest = core::host_address_of(functions.front());
    const std::uintptr_t highest = core::host_address_of(functions.back());

    const auto start = platform::Clock::now();
    for (const platform::Module& module : platform::loaded_modules()) {
        if (module.holds(lowest))
            platform::prefetch_module(module);
    }
    // volatile keeps the compiler from dropping reads whose result is unused.
    for (std::uintptr_t address = lowest; address <= highest; address += platform::page_size)
        static_cast<void>(+*reinterpret_cast<const volatile std::uint8_t*>(address));

    constexpr double megabyte = 1 << 20;
    core::buffered_printf(
        "code prefetch: %.0f MB of lifted code in memory %.1f s after the read began\n",
        (highest - lowest) / megabyte, Seconds(platform::Clock::now() - start).count());
}

}  // namespace ks::diagnostics
