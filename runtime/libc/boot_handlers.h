// The memory, string and mathematical functions of the guest's C library that map directly onto
// the host's. The game calls them from its first instruction on.
#pragma once

namespace ks::libc {

void boot_libc_install();

}  // namespace ks::libc
