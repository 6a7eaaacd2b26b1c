// The integer instructions that C has no operator for.
#pragma once

#include <stdint.h>

// Division by zero gives 0 and the most negative number over -1 gives itself; neither traps.
#define KS_DEFINE_INTEGER_HELPERS(bits, Unsigned, Signed, count_leading_zeros)                 \
    static inline Unsigned sdiv##bits(Unsigned a, Unsigned b) {                                \
        if (b == 0)                                                                            \
            return 0;                                                                          \
        return (Signed)b == -1 ? 0 - a : (Unsigned)((Signed)a / (Signed)b);                    \
    }                                                                                          \
    static inline Unsigned clz##bits(Unsigned x) { return x ? count_leading_zeros(x) : bits; } \
    static inline Unsigned cls##bits(Unsigned x) {                                             \
        return clz##bits(x ^ (Unsigned)((Signed)x >> (bits - 1))) - 1;                         \
    }                                                                                          \
    static inline Unsigned rbit##bits(Unsigned x) { return __builtin_bitreverse##bits(x); }    \
    static inline Unsigned bswap##bits(Unsigned x) { return __builtin_bswap##bits(x); }        \
    static inline Unsigned ror##bits(Unsigned x, unsigned amount) {                            \
        return __builtin_rotateright##bits(x, amount);                                         \
    }                                                                                          \
    static inline Unsigned rev16_##bits(Unsigned x) {                                          \
        const Unsigned low_bytes = (Unsigned)0x00ff00ff00ff00ff;                               \
        return (x & low_bytes) << 8 | (x >> 8 & low_bytes);                                    \
    }
// The builtin count of leading zeros is undefined for 0, so clz tests for it and gives the full
// width. cls relies on that: XOR with the spread sign bit turns 0 and -1 alike into 0, so cls32
// gives 32 - 1 = 31 for both. The mask in rev16_ is cut to 0x00ff00ff here.
KS_DEFINE_INTEGER_HELPERS(32, uint32_t, int32_t, __builtin_clz)
KS_DEFINE_INTEGER_HELPERS(64, uint64_t, int64_t, __builtin_clzll)
#undef KS_DEFINE_INTEGER_HELPERS

static inline uint64_t rev32_64(uint64_t x) { return ror64(bswap64(x), 32); }

// The high 64 bits of the signed 128-bit product: for a = -1 and b = 1 all ones, where umulh gives
// 0 for the same bits.
static inline uint64_t smulh(uint64_t a, uint64_t b) {
    // Both operands must become int64_t before they widen; a uint64_t would be extended with zeros
    // and lose its sign.
    return (uint64_t)((__int128_t)(int64_t)a * (int64_t)b >> 64);
}

static inline uint64_t umulh(uint64_t a, uint64_t b) {
    // Widening `a` first makes the multiplication 128 bits wide, which no product overflows; in 64
    // bits the high half would already be lost.
    return (uint64_t)((__uint128_t)a * b >> 64);
}
