// Makes the frame counters that a game lists move by the game time due: their steps go through the
// hooks fps_ci, fps_cf and fps_fs.
#pragma once

#include <set>
#include <string>

#include "base/result.h"
#include "lifter/fps/sites.h"

namespace ks::lifter::fps {

// Has the lift patch the sites with these stores, if the image is the game and not a test program.
void counter_sites(Image& image, std::set<Address> listed);

// The sites of a function that are to be patched.
std::vector<CounterSite> listed_sites(const Image& image, const FunctionRange& function);

// The statement of the site's step, with the hook in it.
Result<std::string> patch_op(const CounterSite& site, std::string_view statement);

// The arguments with which every hook call begins: the context, the site, the field's address.
std::string hook_arguments(const CounterSite& site);

}  // namespace ks::lifter::fps
