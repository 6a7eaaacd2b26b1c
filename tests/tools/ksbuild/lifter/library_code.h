// Real AArch64 code, from Debian's arm64 libraries.
#pragma once

#include "image/elf.h"
#include "tests/support/support.h"

namespace ks::test {

// The words of all executable sections of a library such as "libc.so.6".
inline std::vector<std::uint32_t> library_code(const char* name) {
    const Bytes file = must(about(name, read_file(Path("/usr/aarch64-linux-gnu/lib") / name)));
    const elf::FileHeader header = must(elf::read_file_header(file));
    const ByteView table = must(ByteView(file).slice(
        header.section_header_offset, header.section_header_count * sizeof(elf::SectionHeader)));
    Bytes code;
    for (const elf::Section& section : elf::collect_sections(file, table)) {
        if (section.flags & elf::section_execute)
            append(code, section.contents);
    }
    return must(ByteView(code).read_array<std::uint32_t>(0, code.size() / 4));
}

}  // namespace ks::test
