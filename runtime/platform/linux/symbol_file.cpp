/*
 * Loads a 64-bit ELF file and collects the functions named in its symbol tables, with the address,
 * size and name the file gives them. The section headers are gathered first, then the symbol
 * sections among them are read along with the string sections they link to. Symbols come back in
 * table order, and the list is empty when the file cannot be read or its header does not match.
 */
#include "platform/symbol_file.h"

#include <elf.h>

#include <cstring>
#include <vector>

#include "base/files.h"

namespace ks::platform {
namespace {

template <class T>
const T* record_at(const Bytes& file, std::uint64_t offset) {
    // Subtracting after the first test cannot wrap, while `offset + sizeof(T)` could. In a file of
    // 100 bytes a 64-byte record fits at offset 36 but not at 37.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return nullptr;
    return reinterpret_cast<const T*>(file.data() + offset);
}

// The functions of one symbol section; the string section is the one it links to.
void read_section(const Bytes& file, const Elf64_Shdr& section, const Elf64_Shdr& strings,
                  std::vector<FileSymbol>& symbols) {
    if (section.sh_entsize != sizeof(Elf64_Sym) || strings.sh_offset > file.size() ||
        file.size() - strings.sh_offset < strings.sh_size)
        return;
    const auto* names = reinterpret_cast<const char*>(file.data() + strings.sh_offset);
    for (std::uint64_t i = 0; i < section.sh_size / sizeof(Elf64_Sym); ++i) {
        const auto* symbol = record_at<Elf64_Sym>(file, section.sh_offset + i * sizeof(Elf64_Sym));
        if (!symbol)
            return;
        // Functions imported from elsewhere usually have the value 0: there is no code here to
        // name.
        if (ELF64_ST_TYPE(symbol->st_info) != STT_FUNC || symbol->st_value == 0 ||
            symbol->st_name >= strings.sh_size)
            continue;
        const char* name = names + symbol->st_name;
        // The limit stops a name without a terminator at the end of its string section.
        symbols.push_back({symbol->st_value, symbol->st_size,
                           std::string(name, strnlen(name, strings.sh_size - symbol->st_name))});
    }
}

}  // namespace

std::vector<FileSymbol> read_symbol_file(const Path& path) {
    std::vector<FileSymbol> symbols;
    const Result<Bytes> read = read_file(path);
    if (!read)
        return symbols;
    const Bytes& file = *read;
    const auto* header = record_at<Elf64_Ehdr>(file, 0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shentsize != sizeof(Elf64_Shdr))
        return symbols;
    std::vector<const Elf64_Shdr*> sections;
    for (unsigned i = 0; i < header->e_shnum; ++i)
        if (const auto* section =
                record_at<Elf64_Shdr>(file, header->e_shoff + i * sizeof(Elf64_Shdr)))
            sections.push_back(section);
    // The full table where there is one; the exported names otherwise.
    for (const Elf64_Word kind : {SHT_SYMTAB, SHT_DYNSYM}) {
        // Headers were pushed in file order, so the section number in sh_link works as an index
        // here.
        for (const Elf64_Shdr* section : sections)
            if (section->sh_type == kind && section->sh_link < sections.size())
                read_section(file, *section, *sections[section->sh_link], symbols);
        if (!symbols.empty())
            break;
    }
    return symbols;
}

}  // namespace ks::platform
