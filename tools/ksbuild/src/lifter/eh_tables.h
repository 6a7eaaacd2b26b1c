// The image's exception tables. The host cannot unwind lifted code by them, so the lift makes every
// landing pad an entry into its function, and has the functions that catch register themselves.
#pragma once

#include <set>
#include <vector>

#include "lifter/image.h"

namespace ks::lifter::eh {

// The lists are ascending and distinct.
struct EhTables {
    std::vector<Address> fde_starts;
    std::vector<Address> lsda_functions;
    std::vector<Address> landing_pads;
    std::set<Address> catch_functions;  // to be entered through nro_catch_call

    // Call sites that catch only to call std::terminate, and so never resume.
    std::uint32_t terminate_records = 0;
};

Result<EhTables> read_eh_tables(const Image& image);

}  // namespace ks::lifter::eh
