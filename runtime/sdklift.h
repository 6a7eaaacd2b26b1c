/* The contract with the lifted SDK code of sdklift_gen.c: the tables that it exports to the host
 * and, for C only, what its functions call. */
#pragma once

#include "runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma push_macro("fn") /* rt_ext.h hooks that name */
#undef fn
typedef struct SdkFn {
    uint64_t addr;
    void (*fn)(Ctx*);
    const char* name;
} SdkFn;
#pragma pop_macro("fn")

/* Sorted by address, each address once. */
extern const SdkFn sdk_fns[];
extern const int sdk_fn_count;

/* The functions outside the lifted set, in the order of sdk_host_call's index. */
extern const char* const sdk_host_names[];
extern const int sdk_host_name_count;

#ifdef __cplusplus
}
#else

/* The game library forwards these three to the host. */
void sdk_dispatch(Ctx* c, uint64_t address);
void sdk_host_call(Ctx* c, int index);
void sdk_trap_call(Ctx* c, const char* text);

/* setjmp and longjmp. The guest's jmp_buf is never written: its address only names a record of
 * this thread, which holds the guest's registers and the host's place in the lifted function. */

#ifdef __x86_64__
#define SDKLIFT_HOST_SETJMP __builtin_setjmp
#define SDKLIFT_HOST_LONGJMP __builtin_longjmp
#else
__attribute__((returns_twice)) int _setjmp(void*);
__attribute__((noreturn)) void _longjmp(void*, int);
#define SDKLIFT_HOST_SETJMP _setjmp
#define SDKLIFT_HOST_LONGJMP _longjmp
#endif

enum {
    SDKLIFT_JUMP_RECORDS = 8,
    SDKLIFT_FIRST_SAVED_X = 19, /* x19..x30 and the stack pointer */
    SDKLIFT_SAVED_X = 13,
    SDKLIFT_FIRST_SAVED_V = 8, /* the low halves of v8..v15 */
    SDKLIFT_SAVED_V = 8,
};

typedef struct SdkJumpRecord {
    _Alignas(16) void* host_buffer[32];
    uint64_t guest_buffer;
    uint64_t x[SDKLIFT_SAVED_X];
    uint64_t d[SDKLIFT_SAVED_V];
    int32_t value;
    uint64_t stamp; /* 0 while unused */
} SdkJumpRecord;

static _Thread_local struct {
    SdkJumpRecord records[SDKLIFT_JUMP_RECORDS];
    uint64_t last_stamp;
    const SdkJumpRecord* landing; /* of the jump under way: locals do not survive it */
} sdklift_jumps;

static inline SdkJumpRecord* sdklift_find_record(uint64_t guest_buffer) {
    for (int i = 0; i < SDKLIFT_JUMP_RECORDS; i++) {
        SdkJumpRecord* record = &sdklift_jumps.records[i];
        if (record->stamp != 0 && record->guest_buffer == guest_buffer)
            return record;
    }
    return 0;
}

static inline SdkJumpRecord* sdklift_oldest_record(void) {
    SdkJumpRecord* oldest = sdklift_jumps.records;
    for (int i = 1; i < SDKLIFT_JUMP_RECORDS; i++) {
        if (sdklift_jumps.records[i].stamp < oldest->stamp)
            oldest = &sdklift_jumps.records[i];
    }
    return oldest;
}

static inline SdkJumpRecord* sdklift_setjmp_record(const Ctx* c) {
    SdkJumpRecord* record = sdklift_find_record(c->x[0]);
    if (!record)
        record = sdklift_oldest_record();
    record->guest_buffer = c->x[0];
    record->stamp = ++sdklift_jumps.last_stamp;
    for (int i = 0; i < SDKLIFT_SAVED_X; i++)
        record->x[i] = c->x[SDKLIFT_FIRST_SAVED_X + i];
    for (int i = 0; i < SDKLIFT_SAVED_V; i++)
        record->d[i] = c->v[SDKLIFT_FIRST_SAVED_V + i].d[0];
    return record;
}

static inline void sdklift_setjmp_restore(Ctx* c, const SdkJumpRecord* record) {
    for (int i = 0; i < SDKLIFT_SAVED_X; i++)
        c->x[SDKLIFT_FIRST_SAVED_X + i] = record->x[i];
    for (int i = 0; i < SDKLIFT_SAVED_V; i++) {
        c->v[SDKLIFT_FIRST_SAVED_V + i].d[0] = record->d[i];
        c->v[SDKLIFT_FIRST_SAVED_V + i].d[1] = 0;
    }
    c->x[0] = (uint64_t)(int64_t)(record->value != 0 ? record->value : 1);
}

/* A macro, since the host frame that a jump comes back to must be the lifted function's own. */
#define SDK_SETJMP(c)                                                        \
    do {                                                                     \
        if (SDKLIFT_HOST_SETJMP(sdklift_setjmp_record(c)->host_buffer) == 0) \
            (c)->x[0] = 0;                                                   \
        else                                                                 \
            sdklift_setjmp_restore(c, sdklift_jumps.landing);                \
    } while (0)

/* Never inlined: the compiler's longjmp may not share a function with its setjmp. */
__attribute__((noinline, unused)) static void sdk_longjmp(Ctx* c) {
    SdkJumpRecord* record = sdklift_find_record(c->x[0]);
    if (!record) {
        __builtin_printf(
            "\nsdklift: longjmp to a jmp_buf (%llx) no lifted setjmp filled on this thread\n",
            (unsigned long long)c->x[0]);
        guest_trap("lifted SDK longjmp without setjmp", c->x[30] - 4);
    } else {
        record->value = (int32_t)c->x[1];
        sdklift_jumps.landing = record;
        SDKLIFT_HOST_LONGJMP(record->host_buffer, 1);
    }
}

#endif
