// The game library's side of its binding to the host. Lifted code cannot link against the host, so
// the host hands over its operations at start-up and the functions here pass every call on.
//
// This header holds definitions: the game's shim includes it, and nothing else may.
#pragma once

#include "lifted/callbacks.h"
#include "runtime.h"
#include "sdklift.h"

// A function that can be entered at one of its landing pads; at pad 0 it starts normally.
typedef void (*ResumableBody)(Ctx* c, uint64_t landing_pad);
typedef void (*CatchFrame)(Ctx* c, ResumableBody body);

// Written by the lifter. The rows of the resume table are the host's to read.
extern const FnEntry fn_table[];
extern const int fn_table_count;
extern const DynSym dyn_syms[];
extern const int dyn_sym_count;
extern const char resume_table_main[];
extern const int resume_count_main;

static void run_without_catch_frame(Ctx* c, ResumableBody body) { body(c, 0); }

static HostCallbacks host;
static CatchFrame host_catch_frame = run_without_catch_frame;

// Most indirect calls go to lifted functions, and find them here without asking the host. Where two
// functions share a slot, or the host has not enabled the table, the host answers.
FnEntry ks_shortcuts[KS_SHORTCUT_COUNT];

static void enable_shortcuts(void) {
    for (int i = 0; i < fn_table_count; ++i)
        *shortcut_for(fn_table[i].addr) = fn_table[i];
}

void game_bind(const HostCallbacks* callbacks, GameTables* tables) {
    host = *callbacks;
    *tables = (GameTables){fn_table, &fn_table_count, dyn_syms, &dyn_sym_count, enable_shortcuts};
    shortcut_for(0)->addr = KS_INSTRUCTION_SIZE;  // or a call of null would match the empty slot
}

// Optional for the host; without it, lifted code runs but catches no exception.
void game_eh_bind(CatchFrame catch_frame, const void** resume_table, int* resume_count) {
    host_catch_frame = catch_frame;
    *resume_table = resume_table_main;
    *resume_count = resume_count_main;
}

void nro_catch_call(Ctx* c, ResumableBody body) { host_catch_frame(c, body); }

void call_indirect(Ctx* c, uint64_t address) {
    const FnEntry* const shortcut = shortcut_for(address);
    if (__builtin_expect(shortcut->addr == address, 1))
        shortcut->fn(c);
    else
        host.call_indirect(c, address);
}

void host_import(Ctx* c, int index) { host.host_import(c, index); }

void guest_trap(const char* text, uint64_t value) { host.guest_trap(text, value); }

void guest_unimpl(uint64_t address, uint32_t word, const char* class_name) {
    host.guest_unimpl(address, word, class_name);
}

void guest_svc(Ctx* c, uint32_t immediate) { host.guest_svc(c, immediate); }

void stxr_failure_report(Ctx* c, uint64_t address, uint64_t expected, uint64_t seen, uint64_t value,
                         int status) {
    host.stxr_failure_report(c, address, expected, seen, value, status);
}

void sdk_dispatch(Ctx* c, uint64_t address) { host.sdk_dispatch(c, address); }

void sdk_host_call(Ctx* c, int index) { host.sdk_host_call(c, index); }

void sdk_trap_call(Ctx* c, const char* text) { host.sdk_trap_call(c, text); }
