// VANTORS_SA_SELFTEST: the standard allocator under random use, with its invariants checked.
#pragma once

#include <string>

namespace ks::memory {

// Returns the line that tells how it went.
std::string allocator_selftest();

}  // namespace ks::memory
