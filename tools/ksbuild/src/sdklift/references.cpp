#include "sdklift/references.h"

namespace ks::sdklift {
namespace {

constexpr a64::Pattern ldr_immediate64{0xffc00000, 0xf9400000};

}  // namespace

std::optional<Address> RelativeRelocs::target(Address slot) const {
    const auto found = targets.find(slot);
    return found == targets.end() ? std::nullopt : std::optional(found->second);
}

std::vector<Address> RelativeRelocs::slots_holding(Address target) const {
    std::vector<Address> found = slots;
    std::erase_if(found, [&](Address slot) { return targets.at(slot) != target; });
    return found;
}

Result<RelativeRelocs> relative_relocs(const elf::Module& sdk) {
    RelativeRelocs relocs;
    for (const elf::Relocation& entry : KS_TRY(about("sdk.elf", sdk.data_relocations()))) {
        if (entry.type != elf::RelocationType::relative || entry.symbol != 0)
            continue;
        const auto slot = static_cast<Address>(entry.offset);
        if (relocs.targets.insert_or_assign(slot, entry.addend).second)
            relocs.slots.push_back(slot);
    }
    return relocs;
}

std::optional<Reference> PageTracker::step(a64::Instruction instruction, Address address) {
    if (instruction.is(a64::adrp)) {
        registers_[instruction.rd()] = Page{instruction.pc_relative(address), address};
        return std::nullopt;
    }
    const std::optional<Page>& page = registers_[instruction.rn()];
    if (!page)
        return std::nullopt;
    const Address distance = address - page->set_at;
    if (instruction.is(a64::add_immediate64))
        return Reference{Reference::address, page->value + instruction.imm12(), distance};
    if (instruction.is(ldr_immediate64))
        return Reference{Reference::loaded_slot, page->value + instruction.imm12() * 8, distance};
    return std::nullopt;
}

}  // namespace ks::sdklift
