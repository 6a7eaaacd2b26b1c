/*
 * Turns a code address into text: the module's name and offset, then the demangled function and
 * the offset in it when a symbol covers the address. The module comes from a list of loaded
 * objects that is reloaded after a miss. Its symbols are read from the ELF file at the first
 * request, sorted by start and kept for later ones. One mutex guards the list and the tables, and
 * it stays held while a file is read.
 */
#include "platform/symbols.h"

#include <cxxabi.h>
#include <elf.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "platform/library.h"

namespace ks::platform {
namespace {

struct Symbol {
    std::uintptr_t start;  // the offset from the module's load bias
    std::size_t size;
    std::string name;
};

// With its default values this is the table of a module that gave no symbols; a search in it finds
// nothing.
struct ModuleSymbols {
    std::uintptr_t bias = 0;      // what the file's addresses are moved by
    std::vector<Symbol> symbols;  // by start
};

template <class T>
const T* record_at(const Bytes& file, std::uint64_t offset) {
    // The second test subtracts, as adding the record's size to a huge offset from a damaged file
    // could wrap and pass.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return nullptr;
    return reinterpret_cast<const T*>(file.data() + offset);
}

// The functions of one symbol section; the string section is the one it links to.
void read_section(const Bytes& file, const Elf64_Shdr& section, const Elf64_Shdr& strings,
                  std::vector<Symbol>& symbols) {
    if (section.sh_entsize != sizeof(Elf64_Sym) || strings.sh_offset > file.size() ||
        file.size() - strings.sh_offset < strings.sh_size)
        return;
    const auto* names = reinterpret_cast<const char*>(file.data() + strings.sh_offset);
    for (std::uint64_t i = 0; i < section.sh_size / sizeof(Elf64_Sym); ++i) {
        const auto* symbol = record_at<Elf64_Sym>(file, section.sh_offset + i * sizeof(Elf64_Sym));
        if (!symbol)
            return;
        if (ELF64_ST_TYPE(symbol->st_info) != STT_FUNC || symbol->st_value == 0 ||
            symbol->st_name >= strings.sh_size)
            continue;
        const char* name = names + symbol->st_name;
        symbols.push_back({symbol->st_value, symbol->st_size,
                           std::string(name, strnlen(name, strings.sh_size - symbol->st_name))});
    }
}

std::vector<Symbol> read_symbols(const Path& path) {
    std::vector<Symbol> symbols;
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
        for (const Elf64_Shdr* section : sections)
            if (section->sh_type == kind && section->sh_link < sections.size())
                read_section(file, *section, *sections[section->sh_link], symbols);
        if (!symbols.empty())
            break;
    }
    // describe searches this list by halves and takes the gap to the next start for granted, so
    // the order must hold before the table is stored.
    std::ranges::sort(symbols, {}, &Symbol::start);
    return symbols;
}

std::string demangled(const std::string& name) {
    int status = 0;
    // The demangler allocates its result with malloc, hence the deleter. A name that is not
    // mangled, such as `main`, makes it fail and is returned unchanged.
    const std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

class SymbolTables {
public:
    // Say module `app` has base 0x400000 and bias 0, and `main` starts at 0x401120 with size 0x30.
    // Address 0x401136 then gives `app+0x1136 [main+0x16]`.
    std::string describe(std::uintptr_t address) {
        const std::scoped_lock lock(lock_);
        const std::optional<Module> module = module_holding(address);
        if (!module)
            return fmt::format("{:x} (in no module)", address);
        std::string text = fmt::format("{}+0x{:x}", module->name, address - module->base);
        const ModuleSymbols& table = symbols_of(*module);
        // Symbol values count from the bias, not from the base used in the text above; the two
        // differ when the file's first segment is not linked at address 0.
        const std::uintptr_t offset = address - table.bias;
        // This is the first symbol that starts beyond the offset, so the one before it is the last
        // that starts at or below it. An offset equal to a start finds that very symbol.
        const auto after = std::ranges::upper_bound(table.symbols, offset, {}, &Symbol::start);
        // When the offset lies below the first symbol, or the table is empty, the module part
        // stands alone.
        if (after != table.symbols.begin()) {
            const Symbol& symbol = *std::prev(after);
            // A symbol without a size is taken to reach to the next one.
            if (symbol.size == 0 || offset - symbol.start < symbol.size)
                text += fmt::format(" [{}+0x{:x}]", demangled(symbol.name), offset - symbol.start);
        }
        return text;
    }

private:
    // Returns a copy because a later reload clears the list the entry came from.
    std::optional<Module> module_holding(std::uintptr_t address) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (const auto& entry : modules_)
                if (entry.module.holds(address))
                    return entry.module;
            reload_modules();  // a library may have been loaded since
        }
        return std::nullopt;
    }

    void reload_modules() {
        // The walk below appends, so without this a reload would list the loaded modules twice.
        modules_.clear();
        for_each_loaded_object([this](const LoadedObject& object) {
            modules_.push_back({object.module, object.path, object.bias});
        });
    }

    // The reference stays valid after later insertions because a std::map does not move its
    // entries.
    const ModuleSymbols& symbols_of(const Module& module) {
        auto [entry, made] = tables_.try_emplace(module.base);
        // The entry exists from the first request on, even if the file could not be read, so a
        // failed read is not repeated for every address.
        if (made) {
            for (const auto& known : modules_)
                if (known.module.base == module.base) {
                    entry->second.bias = known.bias;
                    entry->second.symbols = read_symbols(known.path);
                }
        }
        return entry->second;
    }

    struct Known {
        Module module;
        Path path;
        std::uintptr_t bias;
    };

    // describe takes this lock; the private methods expect it to be held and do not take it
    // themselves.
    std::mutex lock_;
    std::vector<Known> modules_;
    std::map<std::uintptr_t, ModuleSymbols> tables_;
};

}  // namespace

std::string describe_code_address(std::uintptr_t address) {
    // Being exempt from destruction, the tables can still serve a report made while other statics
    // are torn down at exit.
    [[clang::no_destroy]] static SymbolTables tables;
    return tables.describe(address);
}

}  // namespace ks::platform
