// Advanced SIMD arithmetic on whole registers.
#include <span>

#include "lifter/translate/format_text.h"
#include "lifter/translate/precision.h"
#include "lifter/translate/simd.h"

namespace ks::lifter::simd {
namespace {

// An operation that a helper chooses by its code.
struct Operation {
    unsigned opcode;  // for floating point, with bit 23 of the word in front
    unsigned u;
    std::string_view code;
    Shapes shapes;
};

// In front of a floating-point opcode: bit 23 is set.
constexpr unsigned high = 32;

constexpr Operation plain_three_same[] = {
    {6, 0, "I_CMGT", vectors_or_doubleword},   {6, 1, "I_CMHI", vectors_or_doubleword},
    {7, 0, "I_CMGE", vectors_or_doubleword},   {7, 1, "I_CMHS", vectors_or_doubleword},
    {16, 0, "I_ADD", vectors_or_doubleword},   {16, 1, "I_SUB", vectors_or_doubleword},
    {17, 0, "I_CMTST", vectors_or_doubleword}, {17, 1, "I_CMEQ", vectors_or_doubleword},
    {19, 0, "I_MUL", narrow_vectors},
};

constexpr Operation extended_three_same[] = {
    {1, 0, "X_SQADD", all_shapes},
    {1, 1, "X_UQADD", all_shapes},
    {5, 0, "X_SQSUB", all_shapes},
    {5, 1, "X_UQSUB", all_shapes},
    {8, 0, "X_SSHL", vectors_or_doubleword},
    {8, 1, "X_USHL", vectors_or_doubleword},
    {9, 0, "X_SQSHL", all_shapes},
    {9, 1, "X_UQSHL", all_shapes},
    {10, 0, "X_SRSHL", vectors_or_doubleword},
    {10, 1, "X_URSHL", vectors_or_doubleword},
    {12, 0, "X_SMAX", narrow_vectors},
    {12, 1, "X_UMAX", narrow_vectors},
    {13, 0, "X_SMIN", narrow_vectors},
    {13, 1, "X_UMIN", narrow_vectors},
    {18, 0, "X_MLA", narrow_vectors},
    {18, 1, "X_MLS", narrow_vectors},
};

constexpr Operation float_three_same[] = {
    {24, 0, "F_MAXNM", float_vectors}, {high | 24, 0, "F_MINNM", float_vectors},
    {25, 0, "F_MLA", float_vectors},   {high | 25, 0, "F_MLS", float_vectors},
    {26, 0, "F_ADD", float_vectors},   {high | 26, 0, "F_SUB", float_vectors},
    {26, 1, "F_ADDP", float_vectors},  {high | 26, 1, "F_ABD", float_shapes},
    {27, 1, "F_MUL", float_vectors},   {28, 0, "F_CMEQ", float_shapes},
    {28, 1, "F_CMGE", float_shapes},   {high | 28, 1, "F_CMGT", float_shapes},
    {30, 0, "F_MAX", float_vectors},   {high | 30, 0, "F_MIN", float_vectors},
    {31, 0, "F_RECPS", float_shapes},  {high | 31, 0, "F_RSQRTS", float_shapes},
    {31, 1, "F_DIV", float_vectors},
};

constexpr Operation integer_two_register[] = {
    {0, 0, "I1_REV64", narrow_vectors},
    {5, 0, "I1_CNT", vectors(0)},
    {5, 1, "I1_NOT", vectors(0)},
    {9, 0, "I1_CMEQ0", vectors_or_doubleword},
    {11, 0, "I1_ABS", vectors_or_doubleword},
    {11, 1, "I1_NEG", vectors_or_doubleword},
};

constexpr Operation float_two_register[] = {
    {high | 12, 0, "F1_CMGT0", float_shapes}, {high | 12, 1, "F1_CMGE0", float_shapes},
    {high | 13, 0, "F1_CMEQ0", float_shapes}, {high | 13, 1, "F1_CMLE0", float_shapes},
    {high | 14, 0, "F1_CMLT0", float_shapes}, {high | 31, 1, "F1_SQRT", float_vectors},
    {high | 15, 0, "F1_ABS", float_vectors},  {high | 15, 1, "F1_NEG", float_vectors},
    {high | 27, 0, "F1_CVTZS", float_shapes}, {high | 27, 1, "F1_CVTZU", float_shapes},
    {29, 0, "F1_SCVTF", float_shapes},        {29, 1, "F1_UCVTF", float_shapes},
    {high | 29, 0, "F1_RECPE", float_shapes}, {high | 29, 1, "F1_RSQRTE", float_shapes},
};

// The code is v_frint's mode.
constexpr Operation roundings[] = {
    {24, 0, "0", float_vectors},         // FRINTN
    {25, 0, "1", float_vectors},         // FRINTM
    {high | 24, 0, "2", float_vectors},  // FRINTP
    {high | 25, 0, "3", float_vectors},  // FRINTZ
    {24, 1, "4", float_vectors},         // FRINTA
};

struct Helper {
    std::string_view name;
    std::span<const Operation> operations;
    bool is_float;
};

constexpr Helper three_same_helpers[] = {
    {"v_i3v", plain_three_same, false},
    {"v_i3x", extended_three_same, false},
    {"v_f3v", float_three_same, true},
};

constexpr Helper two_register_helpers[] = {
    {"v_i1v", integer_two_register, false},
    {"v_f1v", float_two_register, true},
    {"v_frint", roundings, true},
};

unsigned float_opcode(SimdInstruction insn, unsigned opcode) {
    return insn.bit(23) ? high | opcode : opcode;
}

// The call of the first helper that has the instruction's operation in its arrangement.
std::optional<std::string> call_by_table(std::span<const Helper> helpers, SimdInstruction insn,
                                         unsigned opcode, std::string_view registers) {
    for (const Helper& helper : helpers) {
        const Arrangement lanes = helper.is_float ? insn.float_lanes() : insn.lanes();
        const unsigned wanted = helper.is_float ? float_opcode(insn, opcode) : opcode;
        for (const Operation& row : helper.operations) {
            if (row.opcode == wanted && row.u == insn.u() && lanes.among(row.shapes)) {
                // Floating point takes the context for the guest's NaN rule.
                if (helper.is_float)
                    return call(helper.name, "c", registers, row.code, insn.sz(), lanes.count());
                return call(helper.name, registers, row.code, insn.size(), lanes.count());
            }
        }
    }
    return std::nullopt;
}

Translation scalar_pairwise(SimdInstruction insn) {
    enum { faddp = 13, addp = 27 };
    const unsigned opcode = insn.field(16, 12);
    if (insn.u() && float_opcode(insn, opcode) == faddp) {
        const Precision precision = precision_of(insn.sz());
        const std::string a = precision.read(insn.rn(), 0), b = precision.read(insn.rn(), 1);
        return precision.write(insn.rd(), format_text(FMT_COMPILE("fnan{}_of(c, {} + {}, {}, {})"),
                                                      precision.bits, a, b, a, b));
    }
    if (!insn.u() && opcode == addp && insn.size() == 3) {
        return format_text(
            FMT_COMPILE("{{ uint64_t t = c->v[{0}].d[0] + c->v[{0}].d[1]; c->v[{1}].d[0] = t; "
                        "c->v[{1}].d[1] = 0; }}"),
            insn.rn(), insn.rd());
    }
    return untranslated("simd-e");
}

}  // namespace

Translation three_same(SimdInstruction insn) {
    enum { addp = 23, first_float = 24 };
    const unsigned opcode = insn.field(15, 11);
    const std::string registers =
        format_text(FMT_COMPILE("{}, {}, {}"), insn.vd(), insn.vn(), insn.vm());
    if (auto text = call_by_table(three_same_helpers, insn, opcode, registers))
        return *std::move(text);
    if (opcode == addp && !insn.u() && insn.lanes().among(all_vectors))
        return call("v_addp", registers, insn.size(), insn.q());
    return untranslated(opcode < first_float ? "simd-i3" : "simd-f3");
}

Translation three_different(SimdInstruction insn) {
    enum { addl, addw, subl, subw, mlal = 8, mlsl = 10, mull = 12 };
    const auto widening = [&](std::string_view helper, unsigned kind) {
        return call(helper, insn.vd(), insn.vn(), insn.vm(), kind, insn.size(), insn.u(), insn.q());
    };
    if (insn.lanes().among(narrow_vectors)) {
        switch (const unsigned opcode = insn.field(15, 12)) {
        case addl:
        case addw:
        case subl:
        case subw: return widening("v_addsubl", opcode);
        case mull: return widening("v_long3", 0);
        case mlal: return widening("v_long3", 1);
        case mlsl: return widening("v_long3", 2);
        }
    }
    return untranslated("simd-e");
}

Translation two_register(SimdInstruction insn) {
    enum { addlp = 2, adalp = 6, xtn = 18, qxtn = 20, fcvta = 28 };
    const unsigned opcode = insn.field(16, 12);
    const std::string registers = format_text(FMT_COMPILE("{}, {}"), insn.vd(), insn.vn());
    if (auto text = call_by_table(two_register_helpers, insn, opcode, registers))
        return *std::move(text);
    if (float_opcode(insn, opcode) == fcvta && insn.float_lanes().among(float_shapes))
        return call("v_fcvta", registers, insn.sz(), insn.u(), insn.float_lanes().count());
    if (insn.lanes().among(narrow_vectors)) {
        if (opcode == addlp || opcode == adalp)
            return call("v_addlp", registers, insn.size(), insn.u(), insn.q(),
                        int{opcode == adalp});
        if (opcode == xtn && !insn.u())
            return call("v_xtn", registers, insn.size(), insn.q());
        if (opcode == qxtn)
            return call("v_qxtn", registers, insn.size(), insn.q(), insn.u());
    }
    return untranslated("simd-misc");
}

Translation across_lanes(SimdInstruction insn) {
    enum { addlv = 3, maxv = 10, minv = 26, addv = 27 };
    constexpr Shapes four_lanes_or_more = vectors(0) | vectors(1) | full_vector(2);
    if (insn.is_scalar())
        return scalar_pairwise(insn);
    const Arrangement lanes = insn.lanes();
    const auto reduction = [&](unsigned kind) {
        return call("v_across", insn.vd(), insn.vn(), kind, lanes.size, insn.u(), lanes.count());
    };
    if (lanes.among(four_lanes_or_more)) {
        switch (insn.field(16, 12)) {
        case maxv: return reduction(1);
        case minv: return reduction(2);
        case addlv: return reduction(3);
        case addv:
            if (!insn.u())
                return reduction(0);
        }
    }
    return untranslated("simd-e");
}

}  // namespace ks::lifter::simd
