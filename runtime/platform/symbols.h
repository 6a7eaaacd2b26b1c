// Names for code addresses, from the symbol tables of the loaded objects themselves (their full
// table where the file keeps one, else the exported names). Each object's table is read from its
// file at the first address inside it and kept.
#pragma once

#include <cstdint>
#include <string>

namespace ks::platform {

// "module+0x1a2b [function+0x10]", "module+0x1a2b" where no symbol covers the address, or
// "7f00dead (in no module)". Any thread; takes a lock while it reads a table.
std::string describe_code_address(std::uintptr_t address);

}  // namespace ks::platform
