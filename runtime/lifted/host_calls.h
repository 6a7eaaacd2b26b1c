// What lifted code asks of the host. The game library defines these functions and passes them on
// to the callbacks that game_bind gave it.
#pragma once

#include "context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Runs whatever lives at a guest address: a lifted function, an import stub or a host function.
void call_indirect(Ctx* c, uint64_t address);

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
