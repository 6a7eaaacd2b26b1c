// Floating-point vector instructions. `sz` is 0 for lanes of singles and 1 for doubles.
#pragma once

#include "estimates.h"
#include "floating.h"
#include "lanes.h"

#define KS_DEFINE_FLOAT_LANEWISE(name, op)                                     \
    static inline Vec name(Vec a, Vec b, int sz) {                             \
        return sz ? (Vec)((F64x2)a op(F64x2) b) : (Vec)((F32x4)a op(F32x4) b); \
    }
KS_DEFINE_FLOAT_LANEWISE(fvec_add, +)
KS_DEFINE_FLOAT_LANEWISE(fvec_subtract, -)
KS_DEFINE_FLOAT_LANEWISE(fvec_multiply, *)
KS_DEFINE_FLOAT_LANEWISE(fvec_divide, /)
KS_DEFINE_FLOAT_LANEWISE(fvec_equal, ==)
KS_DEFINE_FLOAT_LANEWISE(fvec_greater, >)
KS_DEFINE_FLOAT_LANEWISE(fvec_at_least, >=)
#undef KS_DEFINE_FLOAT_LANEWISE

// A C math function on every lane of `a`; the compiler makes one instruction of them where it can.
#define KS_EACH_LANE(function, a, sz)                                          \
    (sz ? (Vec)(F64x2){function(((F64x2)a)[0]), function(((F64x2)a)[1])}       \
        : (Vec)(F32x4){function##f(((F32x4)a)[0]), function##f(((F32x4)a)[1]), \
                       function##f(((F32x4)a)[2]), function##f(((F32x4)a)[3])})

static inline Vec fvec_splat(double value, int sz) {
    return vec_splat(sz ? f64_to_bits(value) : f32_to_bits((float)value), 2 + sz);
}

static inline Vec fvec_negate(Vec a, int sz) { return sz ? (Vec)(-(F64x2)a) : (Vec)(-(F32x4)a); }

static inline Vec fvec_absolute(Vec a, int sz) { return a & ~fvec_splat(-0.0, sz); }

static inline Vec fvec_is_nan(Vec a, int sz) { return ~fvec_equal(a, a, sz); }

// The guest's NaN in each lane where `result` is a NaN, by the rule of floating.h; `first` to
// `third` are the operands in the order that the rule takes them.
static __attribute__((noinline, cold, const, unused)) Vec fvec_nan_lanes(uint32_t fpcr, Vec result,
                                                                         Vec first, Vec second,
                                                                         Vec third, int sz) {
    V128 lanes = {{result[0], result[1]}}, x = {{first[0], first[1]}}, y = {{second[0], second[1]}},
         z = {{third[0], third[1]}};
    for (int i = 0; i < 4 >> sz; i++) {
        if (sz && lanes.df[i] != lanes.df[i])
            lanes.df[i] = f64_nan3(fpcr, x.df[i], y.df[i], z.df[i]);
        else if (!sz && lanes.f[i] != lanes.f[i])
            lanes.f[i] = f32_nan3(fpcr, x.f[i], y.f[i], z.f[i]);
    }
    return vec_of(&lanes);
}

// Whether a lane of `result` is a NaN. On x86 the mask's sign bits go to a general register, a uop
// cheaper than the vector test that the compiler would make of any other way of asking.
static inline int fvec_any_lane(Vec nan) {
#if defined(__x86_64__) && defined(__AVX__)
    int lanes;
    __asm__("vmovmskps %1, %0" : "=r"(lanes) : "x"(nan));
    return lanes;
#elif defined(__x86_64__)
    int lanes;
    __asm__("movmskps %1, %0" : "=r"(lanes) : "x"(nan));
    return lanes;
#else
    return (nan[0] | nan[1]) != 0;
#endif
}

static inline int fvec_any_nan(Vec result, int sz) {
    return fvec_any_lane(fvec_is_nan(result, sz));
}

// A run of operations to which the compile step's rewriting gave KS_HOST_NAN tests the registers
// that they wrote once, at its end, for a NaN of either precision (a NaN of double precision is one
// of single precision in its high half), and runs again with the guest's rule if it finds one.
static inline Vec run_nan_lanes(const V128* reg) { return fvec_is_nan(vec_of(reg), 0); }
static inline int run_has_nan(Vec lanes) { return fvec_any_lane(lanes); }
// The same for a run whose results other than one lane of single precision make a NaN there too.
static inline int run_single_nan(float value) { return value != value; }

static inline Vec fvec_nans3(const Ctx* c, Vec result, Vec first, Vec second, Vec third, int sz) {
    if (!c || __builtin_expect(!fvec_any_nan(result, sz), 1))
        return result;
    return fvec_nan_lanes(c->fpcr, result, first, second, third, sz);
}

static inline Vec fvec_nans(const Ctx* c, Vec result, Vec a, Vec b, int sz) {
    return fvec_nans3(c, result, a, b, b, sz);
}

// a * b + addend, rounded once.
static inline Vec fvec_fused(Vec a, Vec b, Vec addend, int sz) {
#if __has_builtin(__builtin_elementwise_fma)
    return sz ? (Vec)__builtin_elementwise_fma((F64x2)a, (F64x2)b, (F64x2)addend)
              : (Vec)__builtin_elementwise_fma((F32x4)a, (F32x4)b, (F32x4)addend);
#else
    V128 x = {{a[0], a[1]}}, y = {{b[0], b[1]}}, sum = {{addend[0], addend[1]}};
    for (int i = 0; i < 4 >> sz; i++) {
        if (sz)
            sum.df[i] = fma(x.df[i], y.df[i], sum.df[i]);
        else
            sum.f[i] = fmaf(x.f[i], y.f[i], sum.f[i]);
    }
    return vec_of(&sum);
#endif
}

// a * b + addend by the guest's NaN rule, which takes the addend first.
static __attribute__((noinline, cold, const, unused)) Vec fvec_fused_nan_lanes(uint32_t fpcr,
                                                                               Vec result, Vec a,
                                                                               Vec b, Vec addend,
                                                                               int sz) {
    V128 lanes = {{result[0], result[1]}}, x = {{a[0], a[1]}}, y = {{b[0], b[1]}},
         z = {{addend[0], addend[1]}};
    for (int i = 0; i < 4 >> sz; i++) {
        if (sz && lanes.df[i] != lanes.df[i])
            lanes.df[i] = f64_fused_nan(fpcr, x.df[i], y.df[i], z.df[i]);
        else if (!sz && lanes.f[i] != lanes.f[i])
            lanes.f[i] = f32_fused_nan(fpcr, x.f[i], y.f[i], z.f[i]);
    }
    return vec_of(&lanes);
}

static inline Vec fvec_guest_fused(const Ctx* c, Vec a, Vec b, Vec addend, int sz) {
    const Vec result = fvec_fused(a, b, addend, sz);
    if (!c || __builtin_expect(!fvec_any_nan(result, sz), 1))
        return result;
    return fvec_fused_nan_lanes(c->fpcr, result, a, b, addend, sz);
}

static inline Vec fvec_is_quiet_nan(Vec a, int sz) {
    return ~vec_greater(fvec_splat(__builtin_nan(""), sz), fvec_absolute(a, sz), 2 + sz);
}

// The rules of fp_maxmin32, without branches.
static inline Vec fvec_maxmin(Vec a, Vec b, int minimum, int prefer_number, int sz) {
    if (prefer_number) {
        a = vec_select(fvec_is_quiet_nan(a, sz), b, a);
        b = vec_select(fvec_is_quiet_nan(b, sz), a, b);
    }
    const Vec chosen = vec_select(minimum ? fvec_greater(b, a, sz) : fvec_greater(a, b, sz), a, b);
    const Vec ordered = vec_select(fvec_equal(a, b, sz), minimum ? a | b : a & b, chosen);
    return vec_select(fvec_is_nan(a, sz) | fvec_is_nan(b, sz), fvec_add(a, b, sz), ordered);
}

// constant - a * b, rounded once, where infinity times zero counts as zero.
static inline Vec fvec_newton_step(Vec a, Vec b, double constant, int sz) {
    const Vec start = fvec_splat(constant, sz);
    const Vec result = fvec_fused(fvec_negate(a, sz), b, start, sz);
    const Vec invalid = fvec_is_nan(result, sz) & ~(fvec_is_nan(a, sz) | fvec_is_nan(b, sz));
    return vec_select(invalid, start, result);
}

// (3 - a * b) / 2, rounded once. Halving the larger operand is exact whenever the product matters,
// and cannot overflow as 3 - a * b might.
static inline Vec fvec_root_step(Vec a, Vec b, int sz) {
    const Vec a_larger = fvec_greater(fvec_absolute(a, sz), fvec_absolute(b, sz), sz);
    const Vec halved = fvec_multiply(vec_select(a_larger, a, b), fvec_splat(0.5, sz), sz);
    return fvec_newton_step(halved, vec_select(a_larger, b, a), 1.5, sz);
}

// clang-format off
enum {
    F_ADD, F_SUB, F_MUL, F_DIV, F_MLA, F_MLS, F_MAX, F_MIN, F_MAXNM, F_MINNM, F_ABD, F_ADDP,
    F_CMEQ, F_CMGE, F_CMGT, F_RECPS, F_RSQRTS,
};
// clang-format on

static inline Vec fvec_binary(const Ctx* c, Vec old, Vec a, Vec b, int op, int sz, int q) {
    switch (op) {
    case F_ADD: return fvec_nans(c, fvec_add(a, b, sz), a, b, sz);
    case F_SUB: return fvec_nans(c, fvec_subtract(a, b, sz), a, b, sz);
    case F_MUL: return fvec_nans(c, fvec_multiply(a, b, sz), a, b, sz);
    case F_DIV: return fvec_nans(c, fvec_divide(a, b, sz), a, b, sz);
    case F_MLA: return fvec_guest_fused(c, a, b, old, sz);
    case F_MLS: return fvec_guest_fused(c, fvec_negate(a, sz), b, old, sz);
    case F_MAX:
    case F_MIN: return fvec_nans(c, fvec_maxmin(a, b, op == F_MIN, 0, sz), a, b, sz);
    case F_MAXNM:
    case F_MINNM: return fvec_nans(c, fvec_maxmin(a, b, op == F_MINNM, 1, sz), a, b, sz);
    case F_ABD: return fvec_absolute(fvec_nans(c, fvec_subtract(a, b, sz), a, b, sz), sz);
    case F_ADDP: {
        const Vec low = vec_unzip_q(a, b, 0, 2 + sz, q), high = vec_unzip_q(a, b, 1, 2 + sz, q);
        return fvec_nans(c, fvec_add(low, high, sz), low, high, sz);
    }
    case F_CMEQ: return fvec_equal(a, b, sz);
    case F_CMGE: return fvec_at_least(a, b, sz);
    case F_CMGT: return fvec_greater(a, b, sz);
    // The steps negate their first operand before they look at NaNs.
    case F_RECPS: return fvec_nans(c, fvec_newton_step(a, b, 2, sz), fvec_negate(a, sz), b, sz);
    default: return fvec_nans(c, fvec_root_step(a, b, sz), fvec_negate(a, sz), b, sz);
    }
}

static inline void v_f3v(const Ctx* c, V128* d, const V128* n, const V128* m, int op, int sz,
                         int count) {
    const int q = count == 4 >> sz;
    vec_store(d, fvec_binary(c, vec_of(d), vec_of(n), vec_of(m), op, sz, q), 2 + sz, count);
}

// By element `index` of `m`.
static inline void v_f3e(const Ctx* c, V128* d, const V128* n, const V128* m, int index, int op,
                         int sz, int count) {
    V128 element;
    *(Vec*)&element = vec_splat(sz ? vec_of(m)[index] : ((U32x4)vec_of(m))[index], 2 + sz);
    v_f3v(c, d, n, &element, op, sz, count);
}

// `mode` is 0 FRINTN, 1 FRINTM, 2 FRINTP, 3 FRINTZ or 4 FRINTA.
static inline Vec fvec_round(Vec a, int mode, int sz) {
    switch (mode) {
    case 0: return KS_EACH_LANE(rint, a, sz);
    case 1: return KS_EACH_LANE(floor, a, sz);
    case 2: return KS_EACH_LANE(ceil, a, sz);
    case 3: return KS_EACH_LANE(trunc, a, sz);
    default: return KS_EACH_LANE(round, a, sz);
    }
}

static inline void v_frint(const Ctx* c, V128* d, const V128* n, int mode, int sz, int count) {
    const Vec a = vec_of(n);
    vec_store(d, fvec_nans(c, fvec_round(a, mode, sz), a, a, sz), 2 + sz, count);
}

// Toward zero and saturating; a NaN gives 0. Only lanes that fit reach the host's conversion.
static inline Vec fvec_to_integer(Vec a, int sz, int is_unsigned) {
    const double limit = (sz ? 0x1p63 : 0x1p31) * (is_unsigned ? 2 : 1);
    const Vec lowest = fvec_splat(is_unsigned ? 0 : -limit, sz);
    const Vec above = fvec_at_least(a, fvec_splat(limit, sz), sz);
    const Vec fitting = a & fvec_at_least(a, lowest, sz) & ~above;
    if (is_unsigned) {
        return above | (sz ? __builtin_convertvector((F64x2)fitting, U64x2)
                           : (Vec) __builtin_convertvector((F32x4)fitting, U32x4));
    }
    const Vec highest = vec_splat(lane_mask(2 + sz) >> 1, 2 + sz);
    return (above & highest) | (fvec_greater(lowest, a, sz) & ~highest) |
           (sz ? (Vec) __builtin_convertvector((F64x2)fitting, S64x2)
               : (Vec) __builtin_convertvector((F32x4)fitting, S32x4));
}

// FCVTAS and FCVTAU.
static inline void v_fcvta(V128* d, const V128* n, int sz, int is_unsigned, int count) {
    const Vec a = vec_of(n);
    vec_store(d, fvec_to_integer(KS_EACH_LANE(round, a, sz), sz, is_unsigned), 2 + sz, count);
}

// FCVTZS and FCVTZU to fixed point.
static inline void v_fcvtz_fix(V128* d, const V128* n, int fraction_bits, int sz, int is_unsigned,
                               int count) {
    const Vec scale = fvec_splat(2.0 * (double)(1ULL << (fraction_bits - 1)), sz);
    const Vec scaled = fvec_multiply(vec_of(n), scale, sz);
    vec_store(d, fvec_to_integer(scaled, sz, is_unsigned), 2 + sz, count);
}

// clang-format off
enum {
    F1_ABS, F1_NEG, F1_SQRT, F1_RSQRTE, F1_RECPE, F1_SCVTF, F1_UCVTF, F1_CVTZS, F1_CVTZU,
    F1_CMEQ0, F1_CMGE0, F1_CMGT0, F1_CMLE0, F1_CMLT0,
};
// clang-format on

static inline Vec fvec_unary(const Ctx* c, Vec a, int op, int sz, int count) {
    const Vec zero = {0};
    switch (op) {
    case F1_ABS: return fvec_absolute(a, sz);
    case F1_NEG: return fvec_negate(a, sz);
    case F1_SQRT: return fvec_nans(c, KS_EACH_LANE(sqrt, a, sz), a, a, sz);
    case F1_RSQRTE:
    case F1_RECPE: return fvec_nans(c, vec_estimate(a, op == F1_RSQRTE, sz, count), a, a, sz);
    case F1_SCVTF:
        return sz ? (Vec) __builtin_convertvector((S64x2)a, F64x2)
                  : (Vec) __builtin_convertvector((S32x4)a, F32x4);
    case F1_UCVTF:
        return sz ? (Vec) __builtin_convertvector((U64x2)a, F64x2)
                  : (Vec) __builtin_convertvector((U32x4)a, F32x4);
    case F1_CVTZS:
    case F1_CVTZU: return fvec_to_integer(a, sz, op == F1_CVTZU);
    case F1_CMEQ0: return fvec_equal(a, zero, sz);
    case F1_CMGE0: return fvec_at_least(a, zero, sz);
    case F1_CMGT0: return fvec_greater(a, zero, sz);
    case F1_CMLE0: return fvec_at_least(zero, a, sz);
    default: return fvec_greater(zero, a, sz);
    }
}

static inline void v_f1v(const Ctx* c, V128* d, const V128* n, int op, int sz, int count) {
    vec_store(d, fvec_unary(c, vec_of(n), op, sz, count), 2 + sz, count);
}
