// The NVN procedure table, and its look-up in the shape by which `ksbuild` finds the table: the
// names' address, their offsets' address, the last index in w23, and the functions through a slot.

// The host does the work of nearly every procedure. One that this image does not define stops.
.macro procedures names:vararg
.irp name, \names
    .section .rodata.nvn_names, "a"
1:  .asciz "\name"
    .section .rodata.nvn_name_offsets, "a"
    .word 1b - names
    .section .data.nvn_functions, "aw"
    .quad nvn\name
    .section .text.nvn_stand_ins, "ax"
    .weak nvn\name
    .hidden nvn\name
nvn\name:
    brk #1
    .set procedure_count, procedure_count + 1
.endr
.endm

    .set procedure_count, 0
    .section .rodata.nvn_names, "a"
names:
    .section .rodata.nvn_name_offsets, "a"
    .balign 4
name_offsets:
    .section .data.nvn_functions, "aw"
    .balign 8
functions_slot:
    .quad functions
functions:
    .section .text.nvn_stand_ins, "ax"
    .balign 4

#include "procedure_names.inc"

// x0 = a name that begins with "nvn"; answers its function, or null.
    .text
    .globl nvnBootstrapLoader
    .type nvnBootstrapLoader, @function
nvnBootstrapLoader:
    stp x29, x30, [sp, #-48]!
    stp x19, x20, [sp, #16]
    stp x21, x23, [sp, #32]
    add x19, x0, #3
    adrp x20, names
    add x20, x20, :lo12:names
    adrp x21, name_offsets
    add x21, x21, :lo12:name_offsets
    mov w23, #procedure_count - 1
.Lcompare:
    ldr w1, [x21, x23, lsl #2]
    add x1, x20, x1
    mov x0, x19
    bl strcmp
    cbz w0, .Lfound
    subs w23, w23, #1
    b.pl .Lcompare
    mov x0, #0
    b .Lreturn
.Lfound:
    adrp x0, functions_slot
    ldr x0, [x0, :lo12:functions_slot]
    ldr x0, [x0, x23, lsl #3]
.Lreturn:
    ldp x21, x23, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
