// Uses the start-up code, and everything of the SDK image that a program reaches by name.
#include <nn/hid.h>
#include <nn/init.h>
#include <nn/number_line_allocator.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Comes back to 0 only if the number line frees as many records as it asked for.
int records = 0;

void* allocate_record(size_t size, void*) {
    ++records;
    return malloc(size);
}

void free_record(void* record, void*) {
    --records;
    free(record);
}

// The 31 numbers start at 1. The four aligned to 8 take 8 to 11, so the longest free stretch is
// the 20 from 12 to 31 and a request for 21 fails. Freeing the first two makes 1 to 7 whole again:
// 7 + 20 = 27 free.
void use_number_line() {
    nn::mem::NumberLineAllocator line;
    line.Initialize(allocate_record, nullptr, free_record, nullptr, true);
    line.AddRange(1, 31);
    int first, second, third;
    line.Allocate(&first, 2);
    line.Allocate(&second, 4, 8);
    printf("too large: %d\n", line.Allocate(&third, 21));
    line.Free(first);
    printf("size %d, free %d, largest %d\n", line.GetSizeOf(second), line.GetTotalFreeSize(),
           line.GetAllocatableSize());
    // Numbers are shown as addresses: 8 becomes 0x1000 + 8 * 16 = 0x1080.
    line.Dump(0x1000, 16);
    line.Finalize();
    printf("records left: %d\n", records);
}

void use_heap() {
    char* text = static_cast<char*>(malloc(6));
    strcpy(text, "moved");
    char* grown = static_cast<char*>(realloc(text, 5000));
    // Growing to 5000 bytes moves the text, which leaves its 6-byte block for calloc to hand out
    // again and clear.
    char* reused = static_cast<char*>(calloc(2, 3));
    const auto page = reinterpret_cast<uintptr_t>(aligned_alloc(4096, 1));
    printf("%s, reused %d, cleared %d, aligned %d, refused %d\n", grown, reused == text,
           reused[0] == 0, page % 4096 == 0, malloc(size_t{1} << 40) == nullptr);
}

}  // namespace

thread_local int initialised = 42;
alignas(64) thread_local char zeroed[3];

void nnMain() {
    // Division rounds toward zero: -9 * 5 is -45, which leaves -2.
    const div_t division = div(-47, 5);
    printf("div %d %d, handheld %x\n", division.quot, division.rem, nn::hid::NpadId::Handheld);
    printf("thread-local %d %d\n", initialised, zeroed[2]);
    use_heap();
    use_number_line();
}
