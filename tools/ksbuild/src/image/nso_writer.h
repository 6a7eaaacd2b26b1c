// Packs a linked ELF file as an NSO, for executables of our own.
#pragma once

#include "base/bytes.h"
#include "base/result.h"

namespace ks::fake {

// The file must have three loadable segments: text at address 0, read-only data, data.
Result<Bytes> elf_to_nso(ByteView elf_file);

}  // namespace ks::fake
