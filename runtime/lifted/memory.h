// Guest memory. Guest addresses are host addresses.
//
// Every access is volatile: the guest's compiler has already decided which loads and stores take
// place, and a loop that waits for another thread's store must keep loading.
#pragma once

#include <string.h>

#include "context.h"

// A null pointer that the optimiser cannot see through. With the registers in the context, all
// guest accesses are offsets from it, so that one assumption can speak of them all.
static inline char* guest_memory(void) {
    char* origin;
    __asm__("" : "=r"(origin) : "0"((uintptr_t)0));
    return origin;
}

// No guest pointer leads into the context. Knowing that, the compiler keeps guest registers in host
// registers across guest loads and stores.
static inline void assume_context_is_private(Ctx* c) {
#if __has_builtin(__builtin_assume_separate_storage)
    __builtin_assume_separate_storage(c, guest_memory());
#else
    (void)c;
#endif
}

// The host address of a guest address. In the compile step's copy with the registers in locals of
// each function (which defines KS_REGISTER_LOCALS), no guest access can reach the registers, so the
// accesses need no common origin, and the host register that would hold it stays free.
#ifdef KS_REGISTER_LOCALS
static inline char* guest_address(uint64_t address) { return (char*)(uintptr_t)address; }
#else
static inline char* guest_address(uint64_t address) { return guest_memory() + address; }
#endif

// rdN and wrN are the plain accesses, at any alignment. The ordered ones are LDAR and STLR, which
// together are sequentially consistent: a load-acquire may not pass an earlier store-release.
#define KS_DEFINE_ACCESSES(bits)                                                                  \
    typedef uint##bits##_t __attribute__((aligned(1), may_alias)) Unaligned##bits;                \
    static inline uint##bits##_t rd##bits(uint64_t address) {                                     \
        return *(volatile Unaligned##bits*)guest_address(address);                                \
    }                                                                                             \
    static inline void wr##bits(uint64_t address, uint64_t value) {                               \
        *(volatile Unaligned##bits*)guest_address(address) = (uint##bits##_t)value;               \
    }                                                                                             \
    static inline uint##bits##_t rd##bits##_acquire(uint64_t address) {                           \
        return __atomic_load_n((volatile uint##bits##_t*)guest_address(address),                  \
                               __ATOMIC_SEQ_CST);                                                 \
    }                                                                                             \
    static inline void wr##bits##_release(uint64_t address, uint64_t value) {                     \
        __atomic_store_n((volatile uint##bits##_t*)guest_address(address), (uint##bits##_t)value, \
                         __ATOMIC_SEQ_CST);                                                       \
    }
KS_DEFINE_ACCESSES(8)
KS_DEFINE_ACCESSES(16)
KS_DEFINE_ACCESSES(32)
KS_DEFINE_ACCESSES(64)
#undef KS_DEFINE_ACCESSES

// A store-release that leaves its order with a later load-acquire to the code around it: the
// compile step writes it only where a compare-and-exchange, or a fence of its own, comes before
// any such load. The host keeps stores in order and after earlier loads, so there it is a plain
// store, which the compiler may not move past a later access either.
#if defined(__x86_64__)
#define KS_DEFINE_UNFENCED_RELEASE(bits)                                                          \
    static inline void wr##bits##_unfenced_release(uint64_t address, uint64_t value) {            \
        __atomic_store_n((volatile uint##bits##_t*)guest_address(address), (uint##bits##_t)value, \
                         __ATOMIC_RELEASE);                                                       \
        __atomic_signal_fence(__ATOMIC_SEQ_CST);                                                  \
    }
#else
#define KS_DEFINE_UNFENCED_RELEASE(bits)                                               \
    static inline void wr##bits##_unfenced_release(uint64_t address, uint64_t value) { \
        wr##bits##_release(address, value);                                            \
    }
#endif
KS_DEFINE_UNFENCED_RELEASE(8)
KS_DEFINE_UNFENCED_RELEASE(16)
KS_DEFINE_UNFENCED_RELEASE(32)
KS_DEFINE_UNFENCED_RELEASE(64)
#undef KS_DEFINE_UNFENCED_RELEASE

// DMB and DSB over all accesses.
static inline void fence_full(void) { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// Their forms for loads alone or stores alone, which let a load pass an earlier store.
static inline void fence_partial(void) { __atomic_thread_fence(__ATOMIC_ACQ_REL); }

typedef uint64_t Unaligned128 __attribute__((vector_size(16), aligned(1), may_alias));

// The `size` bytes at an address in the low end of a register that is otherwise zero.
static inline V128 rdv(uint64_t address, int size) {
    Unaligned128 value = {0, 0};
    switch (size) {
    case 1: value[0] = rd8(address); break;
    case 2: value[0] = rd16(address); break;
    case 4: value[0] = rd32(address); break;
    case 8: value[0] = rd64(address); break;
    default: value = *(volatile Unaligned128*)guest_address(address);
    }
    V128 result;
    *(Unaligned128*)&result = value;
    return result;
}

static inline void wrv(uint64_t address, const V128* value, int size) {
    switch (size) {
    case 1: wr8(address, value->b[0]); break;
    case 2: wr16(address, value->h[0]); break;
    case 4: wr32(address, value->w[0]); break;
    case 8: wr64(address, value->d[0]); break;
    default: *(volatile Unaligned128*)guest_address(address) = *(const Unaligned128*)value;
    }
}
