int printf(const char* format, ...);

#ifndef ANSWER
#define ANSWER 42
#endif

static int answer(void) { return ANSWER; }

// Volatile, so that the call goes through the host's dispatcher and the relocated data.
static int (*volatile ask)(void) = answer;

void nnMain(void) {
    printf("hello %d\n", ask());
#ifdef TRAP
    __builtin_trap();
#endif
}
