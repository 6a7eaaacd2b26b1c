// What lifted code asks of the host. The game library defines these functions and passes them on
// to the callbacks that game_bind gave it.
#pragma once

#include "context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Runs whatever lives at a guest address: a lifted function, an import stub or a host function.
void call_indirect(Ctx* c, uint64_t address);

// The game library's direct-mapped table of the lifted functions, which call_indirect looks in
// before it asks the host: a slot holds the function whose address is its index, counted in
// instructions modulo the table's size. Slot 0 holds no address 0, so a call of null misses.
enum { KS_SHORTCUT_COUNT = 1 << 20, KS_INSTRUCTION_SIZE = 4 };
#ifdef __ELF__
__attribute__((visibility("hidden")))
#endif
extern FnEntry ks_shortcuts[KS_SHORTCUT_COUNT];

// The slot of the table where the function at `address` would be.
static inline FnEntry* shortcut_for(uint64_t address) {
    return &ks_shortcuts[address / KS_INSTRUCTION_SIZE % KS_SHORTCUT_COUNT];
}

// call_indirect with the look-up where the call stands; what the table misses goes to the host.
static inline void call_shortcut(Ctx* c, uint64_t address) {
    const FnEntry* const shortcut = shortcut_for(address);
    if (__builtin_expect(shortcut->addr == address, 1))
        shortcut->fn(c);
    else
        call_indirect(c, address);
}

// Calls the import with this index in the dynamic symbol table.
void host_import(Ctx* c, int index);

// These three report and end the process.
__attribute__((noreturn, cold)) void guest_trap(const char* text, uint64_t value);
__attribute__((noreturn, cold)) void guest_unimpl(uint64_t address, uint32_t word,
                                                  const char* class_name);
__attribute__((noreturn, cold)) void guest_svc(Ctx* c, uint32_t immediate);

// Counts a failed store-exclusive; `status` is negative when the monitor held another address.
__attribute__((cold)) void stxr_failure_report(Ctx* c, uint64_t address, uint64_t expected,
                                               uint64_t seen, uint64_t value, int status);

#ifdef __cplusplus
}
#endif
