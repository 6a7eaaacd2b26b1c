// The vocabulary of the vector helpers: a register's value as a compiler vector, and the operations
// on all its lanes that the host does in an instruction or two.
//
// `size` is the log2 of a lane's bytes. A helper reads its sources into values before it stores its
// result, so the destination may be a source.
#pragma once

#include "context.h"

#define KS_VECTOR(bytes) __attribute__((vector_size(bytes), may_alias))
typedef uint8_t U8x16 KS_VECTOR(16);
typedef uint16_t U16x8 KS_VECTOR(16);
typedef uint32_t U32x4 KS_VECTOR(16);
typedef uint64_t U64x2 KS_VECTOR(16);
typedef int8_t S8x16 KS_VECTOR(16);
typedef int16_t S16x8 KS_VECTOR(16);
typedef int32_t S32x4 KS_VECTOR(16);
typedef int64_t S64x2 KS_VECTOR(16);
typedef float F32x4 KS_VECTOR(16);
typedef double F64x2 KS_VECTOR(16);
#undef KS_VECTOR

// A value whose lanes have no type yet.
typedef U64x2 Vec;

// For what is too long or too rare to repeat at every instruction.
#define KS_OUT_OF_LINE static __attribute__((noinline, unused, const))

static inline Vec vec_of(const V128* reg) { return *(const Vec*)reg; }

// The bits of one lane.
static inline uint64_t lane_mask(int size) { return ~0ULL >> (64 - (8 << size)); }

// Stores the first `count` lanes and clears the rest of the register.
static inline void vec_store(V128* reg, Vec value, int size, int count) {
    const int bytes = count << size;
    if (bytes < 16)
        value &= (Vec){~0ULL >> (64 - 8 * bytes), 0};
    *(Vec*)reg = value;
}

// Stores the whole value when `q` is set, else its low half.
static inline void vec_store_q(V128* reg, Vec value, int q) { vec_store(reg, value, 3, 1 + q); }

static inline uint64_t vget(const V128* reg, int size, int index) {
    switch (size) {
    case 0: return reg->b[index];
    case 1: return reg->h[index];
    case 2: return reg->w[index];
    default: return reg->d[index];
    }
}

// Writes the whole register, so that the next load of it does not wait for two stores to merge.
#define KS_SET_LANE(Lanes)          \
    {                               \
        Lanes lanes = *(Lanes*)reg; \
        lanes[index] = value;       \
        *(Lanes*)reg = lanes;       \
    }
static inline void vset(V128* reg, int size, int index, uint64_t value) {
    switch (size) {
    case 0: KS_SET_LANE(U8x16) break;
    case 1: KS_SET_LANE(U16x8) break;
    case 2: KS_SET_LANE(U32x4) break;
    default: KS_SET_LANE(U64x2)
    }
}
#undef KS_SET_LANE

static inline int64_t vsext(uint64_t value, int size) {
    const int unused = 64 - (8 << size);
    return (int64_t)(value << unused) >> unused;
}

static inline Vec vec_splat(uint64_t value, int size) {
    switch (size) {
    case 0: return (Vec)((U8x16){0} + (uint8_t)value);
    case 1: return (Vec)((U16x8){0} + (uint16_t)value);
    case 2: return (Vec)((U32x4){0} + (uint32_t)value);
    default: return (Vec){value, value};
    }
}

// The bits of `a` where `mask` is set, and of `b` elsewhere.
static inline Vec vec_select(Vec mask, Vec a, Vec b) { return (a & mask) | (b & ~mask); }

