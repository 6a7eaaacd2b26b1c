// Turns one of the game's NSO executables into the ELF file that everything downstream reads.
#pragma once

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"

namespace ks::nso {

struct Converted {
    Bytes elf;
    std::vector<std::string> log;
    bool hashes_ok = true;  // a digest mismatch is the caller's to judge
};

Result<Converted> nso2elf(ByteView file);

}  // namespace ks::nso
