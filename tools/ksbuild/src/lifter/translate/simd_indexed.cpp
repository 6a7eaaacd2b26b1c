// Advanced SIMD instructions with a number in place of a whole register: shifts by an immediate and
// multiplications by one element.
#include <bit>

#include "lifter/translate/simd.h"

namespace ks::lifter::simd {
namespace {

// U:opcode of the shifts.
enum Shift : unsigned {
    // Bit 5 of these values is U and the low five bits are the opcode, the same layout that
    // `shift_immediate` builds for its switch.
    sshr = 0,
    ssra = 2,
    srshr = 4,
    shl = 10,
    shrn = 16,
    rshrn = 17,
    sqshrn = 18,
    sqrshrn = 19,
    sshll = 20,
    fcvtzs = 31,
    ushr = 32 | sshr,
    usra = 32 | ssra,
    urshr = 32 | srshr,
    ushll = 32 | sshll,
    fcvtzu = 32 | fcvtzs,
};

// One row of a lookup table. A word matches on U, on bits 15 to 12 and on its lane shape, and
// `kind` is then pasted into the emitted call as the argument that selects the operation.
struct ElementOperation {
    unsigned u;
    unsigned opcode;
    std::string_view kind;
    Shapes shapes;
};

constexpr Shapes element_vectors = vectors(1) | vectors(2);
constexpr Shapes element_shapes = element_vectors | scalar(1) | scalar(2);

constexpr ElementOperation integer_by_element[] = {
    {0, 8, "0", element_vectors},  // MUL
    {1, 0, "1", element_vectors},  // MLA
    {1, 4, "2", element_vectors},  // MLS
    {0, 12, "3", element_shapes},  // SQDMULH
    {0, 13, "4", element_shapes},  // SQRDMULH
};

constexpr ElementOperation float_by_element[] = {
    {0, 1, "F_MLA", float_shapes},
    {0, 5, "F_MLS", float_shapes},
    {0, 9, "F_MUL", float_shapes},
};

}  // namespace

Translation shift_immediate(SimdInstruction insn) {
    const unsigned immh = insn.field(22, 19);
    // The highest set bit of `immh` gives the lane size, so zero has none and must be refused
    // before `bit_width(immh) - 1` wraps.
    if (immh == 0)
        return untranslated("simd-imm");
    if (insn.bit(23))
        return untranslated("simd-shift");

    // An `immh` of 0b0010 has bit width 2 and gives size 1, halfwords. The bits below the highest
    // one belong to the shift amount.
    const unsigned size = std::bit_width(immh) - 1;
    const Arrangement lanes = insn.lanes_of(size);
    // Seven bits hold lane size and amount together. For halfwords a field of 19 means right by 32
    // - 19 = 13 or left by 19 - 16 = 3. The field lies from 8 << size to (16 << size) - 1, so
    // neither subtraction wraps: right shifts run from 1 to the lane's width, left shifts from 0
    // to one less.
    const unsigned right = (16 << size) - insn.field(22, 16);
    const unsigned left = insn.field(22, 16) - (8 << size);
    const unsigned count = lanes.count();
    // The lowest opcode bit is what separates `rshrn` from `shrn` and `sqrshrn` from `sqshrn`, so
    // each pair can share a case.
    const unsigned rounding = insn.field(11, 11);
    const auto emit = [&](Shapes shapes, std::string_view helper, auto... rest) -> Translation {
        if (!lanes.among(shapes))
            return untranslated("simd-shift");
        return call(helper, insn.vd(), insn.vn(), rest...);
    };
    switch (insn.u() << 5 | insn.field(15, 11)) {
    case shl: return emit(vectors_or_doubleword, "v_shift", left, size, 0U, count);
    case sshr:
    // The fifth argument is the mode: 0 shifts left, 1 right with sign, 2 right without.
    case ushr: return emit(vectors_or_doubleword, "v_shift", right, size, 1 + insn.u(), count);
    case ssra:
    case usra: return emit(vectors_or_doubleword, "v_sra", right, size, insn.u(), count);
    case srshr:
    case urshr: return emit(all_vectors, "v_rshr", right, size, insn.u(), count);
    case sshll:
    // The widening and narrowing helpers take Q in place of a lane count, and `size` is that of
    // the narrow lane.
    case ushll: return emit(narrow_vectors, "v_shll", left, size, insn.u(), insn.q());
    case shrn:
    case rshrn: return emit(narrow_vectors, "v_shrn", right, size, insn.q(), rounding);
    case sqshrn:
    case sqrshrn: return emit(narrow_vectors, "v_sqshrn", right, size, insn.q(), rounding);
    case fcvtzs:
    // The helper numbers float lanes from 0 for words and 1 for doublewords, hence the 2 taken
    // off.
    case fcvtzu: return emit(float_vectors, "v_fcvtz_fix", right, size - 2, insn.u(), count);
    default: return untranslated("simd-shift");
    }
}

Translation by_element(SimdInstruction insn) {
    const Arrangement lanes = insn.lanes();
    const auto matches = [&](const ElementOperation& row) {
        return row.u == insn.u() && row.opcode == insn.field(15, 12) && lanes.among(row.shapes);
    };
    // H:L:M counts halfwords. Larger lanes leave M to the register number, and L must be clear for
    // doublewords.
    const unsigned halfword = insn.field(11, 11) << 2 | insn.field(21, 20);
    // Byte lanes must be turned away here, because the shift by `lanes.size - 1` below would wrap
    // for size 0.
    if (lanes.size == 0 || (lanes.size == 3 && insn.bit(21)))
        return untranslated("simd-elem");
    // With H:L:M = 0b101 the index is 5 for halfwords, 2 for words (H:L) and 1 for doublewords
    // (H).
    const unsigned index = halfword >> (lanes.size - 1);
    // For halfwords M is part of the index, which leaves four bits for the register, so only v0 to
    // v15 can be named.
    const std::string source = insn.address_of(lanes.size == 1 ? insn.field(19, 16) : insn.rm());

    // No two rows of the two tables share U and opcode, so the order of the searches does not
    // matter. `v_ielem` gets the element's value, while `v_f3e` gets the register's address and
    // the index.
    for (const ElementOperation& row : integer_by_element) {
        if (matches(row)) {
            return call("v_ielem", insn.vd(), insn.vn(),
                        expression("vget", source, lanes.size, index), row.kind, lanes.size,
                        lanes.count());
        }
    }
    for (const ElementOperation& row : float_by_element) {
        if (matches(row))
            return call("v_f3e", "c", insn.vd(), insn.vn(), source, index, row.kind, insn.sz(),
                        lanes.count());
    }
    return untranslated("simd-elem");
}

}  // namespace ks::lifter::simd
