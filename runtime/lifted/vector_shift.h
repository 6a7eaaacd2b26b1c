// Vector shifts, by an immediate and by the lanes of a register.
#pragma once

#include "lanes.h"

// Adds the last bit shifted out, which unlike adding a half beforehand cannot overflow.
static inline Vec vec_shift_right_rounded(Vec a, int amount, int size, int is_unsigned) {
    const Vec last_out = vec_shift_right(a, amount - 1, size, 1) & vec_splat(1, size);
    return vec_add(vec_shift_right(a, amount, size, is_unsigned), last_out, size);
}

// `kind` is 0 SHL, 1 SSHR or 2 USHR.
static inline void v_shift(V128* d, const V128* n, int amount, int size, int kind, int count) {
    const Vec result = kind == 0 ? vec_shift_left(vec_of(n), amount, size)
                                 : vec_shift_right(vec_of(n), amount, size, kind == 2);
    vec_store(d, result, size, count);
}

// SSRA and USRA.
static inline void v_sra(V128* d, const V128* n, int amount, int size, int is_unsigned, int count) {
    const Vec shifted = vec_shift_right(vec_of(n), amount, size, is_unsigned);
    vec_store(d, vec_add(vec_of(d), shifted, size), size, count);
}

// SRSHR and URSHR.
static inline void v_rshr(V128* d, const V128* n, int amount, int size, int is_unsigned,
                          int count) {
    vec_store(d, vec_shift_right_rounded(vec_of(n), amount, size, is_unsigned), size, count);
}

// SSHLL and USHLL.
static inline void v_shll(V128* d, const V128* n, int amount, int size, int is_unsigned, int high) {
    const Vec wide = vec_widen(vec_of(n), high, size, is_unsigned);
    vec_store_q(d, vec_shift_left(wide, amount, size + 1), 1);
}

static inline Vec vec_shift_for_narrowing(Vec wide, int amount, int size, int rounding) {
    return rounding ? vec_shift_right_rounded(wide, amount, size + 1, 0)
                    : vec_shift_right(wide, amount, size + 1, 0);
}

// SHRN and RSHRN.
static inline void v_shrn(V128* d, const V128* n, int amount, int size, int high, int rounding) {
    vec_store_narrowed(d, vec_shift_for_narrowing(vec_of(n), amount, size, rounding), size, high);
}

// SQSHRN and SQRSHRN.
static inline void v_sqshrn(V128* d, const V128* n, int amount, int size, int high, int rounding) {
    const Vec shifted = vec_shift_for_narrowing(vec_of(n), amount, size, rounding);
    vec_store_narrowed(d, vec_saturate(shifted, size, 0), size, high);
}

typedef enum { SHIFT_PLAIN, SHIFT_ROUNDING, SHIFT_SATURATING } ShiftKind;

// SSHL, USHL and their rounding and saturating forms. The low byte of each lane of `amounts` is a
// signed count: left when positive, right when negative, and possibly beyond the lane's width.
static inline Vec vec_shift_by_register(Vec a, Vec amounts, ShiftKind kind, int size,
                                        int is_unsigned) {
    const Vec zero = {0}, one = vec_splat(1, size), byte = vec_splat(0xff, size);
    const Vec last_bit = vec_splat((8 << size) - 1, size);
    const Vec sign = is_unsigned ? zero : vec_negative(a, size);

    const Vec left = amounts & byte;
    const Vec too_far_left = vec_higher(left, last_bit, size);
    Vec raised = vec_shift_left_by(a, left & last_bit, size) & ~too_far_left;
    if (kind == SHIFT_SATURATING) {
        const Vec back = is_unsigned ? vec_logical_shift_by(raised, left & last_bit, size)
                                     : vec_arithmetic_shift_by(raised, left & last_bit, size);
        const Vec limit = vec_splat(lane_mask(size) >> !is_unsigned, size) ^ sign;
        raised = vec_select(vec_equal(back, a, size), raised, limit);
    }

    // To the right in two steps, the second by one bit, so that rounding can see that bit.
    const Vec first_step = ~amounts & byte;
    const Vec too_far_right = vec_higher(first_step, last_bit, size);
    const Vec almost =
        (vec_logical_shift_by(a ^ sign, first_step & last_bit, size) & ~too_far_right) ^ sign;
    Vec lowered = vec_shift_right(almost, 1, size, is_unsigned);
    if (kind == SHIFT_ROUNDING)
        lowered = vec_add(lowered, almost & one, size);

    return vec_select(vec_higher(left, vec_splat(INT8_MAX, size), size), lowered, raised);
}
