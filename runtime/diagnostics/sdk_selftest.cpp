#include "diagnostics/sdk_selftest.h"

#include <algorithm>
#include <vector>

#include "base/env.h"
#include "core/exit.h"
#include "sdk_image/sdk_image.h"

namespace ks::diagnostics {
namespace {

using core::buffered_printf;

void list_unserved_names() {
    const std::vector<std::string_view> unserved = sdk_image::unserved_host_names();
    for (const std::string_view name : unserved)
        buffered_printf("  lifted SDK code needs a host handler for %s\n", name);
    const sdk_image::LiftedSdk& lifted = sdk_image::lifted_sdk();
    buffered_printf("  sdklift: %d functions lifted, %d host callees, %d without a handler\n",
                    lifted.functions.size(), lifted.host_names.size(), unserved.size());
}

int count_failures(std::span<const SelfTest> tests) {
    constexpr std::size_t stack_size = 8 << 20;
    std::vector<V128> stack(stack_size / sizeof(V128));
    std::vector<V128> thread_block(core::thread_block_size / sizeof(V128));
    Ctx c{.tpidr = core::guest_address(thread_block.data())};
    c.x[core::stack_pointer] = core::guest_address(stack.data()) + stack_size;
    int failures = 0;
    for (const SelfTest test : tests)
        failures += test(c);
    return failures;
}

}  // namespace

int sdk_selftest(std::span<const SelfTest> tests, std::span<const SelfTest> nvn_tests) {
    buffered_printf("SDK self-test (lifted sdk.elf code + offline service answers)\n");
    if (!sdk_image::sdklift_is_mapped()) {
        buffered_printf("  sdk.elf is not loaded: nothing can be tested\n");
        return core::exit_no_sdk_image;
    }
    list_unserved_names();

    const bool nvn_only = env::is_set("VANTORS_NVN_SELFTEST");
    const int failures = count_failures(nvn_only ? nvn_tests : tests);
    if (nvn_only)
        buffered_printf("VANTORS_NVN_SELFTEST: %d failures\n", failures);
    else
        buffered_printf("SDK self-test: %d failure(s)\n", failures);
    // An exit code has eight bits, in which 256 failures would read as none.
    return std::min(failures, 255);
}

}  // namespace ks::diagnostics
