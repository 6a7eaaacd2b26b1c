// Stands in for the C library's <setjmp.h>. The library fills the buffer, so its size and alignment
// are those of the system's binary interface, here the universal C run time's, whose setjmp takes
// the frame to unwind to; `ksbuild check-freestanding` compares them.
#pragma once

typedef struct __attribute__((aligned(16))) {
    unsigned long long halves[2];
} jmp_buf[16];
__attribute__((returns_twice)) int _setjmp(jmp_buf buffer, void* frame);
#define setjmp(buffer) _setjmp((buffer), __builtin_frame_address(0))

__attribute__((noreturn)) void longjmp(jmp_buf buffer, int value);
