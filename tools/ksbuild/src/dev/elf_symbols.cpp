#include "dev/elf_symbols.h"

#include <algorithm>
#include <map>

#include "base/text.h"
#include "base/utf8.h"
#include "image/elf.h"
#include "util/white_space.h"

namespace ks::lprof {
namespace {

using elf::Section;
using elf::SectionType;
using elf::SymbolBinding;
using elf::SymbolType;

constexpr std::uint8_t class_64_bit = 2, little_endian = 1;
constexpr std::uint16_t first_reserved_section = 0xFF00, common_section = 0xFFF2;
constexpr SymbolType common_type{5}, indirect_function{10};
constexpr std::uint16_t hidden_version = 0x8000, version_index_mask = 0x7FFF;

// Its offsets are relative to the record itself.
struct VersionDefinition {
    static constexpr std::uint16_t names_the_file = 1;

    std::uint16_t revision, flags, index, name_count;
    std::uint32_t hash, first_name, next;
};

class SymbolReader {
public:
    explicit SymbolReader(std::vector<Section> sections) : sections_(std::move(sections)) {
        read_version_names();
    }

    std::vector<CodeSymbol> read_table(SectionType type) const {
        const Section table = first_of(type);
        const ByteView versions = type == SectionType::dynsym
                                      ? first_of(SectionType::version_symbols).contents
                                      : ByteView();
        std::vector<CodeSymbol> symbols;
        for (std::size_t i = 0; i < table.contents.size() / sizeof(elf::Symbol); ++i) {
            const auto symbol = load<elf::Symbol>(&table.contents[i * sizeof(elf::Symbol)]);
            if (!is_code(symbol))
                continue;
            std::string name = string_at(table, symbol.name);
            if (const auto version = versions.read<std::uint16_t>(i * sizeof(std::uint16_t)))
                name += version_suffix(name, *version);
            const std::string plain = util::with_plain_spaces(name);
            if (const auto words = split_words(plain); !words.empty())
                symbols.push_back({symbol.value, std::string(words.front())});
        }
        return symbols;
    }

private:
    // An empty one when the file has none.
    Section first_of(SectionType type) const {
        const auto found = std::ranges::find(sections_, type, &Section::type);
        return found == sections_.end() ? Section{} : *found;
    }

    // From the string table that `user` is linked to.
    std::string string_at(const Section& user, std::size_t offset) const {
        if (user.link >= sections_.size())
            return "";
        const std::string_view strings = sections_[user.link].contents.text();
        const std::string_view rest = strings.substr(std::min(offset, strings.size()));
        return to_valid_utf8(rest.substr(0, rest.find('\0')));
    }

    void read_version_names() {
        const Section table = first_of(SectionType::version_definitions);
        std::uint64_t at = 0;
        while (const auto definition = table.contents.read<VersionDefinition>(at)) {
            const auto name = table.contents.read<std::uint32_t>(at + definition->first_name);
            if (name && !(definition->flags & VersionDefinition::names_the_file))
                version_names_[definition->index & version_index_mask] = string_at(table, *name);
            if (definition->next == 0)
                break;
            at += definition->next;
        }
    }

    std::string version_suffix(std::string_view name, std::uint16_t entry) const {
        const auto version = version_names_.find(entry & version_index_mask);
        if (version == version_names_.end() || version->second == name)
            return "";
        return (entry & hidden_version ? "@" : "@@") + version->second;
    }

    // The classes t, T, i and W of `nm`.
    bool is_code(const elf::Symbol& symbol) const {
        const SymbolType type = symbol.type();
        if (!symbol.defined() || symbol.section == common_section || type == SymbolType::section ||
            type == SymbolType::file)
            return false;
        if (type == indirect_function)
            return true;
        if (symbol.binding() == SymbolBinding::weak)
            return type != SymbolType::object && type != common_type;
        return symbol.binding() <= SymbolBinding::global && is_executable(symbol.section);
    }

    bool is_executable(std::uint16_t section) const {
        return section < first_reserved_section && section < sections_.size() &&
               (sections_[section].flags & elf::section_execute);
    }

    std::vector<Section> sections_;
    std::map<std::uint16_t, std::string> version_names_;
};

}  // namespace

std::vector<CodeSymbol> elf_syms(ByteView file) {
    const Result<elf::FileHeader> header = elf::read_file_header(file);
    if (!header || header->word_class != class_64_bit || header->byte_order != little_endian)
        return {};
    const Result<ByteView> table = file.slice(
        header->section_header_offset, header->section_header_count * sizeof(elf::SectionHeader));
    if (!table)
        return {};
    const SymbolReader reader(elf::collect_sections(file, *table));
    if (auto symbols = reader.read_table(SectionType::symtab); !symbols.empty())
        return symbols;
    return reader.read_table(SectionType::dynsym);
}

std::vector<CodeSymbol> elf_syms_of_file(const Path& path) {
    // A process also maps devices, and reading one of those may never end.
    if (!is_file(path))
        return {};
    return elf_syms(read_file(path).value_or(Bytes()));
}

}  // namespace ks::lprof
