/*
 * Runs a list of self-tests against the loaded SDK image and turns their failures into an exit
 * code. It first makes sure that the image is there, then lists host functions without a handler,
 * which is for information and adds no failures.
 */
#include "diagnostics/sdk_selftest.h"

#include <vector>

#include "base/env.h"
#include "core/exit.h"
#include "diagnostics/scratch_context.h"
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
    // One context with an 8 MiB stack serves the whole list in order, so a test may find registers
    // as the previous one left them.
    ScratchContext scratch(8 << 20);
    int failures = 0;
    for (const SelfTest test : tests)
        failures += test(scratch.ctx());
    return failures;
}

}  // namespace

int sdk_selftest(std::span<const SelfTest> tests, std::span<const SelfTest> nvn_tests) {
    buffered_printf("SDK self-test (lifted sdk.elf code + offline service answers)\n");
    if (!sdk_image::sdklift_is_mapped()) {
        buffered_printf("  sdk.elf is not loaded: nothing can be tested\n");
        // A code of its own, so that a missing image is not taken for a count of failures.
        return core::exit_no_sdk_image;
    }
    list_unserved_names();

    const bool nvn_only = env::is_set("VANTORS_NVN_SELFTEST");
    const int failures = count_failures(nvn_only ? nvn_tests : tests);
    if (nvn_only)
        buffered_printf("VANTORS_NVN_SELFTEST: %d failures\n", failures);
    else
        buffered_printf("SDK self-test: %d failure(s)\n", failures);
    return exit_code_for(failures);
}

}  // namespace ks::diagnostics
