// FRECPE and FRSQRTE. The architecture fixes their eight-bit results exactly, and guest code that
// refines them by a set number of steps depends on every bit.
#pragma once

#include "floating.h"
#include "lanes.h"

// A single or double taken apart. The fraction is aligned to the top of 64 bits.
typedef struct {
    int fraction_bits;
    int bias;
    uint64_t sign;  // in its place
    int exponent;   // biased
    uint64_t fraction;
} FloatParts;

static inline FloatParts float_parts(uint64_t value, int is_double) {
    const int fraction_bits = is_double ? 52 : 23, bias = is_double ? 1023 : 127;
    const FloatParts parts = {fraction_bits, bias, value & 1ULL << (is_double ? 63 : 31),
                              (int)(value >> fraction_bits) & (2 * bias + 1),
                              value << (64 - fraction_bits)};
    return parts;
}

// The exponent of infinities and NaNs.
static inline int special_exponent(FloatParts format) { return 2 * format.bias + 1; }

// A number in the format and with the sign of `like`.
static inline uint64_t float_like(FloatParts like, int exponent, uint64_t fraction) {
    return like.sign | (uint64_t)exponent << like.fraction_bits |
           fraction >> (64 - like.fraction_bits);
}

#define KS_TOP_BIT (1ULL << 63)

// Both estimates take an infinity to zero and make a NaN quiet.
static inline uint64_t estimate_of_special(FloatParts x) {
    return x.fraction ? float_like(x, x.exponent, x.fraction | KS_TOP_BIT) : x.sign;
}

// Gives a denormal number, which must not be zero, its leading one.
static inline FloatParts normalised(FloatParts x) {
    if (x.exponent == 0) {
        const int zeros = __builtin_clzll(x.fraction);
        x.exponent = -zeros;
        x.fraction <<= zeros + 1;
    }
    return x;
}

static inline uint64_t reciprocal_estimate(FloatParts x) {
    if (x.exponent == special_exponent(x))
        return estimate_of_special(x);
    if (x.exponent == 0 && x.fraction < KS_TOP_BIT >> 1)  // zero, or so small that it overflows
        return float_like(x, special_exponent(x), 0);
    x = normalised(x);
    const unsigned scaled = 256 | (unsigned)(x.fraction >> 56);
    const uint64_t estimate = ((1 << 19) / (2 * scaled + 1) + 1) / 2;  // 256 to 511
    const int exponent = 2 * x.bias - 1 - x.exponent;
    if (exponent <= 0)
        return float_like(x, 0, estimate << (55 + exponent));
    return float_like(x, exponent, estimate << 56);
}

static inline uint64_t reciprocal_root_estimate(FloatParts x) {
    const int is_nan = x.exponent == special_exponent(x) && x.fraction != 0;
    if (x.exponent == 0 && x.fraction == 0)
        return float_like(x, special_exponent(x), 0);
    if (x.sign && !is_nan)
        return float_like(x, special_exponent(x), KS_TOP_BIT) ^ x.sign;
    if (x.exponent == special_exponent(x))
        return estimate_of_special(x);
    x = normalised(x);
    // The middle of the operand's interval in 1024ths, scaled by an even power of two to [1/4, 1).
    const unsigned middle = (2 * (128 | (unsigned)(x.fraction >> 57)) + 1) << !(x.exponent & 1);
    const uint64_t root = (uint64_t)sqrt((double)(((1 << 28) - 1) / middle));
    return float_like(x, (3 * x.bias - 1 - x.exponent) / 2, (root + 1) / 2 << 56);
}

#undef KS_TOP_BIT

KS_OUT_OF_LINE Vec vec_estimate(Vec a, int of_root, int is_double, int count) {
    V128 lanes = {{a[0], a[1]}};
    for (int i = 0; i < count; i++) {
        const FloatParts x = float_parts(vget(&lanes, 2 + is_double, i), is_double);
        const uint64_t estimate = of_root ? reciprocal_root_estimate(x) : reciprocal_estimate(x);
        vset(&lanes, 2 + is_double, i, estimate);
    }
    return vec_of(&lanes);
}
