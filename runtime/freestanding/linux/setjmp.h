// Stands in for the C library's <setjmp.h>. The library fills the buffer, so its size and alignment
// are those of the system's binary interface, here glibc's; `ksbuild check-freestanding` compares
// them.
#pragma once

typedef struct __jmp_buf_tag {
    long registers[8];
    int __mask_was_saved;
    unsigned long signal_mask[16];
} jmp_buf[1];
__attribute__((returns_twice)) int _setjmp(jmp_buf buffer);
#define setjmp(buffer) _setjmp(buffer)

__attribute__((noreturn)) void longjmp(jmp_buf buffer, int value);
