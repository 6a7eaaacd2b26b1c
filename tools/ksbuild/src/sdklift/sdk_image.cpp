#include "sdklift/sdk_image.h"

#include <algorithm>

namespace ks::sdklift {
namespace {

using elf::RelocationType;

constexpr Address module_header_size = 512;

// Of a tag that DYNAMIC repeats the last value counts, and the hash table says how many symbols
// there are, whatever lies between them and their names: the host's loader reads both so too.
constexpr elf::Rules sdk_rules{
    .repeated_tag = elf::Pick::last, .declared_stride = true, .hashed_symbols = true};

// The host needs them all to map the image.
constexpr elf::Tag required_tags[] = {elf::Tag::hash,    elf::Tag::symtab, elf::Tag::strtab,
                                      elf::Tag::rela,    elf::Tag::relasz, elf::Tag::jmprel,
                                      elf::Tag::pltrelsz};

bool is_function(const elf::Symbol& symbol) {
    return symbol.defined() && symbol.type() == elf::SymbolType::function;
}

}  // namespace

Result<SdkImage> SdkImage::parse(Bytes file) {
    const std::vector<elf::ProgramHeader> headers =
        KS_TRY(elf::read_program_headers(file, sdk_rules));
    if (std::ranges::count(headers, elf::SegmentType::dynamic, &elf::ProgramHeader::type) == 0)
        return fail("no DYNAMIC");

    SdkImage sdk;
    sdk.code_ = KS_TRY(lifter::load_image(std::move(file), sdk_base, sdk_rules));
    sdk.module_ = KS_TRY(elf::Module::parse(sdk.code_.bytes, sdk_rules));
    if (sdk.module_.loads().front().address != 0)
        return fail("no text segment");
    for (const elf::Tag tag : required_tags)
        KS_TRY(sdk.module_.dynamic().value(tag));

    sdk.index_symbols();
    KS_TRY(sdk.index_code_slots());
    return sdk;
}

void SdkImage::index_symbols() {
    for (const lifter::DynamicSymbol& symbol : code_.symbols) {
        if (!symbol.defined() || symbol.text.empty())
            continue;
        symbols_[symbol.text] = code_.address_of(symbol);
        if (is_function(symbol))
            function_names_[code_.address_of(symbol)].push_back(symbol.text);
    }
}

Result<> SdkImage::index_code_slots() {
    const std::vector<lifter::DynamicSymbol>& symbols = code_.symbols;
    for (const elf::Relocation& entry : code_.relocations) {
        const Address slot = guest_address(Address(entry.offset));
        if (entry.type == RelocationType::relative) {
            if (may_be_function(guest_address(entry.addend)))
                code_slots_[slot] = guest_address(entry.addend);
        } else if (entry.type == RelocationType::abs64 || entry.type == RelocationType::glob_dat) {
            if (entry.symbol >= symbols.size())
                return fail("a relocation names symbol {} of {}", entry.symbol, symbols.size());
            const elf::Symbol& symbol = symbols[entry.symbol];
            const std::uint64_t addend = entry.type == RelocationType::abs64 ? entry.addend : 0;
            if (is_function(symbol))
                code_slots_[slot] = guest_address(Address(symbol.value + addend));
        }
    }
    return {};
}

bool SdkImage::may_be_function(Address address) const {
    return code_.in_text(address) && address >= sdk_base + module_header_size;
}

std::optional<Address> SdkImage::symbol(std::string_view name) const {
    const auto found = symbols_.find(std::string(name));
    return found == symbols_.end() ? std::nullopt : std::optional(found->second);
}

std::span<const std::string> SdkImage::function_names(Address address) const {
    const auto found = function_names_.find(address);
    return found == function_names_.end() ? std::span<const std::string>() : found->second;
}

std::optional<Address> SdkImage::code_slot(Address slot) const {
    const auto found = code_slots_.find(slot);
    return found == code_slots_.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace ks::sdklift
