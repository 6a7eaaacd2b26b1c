// What the host and the game library exchange through game_bind. Plain C that is also C++.
#pragma once

#include "context.h"

// C needs it in the pointer's type; in C++ that would not fit a [[noreturn]] function.
#ifdef __cplusplus
#define KS_NORETURN
#else
#define KS_NORETURN __attribute__((noreturn))
#endif

// The ten pointers that game_bind receives, in the host's order.
typedef struct HostCallbacks {
    void (*call_indirect)(Ctx* c, uint64_t address);
    void (*host_import)(Ctx* c, int index);
    KS_NORETURN void (*guest_trap)(const char* text, uint64_t value);
    KS_NORETURN void (*guest_unimpl)(uint64_t address, uint32_t word, const char* class_name);
    KS_NORETURN void (*guest_svc)(Ctx* c, uint32_t immediate);
    void (*stxr_failure_report)(Ctx* c, uint64_t address, uint64_t expected, uint64_t seen,
                                uint64_t value, int status);
    void (*sdk_dispatch)(Ctx* c, uint64_t address);
    void (*sdk_host_call)(Ctx* c, int index);
    void (*sdk_trap_call)(Ctx* c, const char* text);
    void (*achievements_event)(uint32_t type, int number, const char* text, uint64_t unused,
                               uint32_t extra);
} HostCallbacks;

// What it answers with.
typedef struct GameTables {
    const FnEntry* fn_table;
    const int* fn_table_count;
    const DynSym* dyn_syms;
    const int* dyn_sym_count;

    // From then on, the host no longer sees most indirect calls of lifted functions.
    void (*enable_shortcuts)(void);
} GameTables;
