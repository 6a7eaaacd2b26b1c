// The function symbols in the file of a loaded object, which each system keeps in its own format;
// describe_code_address looks addresses up in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/files.h"

namespace ks::platform {

struct FileSymbol {
    std::uintptr_t start;  // the offset from the object's load bias
    std::size_t size;      // 0 where the file does not say
    std::string name;      // as the file has it, perhaps mangled
};

// The full table where the file keeps one, else the exported names; in no order.
std::vector<FileSymbol> read_symbol_file(const Path& path);

}  // namespace ks::platform
