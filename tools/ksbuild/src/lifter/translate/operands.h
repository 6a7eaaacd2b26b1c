// The C text of general registers as operands and destinations.
#pragma once

#include <string>
#include <string_view>

#include "a64/instruction.h"

namespace ks::lifter {

// The width of an operation on general registers.
struct Width {
    unsigned bits;
    std::string_view type;
    std::string_view signed_type;

    constexpr bool wide() const { return bits == 64; }
};

constexpr Width word32{32, "uint32_t", "int32_t"};
constexpr Width word64{64, "uint64_t", "int64_t"};

constexpr Width width_of(bool wide) { return wide ? word64 : word32; }

// In these, register 31 is the zero register: it reads as 0 and discards what is assigned.
std::string reg_read(unsigned reg, Width width);
std::string reg_read64(unsigned reg);
std::string reg_assign(unsigned reg, Width width, std::string_view value);

// In these it is the stack pointer.
std::string reg_or_sp_read(unsigned reg, Width width = word64);
std::string reg_or_sp_assign(unsigned reg, Width width, std::string_view value);

// `type` is 0 LSL, 1 LSR, 2 ASR or 3 ROR.
std::string shifted_operand(std::string text, unsigned type, unsigned amount, Width width);

// `option` is 0 to 3 for UXTB, UXTH, UXTW and UXTX, and 4 more for their signed forms.
std::string extended_operand(unsigned reg, unsigned option, unsigned amount);

// "0x7100001000ULL".
std::string address_constant(a64::Address address);

}  // namespace ks::lifter
