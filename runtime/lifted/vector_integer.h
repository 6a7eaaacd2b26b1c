// Integer vector instructions whose operands and results have lanes of one size.
#pragma once

#include "lanes.h"
#include "vector_shift.h"
#include "vector_widen.h"

// Computes integer results on whole vectors and writes them back to a guest register. Each v_
// function loads its operands, has a helper pick the operation from a code, and stores last, so
// the destination may also be a source. `size` is the log2 of a lane's bytes, so a lane has 8 <<
// size bits. The last code of each enum falls to its switch's default, so a code added later needs
// a case of its own.
enum { I_ADD, I_SUB, I_MUL, I_CMTST, I_CMGT, I_CMGE, I_CMEQ, I_CMHI, I_CMHS };

static inline Vec vec_integer_binary(Vec a, Vec b, int op, int size) {
    switch (op) {
    case I_ADD: return vec_add(a, b, size);
    case I_SUB: return vec_subtract(a, b, size);
    case I_MUL: return vec_multiply(a, b, size);
    case I_CMTST: return ~vec_equal(a & b, (Vec){0}, size);
    case I_CMGT: return vec_greater(a, b, size);
    // No greater-or-equal primitive is needed: integers are always ordered, so a >= b is exactly
    // not b > a.
    case I_CMGE: return ~vec_greater(b, a, size);
    case I_CMEQ: return vec_equal(a, b, size);
    case I_CMHI: return vec_higher(a, b, size);
    default: return ~vec_higher(b, a, size);
    }
}

static inline void v_i3v(V128* d, const V128* n, const V128* m, int op, int size, int count) {
    vec_store(d, vec_integer_binary(vec_of(n), vec_of(m), op, size), size, count);
}

// In pairs, of which the odd code is the unsigned form (for X_MLA, the subtracting one).
// clang-format off
enum {
    X_SQADD, X_UQADD,
    X_SQSUB, X_UQSUB,
    X_SSHL, X_USHL,
    X_SQSHL, X_UQSHL,
    X_SRSHL, X_URSHL,
    X_SMAX, X_UMAX,
    X_SMIN, X_UMIN,
    X_MLA, X_MLS,
};
// clang-format on

static inline Vec vec_add_saturating(Vec a, Vec b, int subtract, int size, int is_unsigned) {
    const Vec result = subtract ? vec_subtract(a, b, size) : vec_add(a, b, size);
    // A borrow clears the lane to 0; a wrapped sum is below `a` and becomes all ones. In bytes 200
    // + 100 wraps to 44, and 200 > 44 gives 255.
    if (is_unsigned)
        return subtract ? result & ~vec_higher(b, a, size) : result | vec_higher(a, result, size);
    // Signed overflow needs a result whose sign differs from that of `a`, with operands of like
    // sign when adding or unlike sign when subtracting.
    const Vec overflow = vec_negative((a ^ result) & (subtract ? a ^ b : ~(a ^ b)), size);
    // Overflow runs in the direction of the sign of `a`: for bytes the limit is 0x7f, or 0x80
    // where `a` is negative.
    const Vec limit = vec_splat(lane_mask(size) >> 1, size) ^ vec_negative(a, size);
    return vec_select(overflow, limit, result);
}

static inline Vec vec_integer_extended(Vec old, Vec a, Vec b, int op, int size) {
    const int odd = op & 1;
    switch (op - odd) {
    case X_SQADD: return vec_add_saturating(a, b, 0, size, odd);
    case X_SQSUB: return vec_add_saturating(a, b, 1, size, odd);
    case X_SSHL: return vec_shift_by_register(a, b, SHIFT_PLAIN, size, odd);
    case X_SQSHL: return vec_shift_by_register(a, b, SHIFT_SATURATING, size, odd);
    case X_SRSHL: return vec_shift_by_register(a, b, SHIFT_ROUNDING, size, odd);
    case X_SMAX: return vec_maxmin(a, b, 0, size, odd);
    case X_SMIN: return vec_maxmin(a, b, 1, size, odd);
    // 1 + odd is the accumulate kind: 1 adds for X_MLA, 2 subtracts for X_MLS.
    default: return vec_accumulate(old, vec_multiply(a, b, size), 1 + odd, size);
    }
}

static inline void v_i3x(V128* d, const V128* n, const V128* m, int op, int size, int count) {
    vec_store(d, vec_integer_extended(vec_of(d), vec_of(n), vec_of(m), op, size), size, count);
}

// The high halves of the doubled products of one half of the lanes, still at twice their size.
static inline Vec vec_doubling_high(Vec a, Vec b, int high, int size, int rounding) {
    // Shifting one bit less stands in for the doubling, which could overflow the wide lane. For 16
    // bits, -32768 squared is 2^30; shifted by 15 it is 32768, which saturates to 32767.
    const Vec product = vec_multiply_long(a, b, high, size, 0);
    return vec_saturate(vec_shift_for_narrowing(product, (8 << size) - 1, size, rounding), size, 0);
}

// By one element. `kind` is 0 MUL, 1 MLA, 2 MLS, 3 SQDMULH or 4 SQRDMULH.
static inline void v_ielem(V128* d, const V128* n, uint64_t element, int kind, int size,
                           int count) {
    const Vec a = vec_of(n), b = vec_splat(element, size);
    const Vec result = kind < 3 ? vec_accumulate(vec_of(d), vec_multiply(a, b, size), kind, size)
                                : vec_unzip(vec_doubling_high(a, b, 0, size, kind == 4),
                                            vec_doubling_high(a, b, 1, size, kind == 4), 0, size);
    vec_store(d, result, size, count);
}

enum { I1_NOT, I1_NEG, I1_CNT, I1_ABS, I1_REV64, I1_CMEQ0 };

// The set bits of every byte.
static inline Vec vec_count_bits(Vec a) {
    // Counts build up in pairs, nibbles, then bytes: 0xff becomes 0xaa, 0x44, then 8. The masks
    // drop bits shifted in from neighbouring bytes.
    a -= a >> 1 & 0x5555555555555555;
    a = (a & 0x3333333333333333) + (a >> 2 & 0x3333333333333333);
    return (a + (a >> 4)) & 0x0f0f0f0f0f0f0f0f;
}

// With n = 16 this is i ^ 7, so 0 takes 7 and 8 takes 15: lanes never cross the middle.
#define KS_MIRRORED(i, n, part) (i ^ (n / 2 - 1))
KS_DEFINE_PERMUTATION(vec_mirror_halves, KS_MIRRORED)

static inline Vec vec_integer_unary(Vec a, int op, int size) {
    const Vec zero = {0};
    switch (op) {
    case I1_NOT: return ~a;
    case I1_NEG: return vec_subtract(zero, a, size);
    case I1_CNT: return vec_count_bits(a);
    // The most negative value is its own negation, so it stays unchanged.
    case I1_ABS: return vec_maxmin(a, vec_subtract(zero, a, size), 0, size, 0);
    case I1_REV64: return vec_mirror_halves(a, a, 0, size);
    default: return vec_equal(a, zero, size);
    }
}

static inline void v_i1v(V128* d, const V128* n, int op, int size, int count) {
    vec_store(d, vec_integer_unary(vec_of(n), op, size), size, count);
}
