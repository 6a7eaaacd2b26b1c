// One 64-bit instruction word, the row of the decode table that it matches, and its bit fields.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.h"

namespace ks::gfx::shader {

// clang-format off
enum class Op : std::uint8_t {
    untranslated,
    nop,         // has no effect that the host needs
    subroutine,  // calls, returns and absolute jumps
    fadd, fmul, ffma, fmnmx, mufu, rro,
    f2f, f2i, i2f, i2i,
    iadd, iadd3, iscadd, xmad, imnmx, lea, lea_hi, mov, isberd,
    lop, lop3, shl, shr, shf_l, shf_r, bfe, bfi, popc, flo,
    fset, fsetp, fcmp, iset, isetp, icmp, pset, psetp, cset, csetp, sel, p2r, r2p,
    hadd2, hmul2, hfma2, hset2, hsetp2,
    vmnmx, vmad, vsetp,
    bra, brx, ssy, sync, pbk, brk, pcnt, cont, pexit, exit, kil, bar,
    vote, shfl, fswzadd, s2r,
    ald, ast, ipa,
    ldc, ldg, stg, ldl, stl, lds, sts, atom, red, atoms, suld, sust,
    tex, texs, tld, tlds, tld4, tld4s, tmml, txd, txq,
};
// clang-format on

// Where operands B and C come from. Unless said otherwise C is the register in its own field.
enum class Form : std::uint8_t {
    reg,    // B is a register, if there is a B
    cbuf,   // B is a constant-buffer word
    rc,     // B is the register in C's field, C a constant-buffer word
    imm,    // B is a short immediate
    imm32,  // B is a 32-bit immediate, and the modifiers lie above it
};

// A row of the decode table. Mask and match are the top 16 bits of the word.
struct Encoding {
    std::string_view name;
    std::uint16_t mask;
    std::uint16_t match;
    Op op = Op::untranslated;
    Form form = Form::reg;
};

inline constexpr unsigned opcode_shift = 48;

// The decode table, in which the first match wins.
std::span<const Encoding> encodings();

// Bits of an instruction word. A form that lacks a field has it with no width, so that it reads 0.
struct Field {
    std::uint8_t low = 0;
    std::uint8_t width = 0;

    constexpr bool exists() const { return width != 0; }
};

constexpr Field flag(std::uint8_t position) { return {position, 1}; }

inline constexpr unsigned zero_register = 255;  // RZ
inline constexpr unsigned true_predicate = 7;   // PT

class Instruction {
public:
    explicit Instruction(std::uint64_t word);

    std::uint64_t word() const { return word_; }
    const Encoding& encoding() const { return *encoding_; }
    std::string_view name() const { return encoding_->name; }
    Op op() const { return encoding_->op; }
    Form form() const { return encoding_->form; }

    std::uint32_t operator[](Field field) const { return bits(word_, field.low, field.width); }
    bool has(Field field) const { return (*this)[field] != 0; }
    std::int32_t signed_value(Field field) const {
        return sign_extend((*this)[field], field.width);
    }

    // The short immediate as a signed 20-bit number.
    std::int32_t integer_immediate() const;

    // By the guard predicate alone.
    bool never_runs() const;
    bool always_runs() const;

    // Whether the destination field names a register that receives a result.
    bool writes_register() const;

private:
    std::uint64_t word_;
    const Encoding* encoding_;
};

}  // namespace ks::gfx::shader
