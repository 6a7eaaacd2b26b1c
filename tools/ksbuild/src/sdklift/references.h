// How the SDK refers to its own objects: in data through relative relocations, in code through an
// ADRP and the instruction that completes it.
#pragma once

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "a64/instruction.h"
#include "image/elf.h"

namespace ks::sdklift {

using a64::Address;

// A slot is the image offset of a pointer, its target the image offset that the pointer holds.
struct RelativeRelocs {
    std::vector<Address> slots;  // in the order first seen
    std::unordered_map<Address, Address> targets;

    std::optional<Address> target(Address slot) const;
    std::vector<Address> slots_holding(Address target) const;
};

Result<RelativeRelocs> relative_relocs(const elf::Module& sdk);

struct Reference {
    enum Kind { address, loaded_slot };  // completed by an ADD, by an LDR

    Kind kind;
    Address value;
    Address distance;  // back to the ADRP, in bytes
};

// Follows straight-line code. It does not notice other writes of a register, so a reference is a
// candidate for its user to test.
class PageTracker {
public:
    // The reference that this instruction completes.
    std::optional<Reference> step(a64::Instruction instruction, Address address);

private:
    struct Page {
        Address value, set_at;
    };

    std::array<std::optional<Page>, 32> registers_;
};

}  // namespace ks::sdklift
