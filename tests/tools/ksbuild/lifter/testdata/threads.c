// Runs one lifted function, with x0 pointing to two shared words, in the scenario that is named.
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>

#include "lifted/context.h"

void f_7100000010(Ctx* c);

// A 16-byte atomic access on x86 needs 16-byte alignment, and the pair test uses both words as
// one.
static _Alignas(16) volatile unsigned long shared[2];
static int print_failures;

void stxr_failure_report(Ctx* c, uint64_t address, uint64_t expected, uint64_t seen, uint64_t value,
                         int status) {
    if (print_failures)
        printf("expected %lu, seen %lu, status %d\n", expected, seen, status);
}

// Every call gets its own Ctx, so threads share nothing but the two words.
static void* run(void* times) {
    Ctx c = {.x = {(uint64_t)shared}};
    for (long i = 0; i < (long)times; i++)
        f_7100000010(&c);
    return (void*)c.x[1];
}

int main(int argc, char** argv) {
    pthread_t threads[4];
    if (strcmp(argv[1], "wait") == 0) {
        void* seen;
        pthread_create(&threads[0], 0, run, (void*)1);
        // A nonzero second word proves that the function has passed its first load and read 0.
        // Only then is the first word set, so its loop has to load again to finish.
        while (shared[1] == 0)
            sched_yield();
        shared[0] = 1;
        pthread_join(threads[0], &seen);
        printf("%ld\n", (long)seen);
        return 0;
    }
    if (strcmp(argv[1], "count") == 0) {
        for (int i = 0; i < 4; i++)
            pthread_create(&threads[i], 0, run, (void*)100000);
        // Four threads with 100000 rounds make 400000 steps, the sum a lost update would lower.
        for (int i = 0; i < 4; i++)
            pthread_join(threads[i], 0);
    } else {
        print_failures = 1;
        run((void*)1);
    }
    printf("%lu %lu\n", shared[0], shared[1]);
}
