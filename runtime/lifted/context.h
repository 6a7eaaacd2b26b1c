// The records that lifted code and the host share: the guest's registers and the rows of the
// generated tables. Plain C that is also C++; the host includes this header alone.
#pragma once

#include <stdint.h>

// The host sees a register's lanes as arrays. For lifted code they are compiler vectors, so that
// writing one lane stores the whole register: a load that follows a narrower store would stall.
#ifdef __cplusplus
#define KS_LANES(Lane, name) Lane name[16 / sizeof(Lane)]
#else
#define KS_LANES(Lane, name) Lane __attribute__((vector_size(16))) name
#endif

// A vector register. Lane 0 of every view lies in the lowest bytes.
typedef union __attribute__((aligned(16))) V128 {
    KS_LANES(uint64_t, d);
    KS_LANES(uint32_t, w);
    KS_LANES(uint16_t, h);
    KS_LANES(uint8_t, b);
    KS_LANES(float, f);
    KS_LANES(double, df);
} V128;
#undef KS_LANES

// The processor state of one guest thread or fiber. Lifted code loads and stores it all the time,
// so the host puts the context of a thread or fiber at the start of a page: the registers and
// flags then lie at the low end, where a stack, whose top is aligned to a page, comes last. The
// processor first compares only the low twelve bits of the addresses, and takes a store to a stack
// at the same offset in its page for one to the context; where a context fell by chance, a
// call-heavy loop ran a quarter slower. The type itself keeps its fixed size (below).
typedef struct Ctx {
    uint64_t x[32];  // x[30] is the link register, x[31] the stack pointer
    V128 v[32];

    // Sixteen bytes that belong to lifted code: the condition flags, as lifted/flags.h keeps them,
    // and the floating-point control register, of which lifted code honours only DN.
    int64_t result;
    uint8_t C;
    uint8_t order;
    uint8_t reserved[2];
    uint32_t fpcr;

    uint64_t tpidr;  // the thread pointer

    // The exclusive monitor: what the last load-exclusive read, and where.
    uint64_t ex_addr;
    uint64_t ex_val;
    uint64_t ex_val2;
    uint64_t stx_failures;

    uint64_t fn;            // the lifted function last entered
    const char* host_name;  // the host function now running; null while guest code runs
    uint64_t host_caller;   // the guest address of the call that entered it
} Ctx;

// The layout is a contract between the host and every game library built against it.
#ifdef __cplusplus
#define KS_LAYOUT_CHECK static_assert
#else
#define KS_LAYOUT_CHECK _Static_assert
#endif
KS_LAYOUT_CHECK(sizeof(V128) == 16 && __alignof__(V128) == 16, "a vector register is 16 bytes");
KS_LAYOUT_CHECK(__builtin_offsetof(Ctx, order) == __builtin_offsetof(Ctx, C) + 1,
                "C and order are written with one store");
KS_LAYOUT_CHECK(__builtin_offsetof(Ctx, v) == 256 && __builtin_offsetof(Ctx, result) == 768 &&
                    __builtin_offsetof(Ctx, fpcr) == 780 && __builtin_offsetof(Ctx, tpidr) == 784 &&
                    __builtin_offsetof(Ctx, fn) == 824 &&
                    __builtin_offsetof(Ctx, host_caller) == 840 && sizeof(Ctx) == 848,
                "the guest context has its fixed layout");
#undef KS_LAYOUT_CHECK

// A row of fn_table, which is sorted by address.
typedef struct FnEntry {
    uint64_t addr;
    void (*fn)(Ctx*);
} FnEntry;

// A row of dyn_syms, which is indexed like the image's dynamic symbol table.
typedef struct DynSym {
    const char* name;
    uint64_t value;
    int defined;
} DynSym;

#ifdef __cplusplus
// A row of resume_table_main, which is sorted by landing pad. The generated table.c brings its own
// definition, so C must not see this one.
struct NroResume {
    uint64_t lp;
    void (*fn)(Ctx*, uint64_t);
};
#endif
