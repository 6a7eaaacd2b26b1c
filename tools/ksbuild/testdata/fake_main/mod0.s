// The start of a module: a word that leads to the module header, whose offsets are relative to it.
    .section .text.mod0, "ax"
    .word 0
    .word module_header - .text.mod0
module_header:
    .ascii "MOD0"
    .word _DYNAMIC - module_header
    .word __bss_start - module_header
    .word __bss_end - module_header
    .word __eh_frame_hdr_start - module_header
    .word __eh_frame_hdr_end - module_header
    .word module_object - module_header

    .bss
    .balign 8
module_object:
    .zero 0xd0
