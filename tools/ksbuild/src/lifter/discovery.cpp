#include "lifter/discovery.h"

#include <algorithm>
#include <array>

namespace ks::lifter {
namespace {

using a64::Instruction;
using a64::instruction_size;

// How far an ADD may stand behind its ADRP, and a BR behind the address it jumps to.
constexpr Address page_reach = 8 * instruction_size;
constexpr Address jump_reach = 24 * instruction_size;

// Whether the address that the instruction at `built_at` leaves in a register goes on to a BR: it
// is then the base of a jump table, not a pointer to a function.
bool feeds_computed_jump(const Image& image, Address built_at) {
    const unsigned followed = image.stored_instruction_at(built_at).rd();
    const Address last = std::min(built_at + jump_reach, image.text_end() - instruction_size);
    for (Address at = built_at + instruction_size; at <= last; at += instruction_size) {
        const Instruction next = image.stored_instruction_at(at);
        if (next.is(a64::br) && next.rn() == followed)
            return true;
        const bool adds_index =
            next.is(a64::add_register64) && next.rd() == followed && next.rn() == followed;
        if (adds_index || next.is(a64::simd_or_float))
            continue;
        if (next.rd() == followed || next.is(a64::ret) || next.is(a64::b_or_bl) ||
            next.is(a64::b_cond))
            return false;
    }
    return false;
}

void scan_text(const Image& image, std::vector<Address>& entries) {
    const auto add_built = [&](Address candidate, Address built_at) {
        if (image.in_text(candidate) && !feeds_computed_jump(image, built_at))
            entries.push_back(candidate);
    };
    struct Page {
        Address address = 0;
        Address usable_until = -1;
    };
    std::array<Page, 32> pages;  // by register: what the last ADRP left there

    for (Address at = image.base; at + instruction_size <= image.text_end();
         at += instruction_size) {
        const Instruction insn = image.stored_instruction_at(at);
        if (insn.is(a64::bl))
            entries.push_back(insn.target(at));
        else if (insn.is(a64::adr))
            add_built(insn.pc_relative(at), at);
        else if (insn.is(a64::adrp))
            pages[insn.rd()] = {insn.pc_relative(at), at + page_reach};
        else if (insn.is(a64::add_immediate64) && at <= pages[insn.rn()].usable_until)
            add_built(pages[insn.rn()].address + insn.imm12(), at);
    }
}

}  // namespace

std::vector<Address> scan_calls(const Image& image) {
    std::vector<Address> entries;
    scan_text(image, entries);
    for (const elf::Relocation& relocation : image.relocations) {
        if (relocation.type == elf::RelocationType::relative && relocation.symbol == 0)
            entries.push_back(a64::offset_by(image.base, relocation.addend));
    }
    for (const DynamicSymbol& symbol : image.symbols) {
        if (symbol.type() == elf::SymbolType::function && symbol.defined())
            entries.push_back(image.address_of(symbol));
    }
    std::erase_if(entries, [&](Address entry) { return !image.in_text(entry); });
    sort_unique(entries);
    return entries;
}

void sort_unique(std::vector<Address>& addresses) {
    std::ranges::sort(addresses);
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
}

}  // namespace ks::lifter
