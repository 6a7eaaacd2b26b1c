// What the translators of the Advanced SIMD subgroups share.
#pragma once

#include "lifter/translate/format_text.h"
#include "lifter/translate/groups.h"

namespace ks::lifter::simd {

// A set of arrangements, for the tables to say which ones an operation has. Each lane size has a
// bit for the 64-bit vector, the 128-bit vector and the scalar.
using Shapes = unsigned;

constexpr Shapes half_vector(unsigned size) { return 0x001 << size; }
constexpr Shapes full_vector(unsigned size) { return 0x010 << size; }
constexpr Shapes scalar(unsigned size) { return 0x100 << size; }
constexpr Shapes vectors(unsigned size) { return half_vector(size) | full_vector(size); }

constexpr Shapes narrow_vectors = vectors(0) | vectors(1) | vectors(2);
constexpr Shapes all_vectors = narrow_vectors | full_vector(3);  // there is none of one lane
constexpr Shapes vectors_or_doubleword = all_vectors | scalar(3);
constexpr Shapes all_shapes = vectors_or_doubleword | scalar(0) | scalar(1) | scalar(2);
constexpr Shapes float_vectors = vectors(2) | full_vector(3);
constexpr Shapes float_shapes = float_vectors | scalar(2) | scalar(3);

// The operands of an instruction: lanes of 8 << `size` bits.
struct Arrangement {
    unsigned size;
    bool q;
    bool is_scalar;

    bool among(Shapes shapes) const {
        return shapes & (is_scalar ? scalar(size) : q ? full_vector(size) : half_vector(size));
    }
    unsigned count() const { return is_scalar ? 1 : (q ? 16 : 8) >> size; }
};

// Single bits are numbers here, because that is how the helpers' arguments are written.
struct SimdInstruction : Instruction {
    unsigned q() const { return field(30, 30); }
    unsigned u() const { return field(29, 29); }
    bool is_scalar() const { return bit(28); }
    unsigned size() const { return field(23, 22); }
    unsigned sz() const { return field(22, 22); }

    Arrangement lanes_of(unsigned lane_size) const { return {lane_size, q() != 0, is_scalar()}; }
    Arrangement lanes() const { return lanes_of(size()); }
    Arrangement float_lanes() const { return lanes_of(2 + sz()); }

    std::string vd() const { return address_of(rd()); }
    std::string vn() const { return address_of(rn()); }
    std::string vm() const { return address_of(rm()); }

    static std::string address_of(unsigned reg) {
        return format_text(FMT_COMPILE("&c->v[{}]"), reg);
    }
};

// "helper(a, b, c)".
template <class... Arguments>
std::string expression(std::string_view helper, const Arguments&... arguments) {
    std::string text(helper);
    text += '(';
    std::string_view separator;
    ((text += separator, fmt::format_to(std::back_inserter(text), FMT_COMPILE("{}"), arguments),
      separator = ", "),
     ...);
    text += ')';
    return text;
}

template <class... Arguments>
std::string call(std::string_view helper, const Arguments&... arguments) {
    return expression(helper, arguments...) + ";";
}

// simd_move.cpp
Translation modified_immediate(SimdInstruction insn);
Translation bitwise(SimdInstruction insn);
Translation copy(SimdInstruction insn);
Translation permute(SimdInstruction insn);

// simd_arithmetic.cpp
Translation three_same(SimdInstruction insn);
Translation three_different(SimdInstruction insn);
Translation two_register(SimdInstruction insn);
Translation across_lanes(SimdInstruction insn);

// simd_indexed.cpp
Translation shift_immediate(SimdInstruction insn);
Translation by_element(SimdInstruction insn);

}  // namespace ks::lifter::simd
