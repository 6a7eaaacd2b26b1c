// Calls of every kind, a bytecode interpreter, and atomic counters.
#include <atomic>

#include "kernel.h"

// Not in an unnamed namespace, where the compiler would know every override.
struct Actor {
    virtual uint32_t update(uint32_t input) = 0;
    uint32_t state = 1;
};
struct Walker : Actor {
    // Every override both changes the actor's state and returns it, so no call can be dropped
    // without changing the result.
    uint32_t update(uint32_t input) override { return state += input & 15; }
};
struct Spinner : Actor {
    uint32_t update(uint32_t input) override { return state = state * 5 + (input >> 3); }
};
struct Follower : Actor {
    uint32_t update(uint32_t input) override { return state ^= input > state ? input : input >> 1; }
};

namespace {

constexpr int call_count = 3'000'000;

NOT_INLINED uint32_t fibonacci(uint32_t n) {
    return n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2);
}

// Opcodes and operands share one byte stream: push, load and store are each followed by one
// operand byte, the rest work on the stack alone.
enum Opcode : uint8_t {
    push,
    load,
    store,
    add,
    subtract,
    multiply,
    exclusive_or,
    shift,
    duplicate,
    loop,
    halt
};

// Mixes variable 1 until variable 0 has counted down to zero.
constexpr uint8_t bytecode[] = {
    load, 1,        push,      33,           multiply, load, 0,    add, duplicate,
    push, 7,        shift,     exclusive_or, store,    1,    load, 0,   push,
    1,    subtract, duplicate, store,        0,        loop, halt,
};

}  // namespace

uint64_t virtual_calls() {
    constexpr int of_each_kind = 40;
    Walker walkers[of_each_kind];
    Spinner spinners[of_each_kind];
    Follower followers[of_each_kind];
    Actor* actors[3 * of_each_kind];
    for (int i = 0; i < of_each_kind; ++i) {
        // Actors lie grouped by kind, walkers at 0 to 39, spinners at 40 to 79 and followers from
        // 80, so the call's target changes only between groups.
        actors[i] = &walkers[i];
        actors[i + of_each_kind] = &spinners[i];
        actors[i + 2 * of_each_kind] = &followers[i];
    }
    uint32_t signal = 1;
    for (int frame = 0; frame < 20'000; ++frame) {
        // Each call takes the sum of the results before it, which fixes the order of the calls.
        for (Actor* actor : actors)
            signal += opaque(actor)->update(signal);
    }
    return signal;
}

uint64_t interpreter() {
    uint32_t variables[2] = {200'000, 1}, stack[8] = {};
    // The top pointer rests on the last value pushed, and push steps first, so stack[0] stays
    // unused. The bytecode never holds more than three values at once, well within the eight
    // slots.
    uint32_t* top = stack;
    const uint8_t* const start = opaque(&bytecode[0]);
    // In the first pass variable 1 goes from 1 to 1 * 33 + 200,000 = 200,033, which is then
    // combined with itself shifted right by 7, 1,562, to give 199,547.
    for (const uint8_t* next = start;;) {
        switch (*next++) {
        case push: *++top = *next++; break;
        case load: *++top = variables[*next++]; break;
        case store: variables[*next++] = *top--; break;
        case add: --top, top[0] += top[1]; break;
        case subtract: --top, top[0] -= top[1]; break;
        case multiply: --top, top[0] *= top[1]; break;
        case exclusive_or: --top, top[0] ^= top[1]; break;
        case shift: --top, top[0] >>= top[1]; break;
        case duplicate: ++top, top[0] = top[-1]; break;
        // Pops the counter: nonzero restarts the bytecode, zero goes on to halt, which the default
        // case handles.
        case loop: next = *top-- != 0 ? start : next; break;
        default: return variables[1];
        }
    }
}

// fibonacci(31) is 1,346,269 and takes 4,356,617 calls, nearly all of the work being call and
// return.
uint64_t recursion() { return fibonacci(opaque(31u)); }

uint64_t atomics() {
    static std::atomic<uint32_t> references, lock;
    uint64_t total = 0;
    for (int i = 0; i < 300'000; ++i) {
        total += references.fetch_add(2, std::memory_order_relaxed);
        // No other thread takes the lock, so the first exchange succeeds and the loop measures
        // uncontended atomics. A round adds 2 and takes 1 away, leaving the count 1 higher.
        while (lock.exchange(1, std::memory_order_acquire) != 0) {
        }
        total += references.fetch_sub(1, std::memory_order_acq_rel);
        lock.store(0, std::memory_order_release);
    }
    return total;
}

uint64_t direct_calls() {
    uint64_t value = 0;
    // Each call needs the previous result, so the calls run one after another. The indirect loop
    // makes the same number, which lets the two times be divided directly.
    for (int i = 0; i < call_count; ++i)
        value = step(value);
    return value;
}

uint64_t indirect_calls() {
    uint64_t (*const function)(uint64_t) = opaque(&step);
    uint64_t value = 0;
    for (int i = 0; i < call_count; ++i)
        value = function(value);
    return value;
}
