// What the tables and the host look for in a game's executable, for the fixture game.
typedef unsigned long size_t;

static _Alignas(4096) char heap[1 << 20];
static size_t heap_used;

void* aligned_alloc(size_t alignment, size_t size) {
    const size_t start = (heap_used + alignment - 1) & -alignment;
    if (start + size > sizeof heap)
        return 0;
    heap_used = start + size;
    return heap + start;
}

void free(void* block) {}

void operator_delete(void* block) __asm__("_ZdlPv");
void operator_delete(void* block) {}

void _init(void) {}
void nninitStartup(void) {}
void nnMain(void) {}

// Imports that the SDK image serves: a function, and data.
struct Division {
    int quotient, remainder;
} div(int, int);
extern const int handheld_pad __asm__("_ZN2nn3hid6NpadId8HandheldE");

int fake_remainder(int value) { return div(value, handheld_pad).remainder; }
