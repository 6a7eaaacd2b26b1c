// Fibers that hand over to each other and move between threads, and what belongs to each thread.
#include "harness.h"

using namespace nn::os;

namespace {

struct Fiber {
    FiberType fiber;
    alignas(16) char stack[0x4000];

    void initialize(FiberType* (*function)(void*), void* argument) {
        InitializeFiber(&fiber, function, argument, stack, sizeof stack, 0);
    }
};

Fiber first, second;
long path = 0;

void pass(int digit) { path = path * 10 + digit; }

void handing_over() {
    first.initialize(
        [](void* next) {
            pass(1);
            SwitchToFiber(static_cast<FiberType*>(next));
            pass(4);
            return static_cast<FiberType*>(next);
        },
        &second.fiber);
    second.initialize(
        [](void*) -> FiberType* {
            pass(2);
            SwitchToFiber(nullptr);
            CHECK_EQ(GetCurrentFiber(), &second.fiber);
            pass(5);
            return nullptr;
        },
        nullptr);
    SwitchToFiber(&first.fiber);
    pass(3);
    SwitchToFiber(&first.fiber);
    SwitchToFiber(&first.fiber);  // both have returned, and start again
    CHECK_EQ(path, 1234512);
    CHECK_EQ(GetCurrentFiber(), nullptr);
    FinalizeFiber(&first.fiber);
    FinalizeFiber(&second.fiber);
}

thread_local long own_number = 100;
TlsSlot slot;
long destroyed_total = 0;

// A compiler may keep the thread pointer across a switch, so it is read in a function of its own.
[[clang::optnone]] long read_own_number() { return own_number; }

// The sums stay in registers across the switches.
FiberType* visit_every_thread(void* result) {
    long numbers = 0;
    for (double visits = 1;; ++visits) {
        CHECK_EQ(GetCurrentThread(), &workers[GetTlsValue(slot) - 1].thread);
        numbers += read_own_number();
        *static_cast<double*>(result) = visits * 1'000'000 + numbers;
        SwitchToFiber(nullptr);
    }
}

void moving_between_threads() {
    constexpr int visits = 50;
    constexpr long sum_of_numbers = thread_count * (thread_count + 1) / 2;
    AllocateTlsSlot(&slot, [](uintptr_t value) {
        __atomic_fetch_add(&destroyed_total, value + own_number, __ATOMIC_SEQ_CST);
    });
    SetTlsValue(slot, 1000);
    own_number = 0;

    double result = 0;
    first.initialize(visit_every_thread, &result);
    MutexType mutex;
    InitializeMutex(&mutex, false, 0);
    on_each_thread([&](int self) {
        CHECK_EQ(GetTlsValue(slot), 0);
        SetTlsValue(slot, self + 1);
        own_number += self + 1;
        for (int visit = 0; visit < visits; ++visit) {
            LockMutex(&mutex);
            SwitchToFiber(&first.fiber);
            UnlockMutex(&mutex);
        }
    });
    CHECK_EQ(result, visits * (thread_count * 1'000'100 + sum_of_numbers));
    CHECK_EQ(destroyed_total, thread_count * 100 + 2 * sum_of_numbers);
    CHECK_EQ(GetTlsValue(slot), 1000);
}

}  // namespace

void nnMain() {
    handing_over();
    moving_between_threads();
}
