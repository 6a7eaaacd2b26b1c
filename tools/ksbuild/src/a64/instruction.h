// An AArch64 instruction word: its fields, and the few instructions that tools look for in code
// without translating it.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace ks::a64 {

// A guest address. It is signed because a branch near address 0 may point below it.
using Address = std::int64_t;

constexpr Address instruction_size = 4;

// Wraps around, as the processor's arithmetic does.
constexpr Address offset_by(Address address, std::int64_t offset) {
    return static_cast<Address>(static_cast<std::uint64_t>(address) + offset);
}

// As a register number: the zero register or the stack pointer, depending on the instruction.
constexpr unsigned zero_register = 31;

// The words whose bits under `mask` are `value`.
struct Pattern {
    std::uint32_t mask;
    std::uint32_t value;
};

constexpr Pattern adr{0x9f000000, 0x10000000};
constexpr Pattern adrp{0x9f000000, 0x90000000};
constexpr Pattern add_immediate64{0xffc00000, 0x91000000};  // without a shift
constexpr Pattern add_register64{0xff000000, 0x8b000000};
constexpr Pattern b_or_bl{0x7c000000, 0x14000000};
constexpr Pattern b{0xfc000000, 0x14000000};
constexpr Pattern bl{0xfc000000, 0x94000000};
constexpr Pattern b_cond{0xff000010, 0x54000000};
constexpr Pattern conditional_branch{0xff000000, 0x54000000};  // B.cond and BC.cond
constexpr Pattern cbz_or_cbnz{0x7e000000, 0x34000000};
constexpr Pattern tbz_or_tbnz{0x7e000000, 0x36000000};
constexpr Pattern br{0xfffffc1f, 0xd61f0000};
constexpr Pattern blr{0xfffffc1f, 0xd63f0000};
constexpr Pattern ret{0xfffffc1f, 0xd65f0000};
constexpr Pattern branch_register{0xfe000000, 0xd6000000};
constexpr Pattern simd_or_float{0x0c000000, 0x0c000000};  // their loads and stores too

struct Instruction {
    std::uint32_t word;

    constexpr bool is(Pattern pattern) const { return (word & pattern.mask) == pattern.value; }

    // Bits `high` down to `low`, as the architecture manual numbers them.
    constexpr unsigned field(unsigned high, unsigned low) const {
        return bits(word, low, high - low + 1);
    }
    constexpr std::int64_t signed_field(unsigned high, unsigned low) const {
        return sign_extend(field(high, low), high - low + 1);
    }
    constexpr bool bit(unsigned index) const { return field(index, index) != 0; }

    constexpr unsigned rd() const { return field(4, 0); }  // also Rt
    constexpr unsigned rn() const { return field(9, 5); }
    constexpr unsigned ra() const { return field(14, 10); }  // also Rt2
    constexpr unsigned rm() const { return field(20, 16); }  // also Rs
    constexpr unsigned imm12() const { return field(21, 10); }
    constexpr bool sf() const { return bit(31); }  // the operation has 64 bits

    constexpr bool is_direct_branch() const {
        return is(b_or_bl) || is(conditional_branch) || is(cbz_or_cbnz) || is(tbz_or_tbnz);
    }
    constexpr bool is_branch() const { return is_direct_branch() || is(branch_register); }

    // Where a direct branch or a literal load at `address` points.
    constexpr Address target(Address address) const {
        const std::int64_t words = is(b_or_bl)       ? signed_field(25, 0)
                                   : is(tbz_or_tbnz) ? signed_field(18, 5)
                                                     : signed_field(23, 5);
        return offset_by(address, words * instruction_size);
    }

    // What an ADR or ADRP at `address` computes.
    constexpr Address pc_relative(Address address) const {
        constexpr Address page_size = 4096;
        const std::int64_t offset = signed_field(23, 5) * 4 + field(30, 29);
        return is(adrp) ? offset_by(address & -page_size, offset * page_size)
                        : offset_by(address, offset);
    }
};

}  // namespace ks::a64
