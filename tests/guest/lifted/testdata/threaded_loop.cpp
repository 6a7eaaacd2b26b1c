// A small stack machine whose handlers reach one another through a table of their addresses, as a
// threaded interpreter's do: each handler ends with a computed jump to the next one's. It runs a
// program of nested loops and prints what it computed, then one whose check throws out of a handler
// to the caller of the machine.
#include <stdint.h>
#include <stdio.h>

namespace {

enum Op : uint8_t { push, load, store, add, mul, sub, jump_if, pick, drop, check, halt };

struct Instruction {
    Op op;
    int32_t value;
};

struct Overflow {
    int64_t value;
};

__attribute__((noinline)) void check_below(int64_t value, int64_t limit) {
    if (value > limit)
        throw Overflow{value};
}

// Variables 0 to 3: the outer counter, the inner counter, the sum of squares, the sum of products.
__attribute__((noinline)) int64_t run(const Instruction* code, int64_t* variables) {
    static void* const handlers[] = {&&on_push, &&on_load, &&on_store, &&on_add,   &&on_mul,
                                     &&on_sub,  &&on_jump, &&on_pick,  &&on_drop,  &&on_check,
                                     &&on_halt};
    int64_t stack[16];
    int sp = 0;
    const Instruction* ip = code;
#define NEXT goto* handlers[(ip++)->op]
    NEXT;
on_push:
    stack[sp++] = ip[-1].value;
    NEXT;
on_load:
    stack[sp++] = variables[ip[-1].value];
    NEXT;
on_store:
    variables[ip[-1].value] = stack[--sp];
    NEXT;
on_add:
    --sp;
    stack[sp - 1] += stack[sp];
    NEXT;
on_mul:
    --sp;
    stack[sp - 1] *= stack[sp];
    NEXT;
on_sub:
    --sp;
    stack[sp - 1] -= stack[sp];
    NEXT;
on_jump:
    if (stack[--sp] != 0)
        ip = code + ip[-1].value;
    NEXT;
on_pick:
    stack[sp] = stack[sp - 1 - ip[-1].value];
    ++sp;
    NEXT;
on_drop:
    --sp;
    NEXT;
on_check:
    check_below(stack[sp - 1], ip[-1].value);
    NEXT;
on_halt:
    return sp;
#undef NEXT
}

// for (i = n; i != 0; --i) { squares += i * i; for (j = i; j != 0; --j) products += i * j; }
constexpr Instruction program[] = {
    {load, 0},    {load, 0},  {mul, 0},     {load, 2},  {add, 0},   {store, 2},  // 0
    {load, 0},    {store, 1},                                                    // 6
    {load, 0},    {load, 1},  {mul, 0},     {load, 3},  {add, 0},   {store, 3},  // 8
    {load, 1},    {push, 1},  {sub, 0},     {pick, 0},  {store, 1}, {jump_if, 8},  // 14
    {load, 0},    {push, 1},  {sub, 0},     {pick, 0},  {store, 0}, {jump_if, 0},  // 20
    {halt, 0},
};

// for (i = n; i != 0; --i) { sum += i * i; if (sum > 1000000) throw; }
constexpr Instruction checked[] = {
    {load, 0},    {load, 0},  {mul, 0},     {load, 1},  {add, 0},   {pick, 0},  {store, 1},  // 0
    {check, 1000000},         {drop, 0},                                                     // 7
    {load, 0},    {push, 1},  {sub, 0},     {pick, 0},  {store, 0}, {jump_if, 0},            // 9
    {halt, 0},
};

}  // namespace

extern "C" void nnMain() {
    constexpr int64_t counts[] = {1, 7, 300};
    for (const int64_t n : counts) {
        int64_t variables[4] = {n, 0, 0, 0};
        const int64_t left = run(program, variables);
        printf("n %lld squares %lld products %lld left %lld\n", (long long)n,
               (long long)variables[2], (long long)variables[3], (long long)left);
    }
    constexpr int64_t limits[] = {7, 300};
    for (const int64_t n : limits) {
        int64_t variables[2] = {n, 0};
        try {
            run(checked, variables);
            printf("n %lld sum %lld\n", (long long)n, (long long)variables[1]);
        } catch (const Overflow& overflow) {
            printf("n %lld overflow %lld at %lld\n", (long long)n, (long long)overflow.value,
                   (long long)variables[0]);
        }
    }
}
