// A loop over a `switch` of 65 states, as a decoder's: each state mixes two words in its own way
// and picks the next state from them. Compilers lower the switch to a jump table, which makes the
// lifted function one with a computed jump, and so a dispatch with a case for each of its
// instructions: more than 5,000 lines. The host computes the same values.
#pragma once

#include <stdint.h>

#define KS_MIX(k)                                                                                  \
    x = (x ^ (x >> ((k) % 29 + 3))) * (0x9E3779B97F4A7C15ull + (k));                              \
    y += x ^ (y << ((k) % 13 + 1));
#define KS_EIGHT_MIXES(k)                                                                          \
    KS_MIX(k) KS_MIX(k + 1) KS_MIX(k + 2) KS_MIX(k + 3) KS_MIX(k + 4) KS_MIX(k + 5) KS_MIX(k + 6)  \
        KS_MIX(k + 7)
#define KS_STATE(s)                                                                                \
    case s:                                                                                        \
        KS_EIGHT_MIXES(s * 24) KS_EIGHT_MIXES(s * 24 + 8) KS_EIGHT_MIXES(s * 24 + 16) state =      \
            (x >> 17) % 65;                                                                        \
        break;
#define KS_EIGHT_STATES(s)                                                                         \
    KS_STATE(s) KS_STATE(s + 1) KS_STATE(s + 2) KS_STATE(s + 3) KS_STATE(s + 4) KS_STATE(s + 5)    \
        KS_STATE(s + 6) KS_STATE(s + 7)

// Runs `steps` steps from the seed; state 64 starts again from the seed's next word.
__attribute__((noinline)) static uint64_t run_states(uint64_t seed, int steps) {
    uint64_t x = seed, y = ~seed;
    unsigned state = (unsigned)(seed % 64);
    for (int step = 0; step < steps; ++step) {
        switch (state) {
            KS_EIGHT_STATES(0)
            KS_EIGHT_STATES(8)
            KS_EIGHT_STATES(16)
            KS_EIGHT_STATES(24)
            KS_EIGHT_STATES(32)
            KS_EIGHT_STATES(40)
            KS_EIGHT_STATES(48)
            KS_EIGHT_STATES(56)
        case 64:
            x = ++seed;
            state = (unsigned)(y % 64);
            break;
        }
    }
    return x ^ y;
}

#undef KS_EIGHT_STATES
#undef KS_STATE
#undef KS_EIGHT_MIXES
#undef KS_MIX
