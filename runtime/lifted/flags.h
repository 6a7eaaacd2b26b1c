// The condition flags.
//
// The context keeps "less" (N != V) in place of V. After a subtraction Z, C and less are then plain
// comparisons of its operands, so a compare and the branch that follows fold into one host compare.
#pragma once

#include "context.h"

static inline void set_nzcv(Ctx* c, unsigned nzcv) {
    c->N = nzcv >> 3 & 1;
    c->Z = nzcv >> 2 & 1;
    c->C = nzcv >> 1 & 1;
    c->less = (nzcv >> 3 ^ nzcv) & 1;
}

// addsN is a + b + carry. With a carry it is the subtraction a - ~b, flags and all.
#define KS_DEFINE_FLAG_SETTERS(bits, Unsigned, Signed)                             \
    static inline Unsigned adds##bits(Ctx* c, Unsigned a, Unsigned b, int carry) { \
        Unsigned result;                                                           \
        if (carry) {                                                               \
            const Unsigned subtrahend = ~b;                                        \
            result = a - subtrahend;                                               \
            c->Z = a == subtrahend;                                                \
            c->C = a >= subtrahend;                                                \
            c->less = (Signed)a < (Signed)subtrahend;                              \
        } else {                                                                   \
            result = a + b;                                                        \
            c->Z = result == 0;                                                    \
            c->C = result < a;                                                     \
            c->less = (Signed)a <= (Signed)~b; /* a + b < 0, without overflow */   \
        }                                                                          \
        c->N = (Signed)result < 0;                                                 \
        return result;                                                             \
    }                                                                              \
    static inline Unsigned logic##bits(Ctx* c, Unsigned result) {                  \
        c->N = c->less = (Signed)result < 0;                                       \
        c->Z = result == 0;                                                        \
        c->C = 0;                                                                  \
        return result;                                                             \
    }
KS_DEFINE_FLAG_SETTERS(32, uint32_t, int32_t)
KS_DEFINE_FLAG_SETTERS(64, uint64_t, int64_t)
#undef KS_DEFINE_FLAG_SETTERS

// NZCV is 0110 for equal, 1000 for less, 0010 for greater and 0011 for unordered.
static inline void fcmp(Ctx* c, double a, double b) {
    c->N = a < b;
    c->Z = a == b;
    c->C = !(a < b);
    c->less = !(a >= b);
}

// Floating-point exceptions are never observed, so the signalling compare is the same.
static inline void fcmpe(Ctx* c, double a, double b) { fcmp(c, a, b); }

// An odd condition code is the opposite of the even one before it, except that 15 is "always" too.
static inline int cond(const Ctx* c, int code) {
    int holds;
    switch (code >> 1) {
    case 0: holds = c->Z != 0; break;                     // EQ
    case 1: holds = c->C != 0; break;                     // CS
    case 2: holds = c->N != 0; break;                     // MI
    case 3: holds = c->N != c->less; break;               // VS
    case 4: holds = (c->C != 0) & (c->Z == 0); break;     // HI
    case 5: holds = c->less == 0; break;                  // GE
    case 6: holds = (c->less == 0) & (c->Z == 0); break;  // GT
    default: return 1;
    }
    return code & 1 ? !holds : holds;
}
