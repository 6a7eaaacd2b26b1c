/*
 * Asks the platform for the access rights of the image's pages and checks them at the edges of the
 * read-only part, without attempting a write. Returns the number of failed cases.
 */
#include "base/env.h"
#include "core/game_library.h"
#include "core/trace.h"
#include "diagnostics/sdk_selftest.h"
#include "platform/virtual_memory.h"

namespace ks::diagnostics {
namespace {

bool is_writable(std::uint64_t offset) {
    const auto region = platform::region_of(core::image_base + offset);
    // An address without a region counts as not writable.
    return region && region->access == platform::Access::read_write;
}

}  // namespace

int image_protection_selftest(Ctx&) {
    constexpr std::size_t probed_size = 16;
    const std::uint64_t end = core::game_library().layout.read_only_end;
    std::vector<std::pair<const char*, bool>> cases;
    // With protection turned off by this variable there is nothing to hold, so the list stays
    // empty and 0 cases are reported.
    if (!env::is_set("KS_NO_PROTECT")) {
        cases = {
            {"the first byte of the image must not be writable", !is_writable(0)},
            {"the last read-only byte must not be writable", !is_writable(end - 1)},
            {"the data must be writable and the code readable",
             is_writable(end) && platform::is_readable(core::image_base, probed_size)},
        };
    }
    int failures = 0;
    for (const auto& [text, holds] : cases) {
        if (!holds)
            core::buffered_printf("  FAIL image protection: %s\n", text);
        failures += !holds;
    }
    core::buffered_printf("  image protection: %d cases, %d failures\n", cases.size(), failures);
    return failures;
}

}  // namespace ks::diagnostics
