/*
 * Writes what a census adds to a lift for one counter site: the hook call in front of its store
 * and its row in the list. Both name the site by the address of that store.
 */
#include "lifter/fps/census.h"

#include "base/env.h"
#include "lifter/fps/patch.h"

namespace ks::lifter::fps {

bool census_requested() {
    static const bool requested = env::text("KSBUILD_FPS_CENSUS") == "1";
    return requested;
}

// A float goes out as the raw bits of its register with size 0, which tells it from an integer's
// 1, 2 or 4 bytes.
std::string census_call(const CounterSite& site) {
    const std::string value_and_size = site.is_float()
                                           ? fmt::format("(uint64_t)c->v[{}].w[0], 0", site.stored)
                                           : fmt::format("c->x[{}], {}", site.stored, site.size);
    return fmt::format("fps_census({}, {});", hook_arguments(site), value_and_size);
}

std::string site_list_row(const CounterSite& site, Address function) {
    return fmt::format("{:x} {:x} {:x} {:x} {}{}{} [x{} {:+}]\n", site.store, function, site.load,
                       site.op, site.is_float() ? "f" : "int", site.size * 8,
                       site.step == 0 ? "+reg" : fmt::format("{:+}", site.step), site.base,
                       site.offset);
}

}  // namespace ks::lifter::fps
