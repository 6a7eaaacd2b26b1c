// The store-buffering litmus: each of two threads stores to its own word and then loads the other's.
// Where the two accesses are ordered, at least one thread of any such pair sees the other's store.
//
// The threads count upwards and the outcomes are judged afterwards, so that they wait for each other
// only once a round: on a busy machine every wait can cost a time slice.
#include <nn/init.h>
#include <nn/os.h>
#include <stdio.h>

namespace {

constexpr int rounds = 20;
constexpr int steps = 20000;

struct Side {
    alignas(64) int word;
    alignas(64) volatile int meetings;
    alignas(64) int count;  // of the exclusive loop's passes
    int seen[steps + 1];  // the other side's word, after this side stored the index
};

Side sides[2];

// Stores `value` to `own`, and then loads `other`.
using StoreThenLoad = int (*)(int& own, int value, int& other);

int with_barrier(int& own, int value, int& other) {
    int seen;
    asm volatile("str %w2, %1; dmb ish; ldr %w0, %3"
                 : "=r"(seen), "=Q"(own)
                 : "r"(value), "Q"(other));
    return seen;
}

int with_release_and_acquire(int& own, int value, int& other) {
    int seen;
    asm volatile("stlr %w2, %1; ldar %w0, %3" : "=r"(seen), "=Q"(own) : "r"(value), "Q"(other));
    return seen;
}

// On every sixteenth step an exclusive loop, whose compare-and-exchange orders the two, comes
// between the store-release and the load-acquire; the other steps skip it.
int with_release_exclusive_loop_and_acquire(int& own, int value, int& other) {
    int seen, scratch, status;
    asm volatile(
        "stlr %w[value], %[own]\n"
        "tst %w[value], #15\n"
        "b.ne 2f\n"
        "1: ldxr %w[scratch], %[count]\n"
        "add %w[scratch], %w[scratch], #1\n"
        "stxr %w[status], %w[scratch], %[count]\n"
        "cbnz %w[status], 1b\n"
        "2: ldar %w[seen], %[other]"
        : [seen] "=&r"(seen), [own] "=Q"(own), [scratch] "=&r"(scratch), [status] "=&r"(status),
          [count] "+Q"(reinterpret_cast<Side&>(own).count)
        : [value] "r"(value), [other] "Q"(other));
    return seen;
}

// Whoever comes first spins on a plain load, in a loop that holds nothing else.
[[gnu::noinline]] void meet(Side& own, Side& other) {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    const int meeting = own.meetings + 1;
    own.meetings = meeting;
    while (other.meetings < meeting) {
    }
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

// Pairs of steps that each missed the other's store.
int forbidden_outcomes(const Side& own, const Side& other) {
    int count = 0;
    for (int step = 1; step <= steps; ++step) {
        const int first_missed = own.seen[step] + 1;
        count += first_missed <= steps && other.seen[first_missed] < step;
    }
    return count;
}

template <StoreThenLoad store_then_load>
int race(Side& own, Side& other) {
    int forbidden = 0;
    for (int round = 0; round < rounds; ++round) {
        own.word = 0;
        meet(own, other);
        for (int step = 1; step <= steps; ++step)
            own.seen[step] = store_then_load(own.word, step, other.word);
        meet(own, other);
        forbidden += forbidden_outcomes(own, other);
    }
    return forbidden;
}

template <StoreThenLoad store_then_load>
void run_litmus(const char* name) {
    static nn::os::ThreadType thread;
    alignas(16) static char stack[0x8000];
    nn::os::CreateThread(
        &thread, [](void*) { race<store_then_load>(sides[1], sides[0]); }, nullptr, stack,
        sizeof stack, nn::os::DefaultThreadPriority);
    nn::os::StartThread(&thread);
    const int forbidden = race<store_then_load>(sides[0], sides[1]);
    nn::os::DestroyThread(&thread);
    printf("%s: %d forbidden\n", name, forbidden);
}

}  // namespace

extern "C" void nnMain() {
    run_litmus<with_barrier>("DMB");
    run_litmus<with_release_and_acquire>("STLR and LDAR");
    run_litmus<with_release_exclusive_loop_and_acquire>("STLR, an exclusive loop and LDAR");
}
