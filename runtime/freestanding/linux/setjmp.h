// Stands in for the C library's <setjmp.h>. The library fills the buffer, so its size and alignment
// are those of each system's binary interface; `ksbuild check-freestanding` compares them.
#pragma once

#if defined(_WIN32)

typedef struct __attribute__((aligned(16))) {
    unsigned long long halves[2];
} jmp_buf[16];
__attribute__((returns_twice)) int _setjmp(jmp_buf buffer, void* frame);
#define setjmp(buffer) _setjmp((buffer), __builtin_frame_address(0))

#elif defined(__APPLE__)

#ifdef __x86_64__
typedef int jmp_buf[37];
#else
typedef int jmp_buf[48];
#endif
__attribute__((returns_twice)) int setjmp(jmp_buf buffer);

#else

typedef struct __jmp_buf_tag {
    long registers[8];
    int __mask_was_saved;
    unsigned long signal_mask[16];
} jmp_buf[1];
__attribute__((returns_twice)) int _setjmp(jmp_buf buffer);
#define setjmp(buffer) _setjmp(buffer)

#endif

__attribute__((noreturn)) void longjmp(jmp_buf buffer, int value);
