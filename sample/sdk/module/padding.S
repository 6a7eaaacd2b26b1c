// Room and marks that `ksbuild tables` expects of an SDK image.

// It takes no pointer to the first 512 bytes for a pointer to code.
    .section .text.mod0, "ax"
    .zero 512

// It recognises the retail SDK by a word at 0x2BFE28 and refuses a smaller image.
    .section .rodata.padding, "a"
    .zero 0x2C0000

// It lifts a function up to the next symbol, which for the last one must come before the padding.
    .text
    .globl sdk_text_end
    .type sdk_text_end, @function
sdk_text_end:
    brk #1
