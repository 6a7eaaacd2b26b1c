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

// fnanN sees every result on its way to a register, those of FMOV, FABS, FNEG and FCSEL too, which
// must keep their bits. So a NaN stays what the host's arithmetic made it: quiet, as the guest's
// would be, but not always with the same sign and payload.
//
// fp_maxminN is FMAX, FMIN and, with `prefer_number`, FMAXNM and FMINNM, which pass over a quiet
// NaN. Equal operands can still be zeros of different signs, of which -0 is the smaller.
#define KS_DEFINE_FLOAT_HELPERS(bits, Float, Unsigned, quiet_bit)                           \
    static inline Float fnan##bits(Float value) { return value; }                           \
    static inline Unsigned f##bits##_to_bits(Float value) {                                 \
        return __builtin_bit_cast(Unsigned, value);                                         \
    }                                                                                       \
    static inline Float f##bits##_from_bits(Unsigned value) {                               \
        return __builtin_bit_cast(Float, value);                                            \
    }                                                                                       \
    static inline Float fp_maxmin##bits(Float a, Float b, int minimum, int prefer_number) { \
        const Unsigned a_bits = f##bits##_to_bits(a), b_bits = f##bits##_to_bits(b);        \
        if (__builtin_expect(__builtin_islessgreater(a, b), 1))                             \
            return minimum ? (a < b ? a : b) : (a > b ? a : b);                             \
        if (a == b)                                                                         \
            return f##bits##_from_bits(minimum ? a_bits | b_bits : a_bits & b_bits);        \
        const Unsigned nan = a != a ? a_bits : b_bits, quiet = (Unsigned)1 << quiet_bit;    \
        if (prefer_number && (nan & quiet))                                                 \
            return a != a ? (b != b ? a : b) : a;                                           \
        return f##bits##_from_bits(nan | quiet);                                            \
    }
KS_DEFINE_FLOAT_HELPERS(32, float, uint32_t, 22)
KS_DEFINE_FLOAT_HELPERS(64, double, uint64_t, 51)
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
