// The condition flags.
//
// Most flags are stored and never read again, so they are kept in the form that is cheapest to
// store. `result` is the result itself, sign-extended, and gives N and Z. `C` is the carry. `order`
// holds "less" (N != V) in place of V. After a subtraction all of them are plain comparisons of its
// operands, so a compare and the branch that follows fold into one host compare.
#pragma once

#include "context.h"

// No result is both negative and zero, but a conditional compare can ask for both flags.
enum { ORDER_LESS = 1, ORDER_NEGATIVE_ZERO = 2 };

// C and `order` are neighbours, and written with one store: most flags are never read, and on a
// call-heavy path the stores are what the time goes on.
typedef uint16_t __attribute__((may_alias)) FlagPair;

static inline void set_carry_order(Ctx* c, unsigned carry, unsigned order) {
    *(FlagPair*)&c->C = (FlagPair)(carry | order << 8);
}

static inline void set_nzcv(Ctx* c, unsigned nzcv) {
    const int negative = nzcv >> 3 & 1, zero = nzcv >> 2 & 1, overflow = nzcv & 1;
    c->result = zero ? 0 : negative ? -1 : 1;
    set_carry_order(
        c, nzcv >> 1 & 1,
        (negative != overflow ? ORDER_LESS : 0) | (negative && zero ? ORDER_NEGATIVE_ZERO : 0));
}

// addsN is a + b + carry. With a carry it is the subtraction a - ~b, flags and all.
#define KS_DEFINE_FLAG_SETTERS(bits, Unsigned, Signed)                             \
    static inline Unsigned adds##bits(Ctx* c, Unsigned a, Unsigned b, int carry) { \
        Unsigned result;                                                           \
        if (carry) {                                                               \
            const Unsigned subtrahend = ~b;                                        \
            result = a - subtrahend;                                               \
            set_carry_order(c, a >= subtrahend, (Signed)a < (Signed)subtrahend);   \
        } else {                                                                   \
            result = a + b;                                                        \
            /* "less" is a + b < 0, without overflow */                            \
            set_carry_order(c, result < a, (Signed)a <= (Signed)~b);               \
        }                                                                          \
        c->result = (Signed)result;                                                \
        return result;                                                             \
    }                                                                              \
    static inline Unsigned logic##bits(Ctx* c, Unsigned result) {                  \
        c->result = (Signed)result;                                                \
        set_carry_order(c, 0, (Signed)result < 0);                                 \
        return result;                                                             \
    }
KS_DEFINE_FLAG_SETTERS(32, uint32_t, int32_t)
KS_DEFINE_FLAG_SETTERS(64, uint64_t, int64_t)
#undef KS_DEFINE_FLAG_SETTERS

// NZCV is 0110 for equal, 1000 for less, 0010 for greater and 0011 for unordered.
static inline void fcmp(Ctx* c, double a, double b) {
    c->result = a < b ? -1 : a != b;
    set_carry_order(c, !(a < b), !(a >= b));
}

// Floating-point exceptions are never observed, so the signalling compare is the same.
static inline void fcmpe(Ctx* c, double a, double b) { fcmp(c, a, b); }

// An odd condition code is the opposite of the even one before it, except that 15 is "always" too.
static inline int cond(const Ctx* c, int code) {
    const int zero = c->result == 0, carry = c->C != 0, less = c->order & ORDER_LESS;
    const int negative = (c->result < 0) | (c->order >= ORDER_NEGATIVE_ZERO);
    int holds;
    switch (code >> 1) {
    case 0: holds = zero; break;              // EQ
    case 1: holds = carry; break;             // CS
    case 2: holds = negative; break;          // MI
    case 3: holds = negative != less; break;  // VS
    case 4: holds = carry & !zero; break;     // HI
    case 5: holds = !less; break;             // GE
    case 6: holds = !less & !zero; break;     // GT
    default: return 1;
    }
    return code & 1 ? !holds : holds;
}
