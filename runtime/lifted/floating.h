// Scalar floating point, under the only mode the guest uses: round to nearest, denormals kept, no
// exception observed.
#pragma once

#include <math.h>
#include <stdint.h>

#include "context.h"

// The C library's square root sets errno, which costs a test and a call that the optimiser must
// work around.
#if __has_builtin(__builtin_elementwise_sqrt) && !defined(__cplusplus)
#define sqrtf(x) __builtin_elementwise_sqrt((float)(x))
#define sqrt(x) __builtin_elementwise_sqrt((double)(x))
#endif

static inline void vzero(V128* reg) { *reg = (V128){{0, 0}}; }

// Stands for the context where a helper is to leave NaN results as the host makes them.
#define KS_HOST_NAN ((const Ctx*)0)

// The default-NaN bit of FPCR. With it set, every NaN that arithmetic delivers is the default NaN.
#define KS_FPCR_DN (1U << 25)

// The guest's rule for the NaN of an arithmetic result, where the host's differs: a signalling NaN
// operand comes first, quieted, then a quiet one, in the order of the operands; a NaN made from
// numbers (0 * inf, inf - inf, sqrt(-1)) is the default NaN, positive where the host's is negative.
//
// fnanN(c, value, n, m) is the result of an operation on lane 0 of registers n and m (m = n for a
// single operand), read before the result is stored; fnanN_of takes the operands' values. Only a
// NaN result takes the slow way. FMOV, FABS, FNEG and FCSEL keep the bits of a NaN, and do not
// come here.
//
// The slow way is a call that is given FPCR, not the context, and reads no memory: a call that
// might read the context would make the compiler store every register before each operation.
//
// Given KS_HOST_NAN for the context, every helper gives the host's result and applies no rule:
// the compile step's rewriting then tests a run of such operations once, at its end, for a NaN,
// and runs them again with the rule when it finds one.
//
// fp_fmaN is a * b + addend, rounded once, of which the addend is the first operand; a quiet NaN
// addend with infinity times zero still gives the default NaN.
//
// fp_maxminN is FMAX, FMIN and, with `prefer_number`, FMAXNM and FMINNM, which pass over a quiet
// NaN when the other operand is a number. Equal operands can still be zeros of different signs, of
// which -0 is the smaller.
#define KS_DEFINE_FLOAT_HELPERS(bits, Float, Unsigned, lane, quiet_bit, default_nan, fused) \
    static inline Unsigned f##bits##_to_bits(Float value) {                                 \
        return __builtin_bit_cast(Unsigned, value);                                         \
    }                                                                                       \
    static inline Float f##bits##_from_bits(Unsigned value) {                               \
        return __builtin_bit_cast(Float, value);                                            \
    }                                                                                       \
    static inline int f##bits##_is_signalling(Float value) {                                \
        return value != value && !(f##bits##_to_bits(value) & (Unsigned)1 << quiet_bit);    \
    }                                                                                       \
    static inline Float f##bits##_quieted(Float value) {                                    \
        return f##bits##_from_bits(f##bits##_to_bits(value) | (Unsigned)1 << quiet_bit);    \
    }                                                                                       \
    static __attribute__((noinline, cold, const, unused)) Float f##bits##_nan3(             \
        uint32_t fpcr, Float first, Float second, Float third) {                            \
        if (fpcr & KS_FPCR_DN)                                                              \
            return f##bits##_from_bits(default_nan);                                        \
        const Float operands[] = {first, second, third};                                    \
        for (int i = 0; i < 3; i++) {                                                       \
            if (f##bits##_is_signalling(operands[i]))                                       \
                return f##bits##_quieted(operands[i]);                                      \
        }                                                                                   \
        for (int i = 0; i < 3; i++) {                                                       \
            if (operands[i] != operands[i])                                                 \
                return operands[i];                                                         \
        }                                                                                   \
        return f##bits##_from_bits(default_nan);                                            \
    }                                                                                       \
    static __attribute__((noinline, cold, const, unused)) Float f##bits##_fused_nan(        \
        uint32_t fpcr, Float a, Float b, Float addend) {                                    \
        const int infinity_times_zero =                                                     \
            (__builtin_isinf(a) && b == 0) || (a == 0 && __builtin_isinf(b));               \
        if (addend != addend && !f##bits##_is_signalling(addend) && infinity_times_zero &&  \
            !f##bits##_is_signalling(a) && !f##bits##_is_signalling(b))                     \
            return f##bits##_from_bits(default_nan);                                        \
        return f##bits##_nan3(fpcr, addend, a, b);                                          \
    }                                                                                       \
    static inline Float fnan_dn##bits(const Ctx* c, Float value) {                          \
        if (__builtin_expect(value == value, 1) || !c || !(c->fpcr & KS_FPCR_DN))           \
            return value;                                                                   \
        return f##bits##_from_bits(default_nan);                                            \
    }                                                                                       \
    static inline Float fnan##bits##_of(const Ctx* c, Float value, Float a, Float b) {      \
        if (__builtin_expect(value == value, 1) || !c)                                      \
            return value;                                                                   \
        return f##bits##_nan3(c->fpcr, a, b, b);                                            \
    }                                                                                       \
    static inline Float fnan##bits(const Ctx* c, Float value, int n, int m) {               \
        if (__builtin_expect(value == value, 1) || !c)                                      \
            return value;                                                                   \
        return f##bits##_nan3(c->fpcr, c->v[n].lane[0], c->v[m].lane[0], c->v[m].lane[0]);  \
    }                                                                                       \
    static inline Float fp_fma##bits(const Ctx* c, Float a, Float b, Float addend) {        \
        const Float value = fused(a, b, addend);                                            \
        if (__builtin_expect(value == value, 1) || !c)                                      \
            return value;                                                                   \
        return f##bits##_fused_nan(c->fpcr, a, b, addend);                                  \
    }                                                                                       \
    static inline Float fp_maxmin##bits(const Ctx* c, Float a, Float b, int minimum,        \
                                        int prefer_number) {                                \
        if (__builtin_expect(__builtin_islessgreater(a, b), 1))                             \
            return minimum ? (a < b ? a : b) : (a > b ? a : b);                             \
        const Unsigned a_bits = f##bits##_to_bits(a), b_bits = f##bits##_to_bits(b);        \
        if (a == b)                                                                         \
            return f##bits##_from_bits(minimum ? a_bits | b_bits : a_bits & b_bits);        \
        if (prefer_number && b == b && !f##bits##_is_signalling(a))                         \
            return b;                                                                       \
        if (prefer_number && a == a && !f##bits##_is_signalling(b))                         \
            return a;                                                                       \
        return c ? f##bits##_nan3(c->fpcr, a, b, b) : a + b;                                \
    }
// A conversion between precisions keeps a NaN's payload where it can, as the host's does, unless
// FPCR.DN asks for the default NaN. The half-precision NaN is in its bits.
static inline uint16_t fnan_dn16(const Ctx* c, uint16_t value) {
    if (__builtin_expect((value & 0x7fff) <= 0x7c00, 1) || !c || !(c->fpcr & KS_FPCR_DN))
        return value;
    return 0x7e00;
}

KS_DEFINE_FLOAT_HELPERS(32, float, uint32_t, f, 22, 0x7fc00000U, fmaf)
KS_DEFINE_FLOAT_HELPERS(64, double, uint64_t, df, 51, 0x7ff8000000000000ULL, fma)
#undef KS_DEFINE_FLOAT_HELPERS

// Conversions toward zero that saturate; a NaN gives 0.
#define KS_DEFINE_CONVERSIONS(bits, signed_limit, unsigned_limit)             \
    static inline int##bits##_t f2s##bits(double value) {                     \
        if (__builtin_expect(fabs(value) < signed_limit, 1))                  \
            return (int##bits##_t)value;                                      \
        return value > 0 ? INT##bits##_MAX : value < 0 ? INT##bits##_MIN : 0; \
    }                                                                         \
    static inline uint##bits##_t f2u##bits(double value) {                    \
        if (__builtin_expect(value > -1 && value < unsigned_limit, 1))        \
            return (uint##bits##_t)value;                                     \
        return value > 0 ? UINT##bits##_MAX : 0;                              \
    }
KS_DEFINE_CONVERSIONS(32, 0x1p31, 0x1p32)
KS_DEFINE_CONVERSIONS(64, 0x1p63, 0x1p64)
#undef KS_DEFINE_CONVERSIONS
