/* The console's layout: text at 0, read-only data and data, each on pages of its own, with the
   dynamic symbols directly before their names. */
PHDRS {
    text PT_LOAD FLAGS(5);
    rodata PT_LOAD FLAGS(4);
    data PT_LOAD FLAGS(6);
    dynamic PT_DYNAMIC;
}

SECTIONS {
    . = 0;
    .text : { KEEP(*(.text.mod0)) *(.text .text.*) } :text
    .plt : { *(.plt) } :text

    . = ALIGN(0x1000);
    .rela.dyn : { *(.rela.dyn) } :rodata
    .rela.plt : { *(.rela.plt) }
    .hash : { *(.hash) }
    .dynsym : { *(.dynsym) }
    .dynstr : { *(.dynstr) }
    .rodata : { *(.rodata .rodata.*) }
    .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }
    .eh_frame_hdr : {
        HIDDEN(__eh_frame_hdr_start = .);
        *(.eh_frame_hdr)
        HIDDEN(__eh_frame_hdr_end = .);
    }
    .eh_frame : { KEEP(*(.eh_frame)) }

    . = ALIGN(0x1000);
    .data : { *(.data .data.*) } :data
    .init_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array)) }
    .dynamic : { *(.dynamic) } :data :dynamic
    .got : { *(.got) } :data
    .got.plt : { *(.got.plt) }
    .bss : ALIGN(16) {
        HIDDEN(__bss_start = .);
        *(.bss .bss.* COMMON)
        HIDDEN(__bss_end = .);
    }

    /DISCARD/ : { *(.comment .note .note.*) }
}
