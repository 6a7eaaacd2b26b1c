// IEEE half precision, which the guest only converts to and from.
#pragma once

#include "floating.h"

enum {
    HALF_SIGN = 0x8000,
    HALF_INFINITY = 0x7c00,  // also the mask of the exponent
    HALF_QUIET = 0x0200,
    HALF_FRACTION = 0x03ff,
};

static inline float half_to_f32(uint16_t half) {
    const uint32_t sign = (uint32_t)(half & HALF_SIGN) << 16;
    const uint32_t magnitude = half & ~HALF_SIGN;
    if (magnitude >= HALF_INFINITY) {
        const uint32_t quiet = magnitude > HALF_INFINITY ? HALF_QUIET : 0;
        return f32_from_bits(sign | 0x7f800000 | (magnitude | quiet) << 13);
    }
    const float value = magnitude <= HALF_FRACTION
                            ? (float)magnitude * 0x1p-24f
                            : f32_from_bits((magnitude << 13) + ((127 - 15) << 23));
    return f32_from_bits(sign | f32_to_bits(value));
}

static inline double half_to_f64(uint16_t half) { return half_to_f32(half); }

static inline uint16_t f64_to_half(double value) {
    const uint16_t sign = f64_to_bits(value) >> 48 & HALF_SIGN;
    const double magnitude = fabs(value);
    const uint64_t bits = f64_to_bits(magnitude);
    if (value != value)
        return sign | HALF_INFINITY | HALF_QUIET | (bits >> 42 & HALF_FRACTION);
    if (magnitude >= 0x1p16)
        return sign | HALF_INFINITY;
    if (magnitude < 0x1p-14)
        return sign | (uint16_t)rint(magnitude * 0x1p24);
    // Round to nearest even; a carry out of the fraction raises the exponent, up to infinity.
    const uint64_t rounded = (bits + (1ULL << 41) - 1 + (bits >> 42 & 1)) >> 42;
    return sign | (uint16_t)(rounded - ((1023 - 15) << 10));
}

static inline uint16_t f32_to_half(float value) { return f64_to_half(value); }
