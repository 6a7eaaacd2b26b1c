// nvnDeviceGetInteger as the two byte-table switches from which `ksbuild tables` reads the fixed
// answers: an outer one for the API's version, and a getter for the hardware's limits.

#define LAST_PROPERTY 87
#define LAST_VERSION_PROPERTY 1

// Jumps to case w0 of a table of instruction counts from `cases`, or to `otherwise` beyond `last`.
.macro switch last, table, cases, otherwise
    cmp w0, #\last
    b.hi \otherwise
    adrp x9, \table
    add x9, x9, :lo12:\table
    adr x10, \cases
    ldrb w11, [x9, x0]
    add x10, x10, x11, lsl #2
    br x10
.endm

// Properties come in ascending order; those left out keep case 0.
.macro limit property, value
1:  mov w8, #\value
    b .Lanswer
    .pushsection .rodata.nvn_limit_cases, "a"
    .org limit_table + \property
    .byte (1b - .Llimit_cases) / 4
    .popsection
.endm

    .section .rodata.nvn_limit_cases, "a"
limit_table:

// w0 = the property; answers in w8 and keeps x0 and x2.
    .text
get_limit:
    switch LAST_PROPERTY, limit_table, .Llimit_cases, .Llimit_cases
.Llimit_cases:
    mov w8, #0
.Lanswer:
    ret
    limit 4, 256
    limit 10, 16
    limit 13, 4
    limit 15, 32
    limit 16, 32
    limit 17, 256
    limit 18, 256
    limit 20, 8
    limit 36, 0x100000
    limit 37, 4096
    limit 53, 4
    limit 56, 32
    limit 59, 1

    .section .rodata.nvn_limit_cases, "a"
    .org limit_table + LAST_PROPERTY + 1

// w1 = the property, x2 = where its value goes.
    .text
    .globl nvnDeviceGetInteger
    .hidden nvnDeviceGetInteger
nvnDeviceGetInteger:
    mov x12, x30
    mov w0, w1
    bl get_limit
    switch LAST_VERSION_PROPERTY, version_table, .Lmajor, .Llimit
.Lmajor:
    mov w0, #55
    b .Lstore
.Lminor:
    mov w0, #12
    b .Lstore
.Llimit:
    mov w0, w8
.Lstore:
    str w0, [x2]
    mov x30, x12
    ret

    .section .rodata
version_table:
    .byte 0, (.Lminor - .Lmajor) / 4
