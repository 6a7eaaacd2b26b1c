/*
 * Tallies render pass ends by code address in a fixed table, and turns the table into a ranked
 * text that starts it afresh.
 */
#include "gfx/vulkan/frames/pass_end_sites.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/library.h"

namespace ks::gfx::vk {

std::uintptr_t PassEndSites::module_offset(std::uintptr_t address) {
    for (const platform::Module& module : platform::loaded_modules()) {
        if (module.holds(address))
            return address - module.base;
    }
    return address;
}

void PassEndSites::count(std::uintptr_t site) {
    const auto used = sites_.begin() + std::ptrdiff_t(used_);
    if (const auto found = std::find_if(sites_.begin(), used,
                                        [site](const Site& entry) { return entry.site == site; });
        found != used) {
        ++found->count;
    } else if (used_ < size) {
        sites_[used_++] = {site, 1};
    }
}

std::string PassEndSites::report(ModuleOffset offset) {
    std::string text;
    // Each round prints the largest count and zeroes it so that the next finds the runner-up:
    // counts 5, 9 and 2 print as 9, 5, 2, and the fourth round meets only zeros and stops.
    for (std::size_t line = 0; line < reported; ++line) {
        const auto most =
            std::max_element(sites_.begin(), sites_.begin() + std::ptrdiff_t(used_),
                             [](const Site& a, const Site& b) { return a.count < b.count; });
        if (most == sites_.begin() + std::ptrdiff_t(used_) || most->count == 0)
            break;
        text += fmt::format("nvn_vk_passwhy: TEST: {} passes ended from +0x{:x}\n", most->count,
                            offset(most->site));
        most->count = 0;
    }
    // Old entries need no clearing, since count() searches only the first used_ and overwrites the
    // rest.
    used_ = 0;
    return text;
}

}  // namespace ks::gfx::vk
