// Store-exclusive, as a compare-and-exchange against what the load-exclusive saw. The result is the
// instruction's status: 0 stored, 1 failed. Either way the monitor is open afterwards.
#pragma once

#include "context.h"
#include "host_calls.h"
#include "memory.h"

// Opens the monitor, and tells whether it was watching `address`.
static inline int take_monitor(Ctx* c, uint64_t address, uint64_t value) {
    // Only the address is compared, not the width of the load. `ex_val` and `ex_val2` stay
    // untouched, because the callers still need them for the exchange.
    const int held = c->ex_addr == address;
    c->ex_addr = 0;
    // Status -1 marks a store refused without touching memory, hence the 0 for the value seen.
    if (!held)
        stxr_failure_report(c, address, c->ex_val, 0, value, -1);
    return held;
}

static inline uint32_t exchange_status(Ctx* c, int stored, uint64_t address, uint64_t seen,
                                       uint64_t value) {
    // Status 1 marks an exchange that was tried but found another value. The return value inverts
    // `stored`, since the instruction reports success as 0.
    if (!stored)
        stxr_failure_report(c, address, c->ex_val, seen, value, 1);
    return !stored;
}

// `ex_val` is cut to the operand's width before comparing: for 8 bits, 0x1FF would become 0xFF.
// The builtin returns the previous contents, which equal `expected` exactly when the store
// happened.
#define KS_DEFINE_STORE_EXCLUSIVE(bits)                                                \
    static inline uint32_t stx##bits(Ctx* c, uint64_t address, uint##bits##_t value) { \
        if (!take_monitor(c, address, value))                                          \
            return 1;                                                                  \
        const uint##bits##_t expected = (uint##bits##_t)c->ex_val;                     \
        const uint##bits##_t seen = __sync_val_compare_and_swap(                       \
            (volatile uint##bits##_t*)guest_address(address), expected, value);        \
        return exchange_status(c, seen == expected, address, seen, value);             \
    }
KS_DEFINE_STORE_EXCLUSIVE(8)
KS_DEFINE_STORE_EXCLUSIVE(16)
KS_DEFINE_STORE_EXCLUSIVE(32)
KS_DEFINE_STORE_EXCLUSIVE(64)
#undef KS_DEFINE_STORE_EXCLUSIVE

static inline uint32_t stx128(Ctx* c, uint64_t address, uint64_t low, uint64_t high) {
    if (!take_monitor(c, address, low))
        return 1;
    // `ex_val` is the low half and `ex_val2` the high half.
    const __uint128_t expected = (__uint128_t)c->ex_val2 << 64 | c->ex_val;
    const __uint128_t seen = __sync_val_compare_and_swap(
        (volatile __uint128_t*)guest_address(address), expected, (__uint128_t)high << 64 | low);
    // All 128 bits decide the outcome, but a report carries low halves only, so expected and seen
    // can look equal when just the high halves differ.
    return exchange_status(c, seen == expected, address, (uint64_t)seen, low);
}
