// Functions that call one another directly, many levels deep, and keep values across their calls
// in callee-saved registers; at a chosen depth the deepest throws, and a caller that holds ten values
// of its own across the call catches it. The host computes the same values.
#pragma once

#include <stdint.h>

struct KsDeep {
    int64_t depth;
};

__attribute__((noinline)) static int64_t ks_walk(int64_t n, int64_t throw_at);

__attribute__((noinline)) static int64_t ks_step(int64_t n, int64_t throw_at) {
    const int64_t kept = n * 7 + 3;
    const int64_t below = ks_walk(n - 1, throw_at);
    return kept ^ (below + n);
}

__attribute__((noinline)) static int64_t ks_walk(int64_t n, int64_t throw_at) {
    if (n == throw_at)
        throw KsDeep{n};
    if (n <= 1)
        return n;
    const int64_t left = ks_step(n, throw_at);
    const int64_t right = ks_walk(n - 2, throw_at);
    return left + right * 2;
}

// The ten values live across the call, in x19 to x28 on the guest: a handler must find them as
// this function left them, whatever the functions below it did with those registers.
__attribute__((noinline)) static int64_t ks_catch(int64_t n, int64_t throw_at, int64_t seed) {
    int64_t k0 = seed + 1, k1 = seed * 3, k2 = seed ^ 0x55, k3 = seed - 7, k4 = seed * seed,
            k5 = seed + 11, k6 = seed * 5 + 2, k7 = ~seed, k8 = seed << 3, k9 = seed * 9 - 4;
    asm volatile("" : "+r"(k0), "+r"(k1), "+r"(k2), "+r"(k3), "+r"(k4));
    asm volatile("" : "+r"(k5), "+r"(k6), "+r"(k7), "+r"(k8), "+r"(k9));
    int64_t got;
    try {
        got = ks_walk(n, throw_at);
    } catch (const KsDeep& deep) {
        got = -deep.depth;
    }
    asm volatile("" : "+r"(k0), "+r"(k1), "+r"(k2), "+r"(k3), "+r"(k4));
    asm volatile("" : "+r"(k5), "+r"(k6), "+r"(k7), "+r"(k8), "+r"(k9));
    return got + k0 + 2 * k1 + 3 * k2 + 5 * k3 + 7 * k4 + 11 * k5 + 13 * k6 + 17 * k7 + 19 * k8 +
           23 * k9;
}
