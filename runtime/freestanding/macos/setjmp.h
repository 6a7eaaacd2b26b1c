// Stands in for the C library's <setjmp.h>. The library fills the buffer, so its size and alignment
// are those of the system's binary interface, here Apple's, which differs by processor;
// `ksbuild check-freestanding` compares them.
#pragma once

#ifdef __x86_64__
typedef int jmp_buf[37];
#else
typedef int jmp_buf[48];
#endif
__attribute__((returns_twice)) int setjmp(jmp_buf buffer);

__attribute__((noreturn)) void longjmp(jmp_buf buffer, int value);
