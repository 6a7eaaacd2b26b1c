// Wraps a module's memory image in an ELF64 AArch64 shared object, with sections for the tools
// that want them.
#pragma once

#include "base/bytes.h"

namespace ks::elf {

// Image addresses from `begin` up to `end`.
struct Range {
    std::uint64_t begin = 0, end = 0;

    std::uint64_t size() const { return end - begin; }
    bool contains(Range other) const {
        return begin <= other.begin && other.begin <= other.end && other.end <= end;
    }
};

struct Layout {
    Range text, rodata, data;
    std::uint64_t zero_fill = 0;  // after the data, as the NSO header gives it
    Range bss;                    // as the module header gives it
    Range symbols, strings;       // inside rodata, in this order
    Range dynamic;                // inside data
};

Bytes write_shared_object(ByteView image, const Layout& layout);

}  // namespace ks::elf
