/*
 * Loads an ELF file into an Image and answers what the lift asks of it: the instruction at an
 * address and the symbol behind a PLT stub. load_image checks the extent of the text and the
 * symbol index of each jump slot, so the lookups afterwards index without a test of their own.
 */
#include "lifter/image.h"

#include "util/spelling.h"

namespace ks::lifter {
namespace {

constexpr std::size_t big_file_size = 16 << 20;

// A PLT stub: ADRP x16, page; LDR x17, [x16, #offset]; a word that does not matter; BR x17.
constexpr a64::Pattern stub_page{0x9f00001f, 0x90000010};
constexpr a64::Pattern stub_load{0xffc003ff, 0xf9400211};
constexpr a64::Pattern stub_jump{0xffffffff, 0xd61f0220};
constexpr Address stub_size = 4 * a64::instruction_size;

Result<std::vector<DynamicSymbol>> read_symbols(const elf::Module& module) {
    std::vector<DynamicSymbol> symbols;
    if (!module.dynamic().find(elf::Tag::symtab))
        return symbols;
    // size() is read before the push, so the index is the symbol's own position.
    for (const elf::NamedSymbol& symbol : KS_TRY(module.symbols()))
        symbols.push_back({symbol, util::latin1_string(symbol.text), symbols.size()});
    return symbols;
}

Result<> read_jump_slots(const elf::Module& module, Image& image) {
    const auto base = static_cast<std::uint64_t>(image.base);
    for (const elf::Relocation& slot : KS_TRY(module.jump_slots())) {
        if (slot.symbol >= image.symbols.size())
            return fail("jump slot {:#x}: there is no symbol {}", slot.offset, slot.symbol);
        // An offset below the base counts from the start of the image: 0x5018 becomes 0x7100005018
        // with the game's base. A larger one is taken as a guest address already.
        const std::uint64_t address = slot.offset < base ? base + slot.offset : slot.offset;
        image.jump_slots[static_cast<Address>(address)] = slot.symbol;
    }
    return {};
}

}  // namespace

ByteView Image::memory() const {
    return ByteView(bytes).subspan(std::min<std::size_t>(elf::image_file_offset, bytes.size()));
}

a64::Instruction Image::instruction_at(Address address) const {
    if (const auto patched = patched_words.find(address); patched != patched_words.end())
        return {patched->second};
    return stored_instruction_at(address);
}

a64::Instruction Image::stored_instruction_at(Address address) const {
    return load<a64::Instruction>(&bytes[elf::image_file_offset + (address - base)]);
}

Result<Image> load_image(Bytes file, Address base, const elf::Rules& rules) {
    Image image{.bytes = std::move(file), .base = base};
    image.big = image.bytes.size() > big_file_size;
    const elf::Module module = KS_TRY(elf::Module::parse(image.bytes, rules));

    const std::uint64_t text_size = module.loads().front().file_size;
    // in_text also accepts an instruction that starts in a last, partial word: with 10 bytes of
    // text, the one at 8 reads up to 12. So the rounded size must lie in the image.
    KS_TRY(about("text", module.image().slice(0, align_up(text_size, a64::instruction_size))));
    image.text_size = static_cast<std::int64_t>(text_size);

    image.symbols = KS_TRY(read_symbols(module));
    image.relocations = KS_TRY(module.data_relocations());
    // Needs the symbols read above, to check its indices against.
    KS_TRY(read_jump_slots(module, image));
    return image;
}

const DynamicSymbol* stub_symbol(const Image& image, Address entry) {
    if (!image.in_text(entry) || entry + stub_size > image.text_end())
        return nullptr;
    const auto word = [&](int i) {
        return image.instruction_at(entry + i * a64::instruction_size);
    };
    if (!word(0).is(stub_page) || !word(1).is(stub_load) || !word(3).is(stub_jump))
        return nullptr;
    // The ADRP gives the page, and the LDR counts in units of 8 bytes: page 0x7100005000 and a
    // constant of 3 make slot 0x7100005018.
    const auto slot = image.jump_slots.find(word(0).pc_relative(entry) + word(1).imm12() * 8);
    return slot == image.jump_slots.end() ? nullptr : &image.symbols[slot->second];
}

std::string_view stub_import(const Image& image, Address entry) {
    const DynamicSymbol* symbol = stub_symbol(image, entry);
    return symbol ? symbol->text : std::string_view();
}

}  // namespace ks::lifter
