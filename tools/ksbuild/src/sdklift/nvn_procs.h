// Finds what the SDK image has no symbols for: NVN's procedure table and the vtables of the GPU
// driver's classes. Every address is an image offset.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "a64/instruction.h"
#include "image/elf.h"

namespace ks::nvn_procs {

using a64::Address;

// From a procedure's name, such as "nvnQueueFinish", to its function.
using ProcTable = std::map<std::string, Address, std::less<>>;

Result<ProcTable> run(const elf::Module& sdk);

Result<Address> find(const ProcTable& table, std::string_view name);

// A line for each name, in the form that sdklift_roots.txt takes; no names means all.
std::vector<std::string> listing_lines(const ProcTable& table, std::span<const std::string> names);

// The first function slot of the one vtable of a class, given the name in its type information.
Result<Address> find_vtable(const elf::Module& sdk, std::string_view type_name);

}  // namespace ks::nvn_procs
