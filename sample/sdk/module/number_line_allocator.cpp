/*
 * Hands out stretches of whole numbers from a linked list of runs, sorted by their first number,
 * each either free or allocated. AddRange brings numbers in, Allocate cuts a free run to fit, and
 * Free gives the run back and joins it to free neighbours. The list nodes come from the callbacks
 * passed to Initialize, which must therefore run first. Initialize and Finalize take no lock, so
 * nothing else may use the allocator meanwhile. The private helpers expect the caller to hold the
 * lock, which cannot be taken twice.
 */
#include <nn/number_line_allocator.h>

#include "../spin_lock.h"

extern "C" int printf(const char* format, ...);

namespace nn::mem {

using sample::SpinLockHolder;

struct NumberLineAllocator::Run {
    Run* next;
    int first;
    int count;
    bool allocated;
};

// An uncontended lock costs next to nothing, so every allocator is thread-safe.
void NumberLineAllocator::Initialize(AllocateFunction allocate, void* allocate_argument,
                                     FreeFunction free, void* free_argument, bool) {
    allocate_ = allocate;
    allocate_argument_ = allocate_argument;
    free_ = free;
    free_argument_ = free_argument;
    runs_ = nullptr;
    locked_ = false;
}

void NumberLineAllocator::Finalize() {
    while (Run* run = runs_) {
        // Steps on before the node is freed, since its link is gone afterwards.
        runs_ = run->next;
        free_(run, free_argument_);
    }
}

bool NumberLineAllocator::AddRange(int first, int count) {
    const SpinLockHolder lock(locked_);
    Run** link = &runs_;
    while (*link && (*link)->first < first)
        link = &(*link)->next;
    if (count <= 0 || !insert(link, first, count))
        return false;
    merge_free_runs();
    return true;
}

bool NumberLineAllocator::Allocate(int* first, int count) { return Allocate(first, count, 1); }

bool NumberLineAllocator::Allocate(int* first, int count, int alignment) {
    if (count <= 0 || alignment <= 0)
        return false;
    const SpinLockHolder lock(locked_);

    // Cuts a run in two; the second part is the result.
    const auto split = [this](Run* run, int kept) {
        Run* rest = insert(&run->next, run->first + kept, run->count - kept);
        // Shortened only once the new node exists, so a failed node allocation leaves the run
        // whole.
        if (rest)
            run->count = kept;
        return rest;
    };
    for (Run* run = runs_; run; run = run->next) {
        // The outer remainder turns a full step into none. With alignment 8, a run from 10 needs 6
        // numbers of padding and one from 16 needs 0.
        const int padding = (alignment - run->first % alignment) % alignment;
        if (run->allocated || run->count - padding < count)
            continue;
        if (padding != 0)
            run = split(run, padding);
        // What is left behind the result stays in the list as a free run. Taking 4 numbers at
        // alignment 8 from 10 to 29 leaves 10 to 15 free, 16 to 19 used and 20 to 29 free.
        if (!run || (run->count > count && !split(run, count)))
            break;
        run->allocated = true;
        *first = run->first;
        return true;
    }
    // Undoes the padding cut if the second split found no memory for its node.
    merge_free_runs();
    return false;
}

// Takes the first number of an allocated run; any other number is ignored.
void NumberLineAllocator::Free(int first) {
    const SpinLockHolder lock(locked_);
    if (Run* run = find_allocated(first)) {
        run->allocated = false;
        merge_free_runs();
    }
}

int NumberLineAllocator::GetSizeOf(int first) {
    const SpinLockHolder lock(locked_);
    const Run* run = find_allocated(first);
    return run ? run->count : 0;
}

int NumberLineAllocator::GetTotalFreeSize() {
    const SpinLockHolder lock(locked_);
    int total = 0;
    for (const Run* run = runs_; run; run = run->next)
        total += run->allocated ? 0 : run->count;
    return total;
}

// Ignores alignment, so an aligned request of this size can still fail.
int NumberLineAllocator::GetAllocatableSize() {
    const SpinLockHolder lock(locked_);
    int largest = 0;
    for (const Run* run = runs_; run; run = run->next) {
        if (!run->allocated && run->count > largest)
            largest = run->count;
    }
    return largest;
}

void NumberLineAllocator::Dump(size_t base, int unit) {
    const SpinLockHolder lock(locked_);
    const size_t step = unit;
    for (const Run* run = runs_; run; run = run->next) {
        printf("0x%zx +0x%zx %s\n", base + run->first * step, run->count * step,
               run->allocated ? "used" : "free");
    }
}

NumberLineAllocator::Run* NumberLineAllocator::insert(Run** link, int first, int count) {
    auto* run = static_cast<Run*>(allocate_(sizeof(Run), allocate_argument_));
    if (run) {
        *run = {.next = *link, .first = first, .count = count, .allocated = false};
        *link = run;
    }
    return run;
}

void NumberLineAllocator::merge_free_runs() {
    for (Run* run = runs_; run && run->next;) {
        Run* next = run->next;
        if (run->allocated || next->allocated || run->first + run->count != next->first) {
            run = next;
            continue;
        }
        // Stays on the same run after a merge, so that three free runs in a row become one.
        run->count += next->count;
        run->next = next->next;
        free_(next, free_argument_);
    }
}

NumberLineAllocator::Run* NumberLineAllocator::find_allocated(int first) {
    Run* run = runs_;
    while (run && !(run->allocated && run->first == first))
        run = run->next;
    return run;
}

}  // namespace nn::mem