// A C operator on Unsigned or Signed lanes. A comparison gives all ones or all zeros in each lane.
#define KS_DEFINE_LANEWISE(name, kind, op)                     \
    static inline Vec name(Vec a, Vec b, int size) {           \
        switch (size) {                                        \
        case 0: return (Vec)((kind##8x16)a op(kind##8x16) b);  \
        case 1: return (Vec)((kind##16x8)a op(kind##16x8) b);  \
        case 2: return (Vec)((kind##32x4)a op(kind##32x4) b);  \
        default: return (Vec)((kind##64x2)a op(kind##64x2) b); \
        }                                                      \
    }
KS_DEFINE_LANEWISE(vec_add, U, +)
KS_DEFINE_LANEWISE(vec_subtract, U, -)
KS_DEFINE_LANEWISE(vec_multiply, U, *)
KS_DEFINE_LANEWISE(vec_equal, U, ==)
KS_DEFINE_LANEWISE(vec_higher, U, >)
KS_DEFINE_LANEWISE(vec_greater, S, >)
KS_DEFINE_LANEWISE(vec_shift_left_by, U, <<)
KS_DEFINE_LANEWISE(vec_logical_shift_by, U, >>)
KS_DEFINE_LANEWISE(vec_arithmetic_shift_by, S, >>)
#undef KS_DEFINE_LANEWISE

static inline Vec vec_shift_left(Vec a, int amount, int size) {
    return vec_shift_left_by(a, vec_splat(amount, size), size);
}

// The amount may be the whole width of a lane.
static inline Vec vec_shift_right(Vec a, int amount, int size, int is_unsigned) {
    const int whole = amount == 8 << size;
    if (is_unsigned)
        return whole ? (Vec){0} : vec_logical_shift_by(a, vec_splat(amount, size), size);
    return vec_arithmetic_shift_by(a, vec_splat(amount - whole, size), size);
}

static inline Vec vec_negative(Vec a, int size) { return vec_greater((Vec){0}, a, size); }

static inline Vec vec_maxmin(Vec a, Vec b, int minimum, int size, int is_unsigned) {
    const Vec a_above = is_unsigned ? vec_higher(a, b, size) : vec_greater(a, b, size);
    return minimum ? vec_select(a_above, b, a) : vec_select(a_above, a, b);
}

// Defines a permutation of two values. Lane i of the result is lane `source(i, lanes, part)` of the
// lanes of `a` followed by those of `b`; `part` is 0 or 1, as in UZP1 and UZP2.
#define KS_SOURCES_2(source, i, n, part) source((i), n, part), source((i + 1), n, part)
#define KS_SOURCES_4(source, i, n, part) \
    KS_SOURCES_2(source, i, n, part), KS_SOURCES_2(source, i + 2, n, part)
#define KS_SOURCES_8(source, i, n, part) \
    KS_SOURCES_4(source, i, n, part), KS_SOURCES_4(source, i + 4, n, part)
#define KS_SOURCES_16(source, i, n, part) \
    KS_SOURCES_8(source, i, n, part), KS_SOURCES_8(source, i + 8, n, part)
#define KS_SHUFFLE(Lanes, n, source)                                                          \
    (Vec)(part ? __builtin_shufflevector((Lanes)a, (Lanes)b, KS_SOURCES_##n(source, 0, n, 1)) \
               : __builtin_shufflevector((Lanes)a, (Lanes)b, KS_SOURCES_##n(source, 0, n, 0)))
#define KS_DEFINE_PERMUTATION(name, source)                    \
    static inline Vec name(Vec a, Vec b, int part, int size) { \
        switch (size) {                                        \
        case 0: return KS_SHUFFLE(U8x16, 16, source);          \
        case 1: return KS_SHUFFLE(U16x8, 8, source);           \
        case 2: return KS_SHUFFLE(U32x4, 4, source);           \
        default: return KS_SHUFFLE(U64x2, 2, source);          \
        }                                                      \
    }
#define KS_UNZIP(i, n, part) (2 * i + part)
#define KS_ZIP(i, n, part) (i % 2 * n + i / 2 + part * n / 2)
#define KS_TRANSPOSE(i, n, part) (i % 2 * n + i / 2 * 2 + part)
KS_DEFINE_PERMUTATION(vec_unzip, KS_UNZIP)
KS_DEFINE_PERMUTATION(vec_zip, KS_ZIP)
KS_DEFINE_PERMUTATION(vec_transpose, KS_TRANSPOSE)

// The even or, with `part` set, odd lanes of two whole registers (`q`) or two low halves.
static inline Vec vec_unzip_q(Vec a, Vec b, int part, int size, int q) {
    return q ? vec_unzip(a, b, part, size) : vec_unzip(vec_zip(a, b, 0, 3), b, part, size);
}

// The lanes of the low or the high half at twice their size.
static inline Vec vec_widen(Vec a, int high, int size, int is_unsigned) {
    return vec_zip(a, is_unsigned ? (Vec){0} : vec_negative(a, size), high, size);
}

// Stores the low halves of lanes twice `size`: in the high half of the register beside what its low
// half holds, or in the low half alone.
static inline void vec_store_narrowed(V128* reg, Vec wide, int size, int high) {
    const Vec narrow = vec_unzip(wide, (Vec){0}, 0, size);
    *(Vec*)reg = high ? vec_zip(vec_of(reg), narrow, 0, 3) : narrow;
}

// Lanes twice `size`, limited to what a lane of `size` can hold.
static inline Vec vec_saturate(Vec wide, int size, int is_unsigned) {
    const Vec highest = vec_splat(lane_mask(size) >> !is_unsigned, size + 1);
    const Vec limited = vec_maxmin(wide, highest, 1, size + 1, is_unsigned);
    return is_unsigned ? limited : vec_maxmin(limited, ~highest, 0, size + 1, 0);
}
