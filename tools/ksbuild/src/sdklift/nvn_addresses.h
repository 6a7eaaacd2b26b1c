// Where the functions and objects that the NVN front end needs lie in the SDK image:
// nvn_sdk_addrs.h.
#pragma once

#include <map>
#include <string>

#include "a64/instruction.h"
#include "image/elf.h"

namespace ks::sdklift {

// `named_roots` are by guest address. The driver's objects are looked for only when one of the
// names is NVN's.
Result<std::string> nvn_address_header(const elf::Module& sdk,
                                       const std::map<a64::Address, std::string>& named_roots);

}  // namespace ks::sdklift
