// Runs trials as lifted code, on a file of states as guest_runner.S does.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "runtime.h"
#include "tests/tools/ksbuild/lifter/differential/machine_state.h"

extern const FnEntry fn_table[];
extern const int fn_table_count;

// Empty but for slot 0, which must not match a call of null: every indirect call misses and comes
// to call_indirect.
FnEntry ks_shortcuts[KS_SHORTCUT_COUNT] = {{KS_INSTRUCTION_SIZE, 0}};

void call_indirect(Ctx* c, uint64_t address) {
    for (int i = 0; i < fn_table_count; i++) {
        if (fn_table[i].addr == address)
            return fn_table[i].fn(c);
    }
    abort();
}

void stxr_failure_report(Ctx* c, uint64_t address, uint64_t expected, uint64_t seen, uint64_t value,
                         int status) {}

int main(void) {
    enum { EQ = 0, CS = 2, MI = 4, VS = 6 };
    MachineState* state = mmap((void*)STATE_ADDRESS, sizeof *state, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    const size_t size = lseek(0, 0, SEEK_END);
    MachineState* records = mmap(0, size, PROT_READ | PROT_WRITE, MAP_SHARED, 0, 0);
    for (size_t i = 0; i < size / sizeof *state; i++) {
        *state = records[i];
        Ctx c = {.tpidr = state->x[30], .fpcr = (uint32_t)state->fpcr};
        memcpy(c.x, state->x, sizeof c.x);
        memcpy(c.v, state->v, sizeof c.v);
        set_nzcv(&c, state->nzcv >> 28);
        call_indirect(&c, state->entry);
        memcpy(state->x, c.x, sizeof c.x);
        memcpy(state->v, c.v, sizeof c.v);
        state->nzcv =
            (uint64_t)(cond(&c, MI) << 3 | cond(&c, EQ) << 2 | cond(&c, CS) << 1 | cond(&c, VS))
            << 28;
        state->fpcr = c.fpcr;
        state->entry = 0;
        records[i] = *state;
    }
}
