// The kinds of work that games do, each as a function that answers a checksum of its result.
// The same sources are built natively, as a guest program and for qemu.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define NOT_INLINED __attribute__((noinline))

class Random {
public:
    uint32_t next() {
        state_ = state_ * 6364136223846793005 + 1442695040888963407;
        return state_ >> 33;
    }
    float fraction() { return static_cast<float>(next() & 0xFFFF) / 0x10000; }

private:
    uint64_t state_ = 1;
};

inline uint64_t mix(uint64_t checksum, uint64_t value) {
    return (checksum ^ value) * 0x100000001B3;
}
inline uint64_t mix_float(uint64_t checksum, float value) {
    return mix(checksum, __builtin_bit_cast(uint32_t, value));
}

// Hides a value from the optimiser, which would otherwise do the work at compile time.
template <class T>
T opaque(T value) {
    __asm__ volatile("" : "+r"(value));
    return value;
}

// Makes the inputs; not timed.
void prepare_containers();
void prepare_libraries();

uint64_t sorting();
uint64_t hash_table();
uint64_t pointer_chasing();
uint64_t virtual_calls();
uint64_t interpreter();
uint64_t recursion();
uint64_t atomics();
uint64_t physics();
uint64_t matrices();
uint64_t skinning();
uint64_t decode_png();
uint64_t decode_jpeg();
uint64_t xxhash();

// The real programs of ../programs.
uint64_t bzip2_samples();
uint64_t lua_script();

uint64_t step(uint64_t value);
uint64_t direct_calls();
uint64_t indirect_calls();
