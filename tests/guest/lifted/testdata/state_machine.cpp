// Prints what the loop of state_machine.h computes from a few seeds.
#include <stdio.h>

#include "state_machine.h"

extern "C" void nnMain() {
    constexpr uint64_t seeds[] = {1, 0x123456789, 0xfedcba9876543210};
    for (const uint64_t seed : seeds)
        printf("seed %llx gives %llx\n", (unsigned long long)seed,
               (unsigned long long)run_states(seed, 100000));
}
