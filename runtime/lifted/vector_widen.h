// Vector instructions whose results are twice or half as wide as their operands, and the sums of
// neighbouring lanes and of whole registers. `size` is that of the narrow lanes; `high` chooses the
// forms that read or write the high half of a register.
#pragma once

#include "lanes.h"

// `op` is 0 ADDL, 1 ADDW, 2 SUBL or 3 SUBW.
static inline void v_addsubl(V128* d, const V128* n, const V128* m, int op, int size,
                             int is_unsigned, int high) {
    const Vec a = op & 1 ? vec_of(n) : vec_widen(vec_of(n), high, size, is_unsigned);
    const Vec b = vec_widen(vec_of(m), high, size, is_unsigned);
    vec_store_q(d, op & 2 ? vec_subtract(a, b, size + 1) : vec_add(a, b, size + 1), 1);
}

static inline Vec vec_multiply_long(Vec a, Vec b, int high, int size, int is_unsigned) {
    return vec_multiply(vec_widen(a, high, size, is_unsigned),
                        vec_widen(b, high, size, is_unsigned), size + 1);
}

// `kind` is 0 for the product alone, 1 to add it to `old` and 2 to subtract it.
static inline Vec vec_accumulate(Vec old, Vec product, int kind, int size) {
    if (kind == 0)
        return product;
    return kind == 1 ? vec_add(old, product, size) : vec_subtract(old, product, size);
}

// MULL, MLAL and MLSL.
static inline void v_long3(V128* d, const V128* n, const V128* m, int kind, int size,
                           int is_unsigned, int high) {
    const Vec product = vec_multiply_long(vec_of(n), vec_of(m), high, size, is_unsigned);
    vec_store_q(d, vec_accumulate(vec_of(d), product, kind, size + 1), 1);
}

static inline void v_xtn(V128* d, const V128* n, int size, int high) {
    vec_store_narrowed(d, vec_of(n), size, high);
}

// SQXTN and UQXTN.
static inline void v_qxtn(V128* d, const V128* n, int size, int high, int is_unsigned) {
    vec_store_narrowed(d, vec_saturate(vec_of(n), size, is_unsigned), size, high);
}

static inline void v_addp(V128* d, const V128* n, const V128* m, int size, int q) {
    const Vec a = vec_of(n), b = vec_of(m);
    const Vec sums = vec_add(vec_unzip_q(a, b, 0, size, q), vec_unzip_q(a, b, 1, size, q), size);
    vec_store_q(d, sums, q);
}

// ADDLP, and ADALP when it is to `accumulate`.
static inline void v_addlp(V128* d, const V128* n, int size, int is_unsigned, int q,
                           int accumulate) {
    const int bits = 8 << size, wide = size + 1;
    const Vec even =
        vec_shift_right(vec_shift_left(vec_of(n), bits, wide), bits, wide, is_unsigned);
    const Vec odd = vec_shift_right(vec_of(n), bits, wide, is_unsigned);
    vec_store_q(d, vec_accumulate(vec_of(d), vec_add(even, odd, wide), accumulate, wide), q);
}

// `kind` is 0 ADDV, 1 MAXV, 2 MINV or 3 ADDLV. Lanes have at most 32 bits.
static inline void v_across(V128* d, const V128* n, int kind, int size, int is_unsigned,
                            int count) {
    int64_t result = 0;
    for (int i = 0; i < count; i++) {
        const int64_t lane =
            is_unsigned ? (int64_t)vget(n, size, i) : vsext(vget(n, size, i), size);
        if (kind == 0 || kind == 3)
            result += lane;
        else if (i == 0 || (kind == 1 ? lane > result : lane < result))
            result = lane;
    }
    vec_store(d, (Vec){(uint64_t)result, 0}, size + (kind == 3), 1);
}
