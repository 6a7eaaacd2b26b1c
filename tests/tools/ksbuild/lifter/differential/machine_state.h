// The record that both runners read before a trial and write after it. Plain C that is also C++;
// testdata/guest_runner.S has the same offsets.
#pragma once

#include "runtime/lifted/context.h"

// Both runners keep the record at this address, so that its memory can be pointed to.
#define STATE_ADDRESS 0x7100000000
#define STATE_MEMORY_SIZE 128

typedef struct MachineState {
    uint64_t x[32];
    V128 v[32];
    uint64_t nzcv;   // in bits 31 to 28
    uint64_t entry;  // the address of the trial's code; 0 once it has run
    uint64_t fpcr;   // of which a trial may set DN
    uint64_t unused;
    uint8_t memory[STATE_MEMORY_SIZE];
} MachineState;
