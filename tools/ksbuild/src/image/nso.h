// Turns one of the game's NSO executables into the ELF file that everything downstream reads.
#pragma once

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/files.h"
#include "base/result.h"

namespace ks::nso {

struct Converted {
    Bytes elf;
    std::vector<std::string> log;
    bool hashes_ok = true;  // a digest mismatch is the caller's to judge
};

Result<Converted> nso2elf(ByteView file);

// All 32 bytes of an NSO file's build ID, in hexadecimal.
Result<std::string> read_build_id(const Path& path);

}  // namespace ks::nso
