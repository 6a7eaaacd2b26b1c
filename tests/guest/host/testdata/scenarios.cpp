// Boots, and then does what `scenario` says, which the test writes into main.elf.
#include <math.h>
#include <nn/hid.h>
#include <stdlib.h>
#include <string.h>

namespace std::inline __1 {

// The SDK's lifted code releases the shared count, and calls the host to release the weak one.
struct __shared_weak_count {
    virtual ~__shared_weak_count() {}
    virtual void __on_zero_shared() { events = events * 10 + 1; }
    virtual void __get_deleter() {}
    virtual void __on_zero_shared_weak() { events = events * 10 + 2; }

    void __add_shared();
    void __release_shared();

    long shared_count = 0, weak_count = 0;
    int events = 0;
};

}  // namespace std::inline __1

extern "C" {

// Nobody answers these, so the trace shows the arguments of their first three calls.
void note_phase(int number);
void note_results(long, long, long, long);
void note_functions(void (*outer)(), void (*inner)());

char scenario[] = "the name of the scenario";

void nninitStartup() { note_phase(1); }
[[gnu::constructor]] void construct() { note_phase(2); }

static bool is(const char* name) { return strcmp(scenario, name) == 0; }

static void use_the_host() {
    std::__1::__shared_weak_count block;
    block.__add_shared();
    block.__release_shared();
    block.events += 9;
    block.__release_shared();

    volatile float base = 2;
    div_t (*volatile divide)(int, int) = div;
    note_results(block.events, divide(47, 10).rem, powf(base, 5.5F), nn::hid::NpadId::Handheld);
}

[[gnu::noinline]] void inner() {
    volatile long frame[32] = {};
    if (is("null"))
        *reinterpret_cast<volatile int*>(frame[0] + 8) = 1;
    if (is("overflow"))
        inner();
    if (is("abort"))
        abort();
    if (is("brk"))
        __builtin_trap();
    if (is("svc"))
        asm volatile("svc 0x26");
    if (is("bad call"))
        reinterpret_cast<void (*)()>(reinterpret_cast<char*>(inner) + frame[0] + 4)();
    if (is("null call"))
        reinterpret_cast<void (*)()>(frame[0])();
    if (is("spin")) {
        while (frame[0] == 0) {
        }
    }
    frame[1] = 1;
}

[[gnu::noinline, clang::disable_tail_calls]] void outer() { inner(); }

void nnMain() {
    note_phase(3);
    note_functions(outer, inner);
    use_the_host();
    void (*volatile indirect)() = outer;  // or the compiler of the lifted code would inline it
    indirect();
}
}
