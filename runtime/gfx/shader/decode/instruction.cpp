/*
 * Matches an instruction word against the decode table once, on construction, and keeps a pointer
 * to the row, from which the operation and form are later read. A word that matches no row gets
 * `invalid`, so the pointer is never null.
 */
#include "gfx/shader/decode/instruction.h"

#include <algorithm>

#include "gfx/shader/decode/fields.h"

namespace ks::gfx::shader {
namespace {

constexpr Encoding invalid{"INVALID", 0, 0};

// An operation missing from this list counts as writing a register, `untranslated` included.
constexpr Op without_register_result[] = {
    Op::nop,   Op::subroutine, Op::fsetp, Op::isetp, Op::psetp, Op::csetp, Op::hsetp2,
    Op::vsetp, Op::r2p,        Op::bra,   Op::brx,   Op::ssy,   Op::sync,  Op::pbk,
    Op::brk,   Op::pcnt,       Op::cont,  Op::pexit, Op::exit,  Op::kil,   Op::bar,
    Op::ast,   Op::stg,        Op::stl,   Op::sts,   Op::red,   Op::sust,
};

const Encoding* decode(std::uint64_t word) {
    const std::uint16_t opcode = word >> opcode_shift;
    for (const Encoding& row : encodings()) {
        if ((opcode & row.mask) == row.match)
            return &row;
    }
    return &invalid;
}

}  // namespace

Instruction::Instruction(std::uint64_t word) : word_(word), encoding_(decode(word)) {}

// Subtracts the sign bit at the weight of bit 19: with all 19 bits and the sign set, 524287 -
// 524288 gives -1.
std::int32_t Instruction::integer_immediate() const {
    return (*this)[field::imm19] - ((*this)[field::imm_sign] << field::imm19.width);
}

bool Instruction::never_runs() const {
    return (*this)[field::guard.number] == true_predicate && has(field::guard.negate);
}

bool Instruction::always_runs() const {
    return (*this)[field::guard.number] == true_predicate && !has(field::guard.negate);
}

bool Instruction::writes_register() const {
    return std::ranges::count(without_register_result, op()) == 0;
}

}  // namespace ks::gfx::shader
